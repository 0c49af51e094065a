// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The abbreviation tables of the operation log: two frequent tag texts and
// one frequent property key are stored as one character. Both the current
// and the legacy record formats use them.
//
//   tags           'p' "picture", 'm' "email"
//   property keys  'D' "exif:DateTime"
//
// Matching is exact on the whole text (case matters, nothing is trimmed). A
// character without an entry reads as the text "-".

#include "GVM/Text.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace gvm {

using AbbreviationsByChar = std::map<char32_t, Text>;
using AbbreviationsByText = std::map<Text, char32_t, std::less<>>;

// Built once, on first use; read-only afterwards.
const AbbreviationsByChar &tagAbbreviationsByChar();
const AbbreviationsByChar &propertyKeyAbbreviationsByChar();
const AbbreviationsByText &tagAbbreviationsByText();
const AbbreviationsByText &propertyKeyAbbreviationsByText();

// The character stored for exactly this text, if any.
std::optional<char32_t> lookupAbbreviation(std::string_view text, const AbbreviationsByText &map);

// The text stored for c, or `fallback` when the map has none.
const Text &expandAbbreviation(const Text &fallback, char32_t c, const AbbreviationsByChar &map);

// The fallback of the readers: "-".
const Text &abbreviationFallback();

} // namespace gvm
