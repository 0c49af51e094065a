// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Timestamps, sizes and grouped numbers: the texts users read and type.
//
// A timestamp's one text form is "YYYY-MM-DDTHH:MM:SS", always UTC (no zone,
// no offset, no fraction); no local time zone is ever applied. Dates are
// proleptic Gregorian, computed here from day counts, so any year works.

#include "GVM/Text.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace gvm {

using TimeStamp = int64_t; // whole seconds since 1970-01-01T00:00:00 UTC

// The text of t. Years 0..9999 have four digits; later years as many as
// they need; years before 0 are written with a leading "-" and at least
// four digits (these last two forms do not read back).
Text showTimeStamp(TimeStamp t);

// The timestamp that the whole text denotes, white space around it allowed
// (ASCII white space, U+00A0 and the other Unicode space separators). The
// separator T may be lower case. Absent for anything else: missing or extra
// characters, a sign, a fraction, a zone, a field not of exactly its printed
// width, or a field out of its calendar range (month 13, 31 April, 29
// February of a common year, hour 24, minute or second 60).
std::optional<TimeStamp> parseTimeStamp(std::string_view text);

// A size typed by the user: an integer ("12", "-5"), or a decimal number
// with a last letter k/K, m/M or g/G multiplying it by 1000, 1000000 or
// 1000000000 (rounded to the nearest integer, half-way to even: "1.5k" is
// 1500, "0.0025k" is 2). White space may surround the number, but the letter
// must be the very last character.
// A text that is not such a size stops the program (fatalError): the empty
// text with "No input for integer"; anything else, including a value outside
// the signed 64-bit range, with a message ending in "no parse".
int64_t parseSize(std::string_view text);
// The size parseSize reads, or absent where it would stop the program (so a
// caller can refuse a word that does not fit in 64 bits).
std::optional<int64_t> readSize(std::string_view text);

// n in decimal with "," between groups of three digits counted from the
// right; a negative number is its grouped magnitude after "-" (-123456 is
// "-123,456").
Text showNumberGrouped(int64_t n);

// Whether c is white space for the readers above (ASCII white space and the
// Unicode space separators).
bool isSpaceChar(char32_t c);

} // namespace gvm
