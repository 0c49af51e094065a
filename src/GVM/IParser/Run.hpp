// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a command parser on one line: from line 1, column 1, with the
// grammar's context. A line from the terminal is decoded with fromOsBytes
// and read by code point.

#include "GVM/IParser/IParser.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace gvm {

// The code points of a line as the terminal gave its bytes.
std::u32string decodeLine(std::string_view osBytes);

// The outcome of p over the whole text from its start.
template <class T>
Outcome<T> runParser(const Parser<T> &p, std::u32string_view text, ParseContext context = {}) {
  return p.run(ParseRun{text, context}, ParseState{});
}

// The value of a line, or the error to print after "Unable to parse
// command " (showParseError).
template <class T>
std::expected<T, ParseError> runValueParser(const IParser<T> &p, std::u32string_view line,
                                            ParseContext context = {}) {
  auto o = runParser(p.valueParser, line, context);
  if (!o.value)
    return std::unexpected(std::move(o.error));
  return std::move(*o.value);
}

// The hints for the text left of the cursor, in the parser's order. A
// grammar joined by choiceOf never fails here.
template <class T>
std::expected<CompletionHints, ParseError>
runCompletionParser(const IParser<T> &p, std::u32string_view leftOfCursor,
                    ParseContext context = {}) {
  auto o = runParser(p.completionParser, leftOfCursor, context);
  if (!o.value)
    return std::unexpected(std::move(o.error));
  return std::move(*o.value);
}

} // namespace gvm
