// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text and byte strings.
//
// `Text` is a std::string holding the generalised UTF-8 form of a sequence of
// code points U+0000..U+10FFFF: every code point, lone surrogates included, in
// its shortest 1-4 byte form (a surrogate takes its 3-byte form ED A0 80 ..
// ED BF BF). Every Text the system builds is in this form, so byte order of
// two Texts is code-point order, and the UTF-8 key of a Text is the Text.
//
// `Bytes` is a std::string of raw bytes (digests, keys), compared as unsigned.
//
// Names that come from the operating system are decoded with fromOsBytes:
// valid UTF-8 stays as it is, every other byte b becomes U+DC00+b, so that
// toOsBytes gives the original bytes back.

#include <cstdint>
#include <string>
#include <string_view>

namespace gvm {

using Text = std::string;
using Bytes = std::string;

// Appends the generalised UTF-8 form of c (c <= 0x10FFFF).
void appendCodePoint(std::string &out, char32_t c);

// Reads the code point starting at s[i] and advances i. `s` must be a Text
// (generalised UTF-8); the read does not validate.
char32_t nextCodePoint(std::string_view s, size_t &i);

// The number of code points of a Text.
int64_t charCount(std::string_view s);

// The byte offset of the n-th code point (or s.size() when there are fewer).
size_t charOffset(std::string_view s, int64_t n);

// A Text without its last n code points (empty when n >= its length; the
// whole text when n <= 0).
Text dropLastChars(std::string_view s, int64_t n);
// The byte offset where the last n code points of a Text begin: s.size()
// when n <= 0, 0 when n >= its length. Walks only those n code points.
size_t lastCharsOffset(std::string_view s, int64_t n);
Text takeChars(std::string_view s, int64_t n);
Text dropChars(std::string_view s, int64_t n);

std::u32string toCodePoints(std::string_view s);
Text fromCodePoints(std::u32string_view cps);

// Names from and to the operating system (see the file comment).
Text fromOsBytes(std::string_view raw);
std::string toOsBytes(std::string_view text);

// A name or label as a terminal shows it safely, in the C-style escapes
// that `ls -b` uses: "\\" for a backslash; "\a" "\b" "\t" "\n" "\v" "\f"
// "\r" for those controls; every other byte of a control character (C0,
// DEL, C1 U+0080..U+009F) and of a surrogate (a raw byte U+DC80..U+DCFF is
// its one byte) as "\" and three octal digits: ESC is "\033", U+0085
// "\302\205", the raw byte 0xFF "\377". Everything else is kept, so the
// result is valid UTF-8 without a control character, and its escapes read
// back give toOsBytes(text).
Text escapeForTerminal(std::string_view text);

// escapeForTerminal, but a tab is kept: the status line lays its columns out
// with tabs, and a tab moves the cursor only within the line it redraws.
Text escapeStatusForTerminal(std::string_view text);

// escapeForTerminal of each line of a text of several lines (a question, a
// report), the line breaks kept.
Text escapeLinesForTerminal(std::string_view text);

// escapeForTerminal of a text already in printed form or laid out: its
// tabs, line breaks and backslashes (the printed form's own escapes) are
// kept, any other control character is still escaped.
Text escapeLayoutForTerminal(std::string_view text);

// The text in double quotes as a terminal shows a quoted name: the escapes
// of escapeForTerminal, and "\"" for a double quote.
Text quoteForTerminal(std::string_view text);

} // namespace gvm
