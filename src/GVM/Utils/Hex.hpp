// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lower-case hexadecimal text of bytes, both ways: two digits per byte, high
// half first. Decoding accepts exactly the sixteen digits the encoder writes
// ("0"-"9", "a"-"f"); upper case is refused.

#include "GVM/Text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

// "ab01" for the bytes AB 01; the empty text for no bytes.
std::string hexOfBytes(std::string_view bytes);
inline std::string hexOfShort(std::string_view bytes) { return hexOfBytes(bytes); }

// One element per pair of characters (counted as characters, not bytes) of
// the text: the byte the pair spells, or absent when either character is not
// a digit. An odd last character gives one more element, always absent.
std::vector<std::optional<uint8_t>> hexToBytes(std::string_view text);

// The bytes the whole text spells: absent at the first pair that fails or
// for an odd length; the empty text gives the empty byte string.
std::optional<Bytes> hexToShortBS(std::string_view text);

} // namespace gvm
