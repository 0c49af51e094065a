// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keys of path components and other names: the UTF-8 bytes of their text.
// Because a Text is already held in (generalised) UTF-8, the key of a Text
// is the Text itself (stringToShort, encodeUtf8 in GVM/Utils.hpp).

#include "GVM/Text.hpp"

#include <string_view>

namespace gvm {

// The text of a key, FOR DISPLAY ONLY. Decodes the bytes as UTF-8 and never
// fails: every byte that does not start a well-formed character, every
// truncated or overlong form, every surrogate, U+FFFE, U+FFFF and anything
// above U+10FFFF becomes one U+FFFD, so different keys can give the same
// text. Never use the result to name a file on disk or as a key: the file
// system layer keeps its own names (toOsBytes/fromOsBytes round-trip every
// byte; this does not).
Text shortToString(std::string_view key);

} // namespace gvm
