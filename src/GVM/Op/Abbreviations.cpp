// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Abbreviations.hpp"

#include <utility>
#include <vector>

namespace gvm {

namespace {
using Table = std::vector<std::pair<char32_t, Text>>;

// Later entries win on a repeated character.
AbbreviationsByChar byChar(const Table &table) {
  AbbreviationsByChar m;
  for (const auto &[c, t] : table)
    m.insert_or_assign(c, t);
  return m;
}

// In ascending character order, so the higher character wins on a repeated
// text.
AbbreviationsByText byText(const AbbreviationsByChar &chars) {
  // Inverts the finished character map rather than the table, so a text is never given a character
  // that reads back as something else.
  AbbreviationsByText m;
  for (const auto &[c, t] : chars)
    m.insert_or_assign(t, c);
  return m;
}

const Table &tagAbbreviations() {
  // A function-local static is built on the first call, so the maps made from it do not depend on
  // the initialization order of other source files.
  static const Table t{{U'p', "picture"}, {U'm', "email"}};
  return t;
}
const Table &propertyKeyAbbreviations() {
  static const Table t{{U'D', "exif:DateTime"}};
  return t;
}
} // namespace

const AbbreviationsByChar &tagAbbreviationsByChar() {
  static const AbbreviationsByChar m = byChar(tagAbbreviations());
  return m;
}
const AbbreviationsByChar &propertyKeyAbbreviationsByChar() {
  static const AbbreviationsByChar m = byChar(propertyKeyAbbreviations());
  return m;
}
const AbbreviationsByText &tagAbbreviationsByText() {
  static const AbbreviationsByText m = byText(tagAbbreviationsByChar());
  return m;
}
const AbbreviationsByText &propertyKeyAbbreviationsByText() {
  static const AbbreviationsByText m = byText(propertyKeyAbbreviationsByChar());
  return m;
}

std::optional<char32_t> lookupAbbreviation(std::string_view text, const AbbreviationsByText &map) {
  // The map's transparent comparator, std::less<>, lets find take the string_view without building
  // a Text.
  auto it = map.find(text);
  if (it == map.end())
    return std::nullopt;
  return it->second;
}

const Text &expandAbbreviation(const Text &fallback, char32_t c, const AbbreviationsByChar &map) {
  auto it = map.find(c);
  // Returns a reference to the map's entry or to the caller's fallback, without a copy. The
  // fallback must therefore outlive the use of the result; a temporary would not.
  return it == map.end() ? fallback : it->second;
}

const Text &abbreviationFallback() {
  // Static, so the reference stays valid after the call and can serve as that fallback.
  static const Text t = "-";
  return t;
}

} // namespace gvm
