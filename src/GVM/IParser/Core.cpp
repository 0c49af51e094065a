// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Parser.hpp"

#include "GVM/Show.hpp"

namespace gvm {

namespace {
Text foundAt(const ParseRun &r, const ParseState &s) {
  return r.atEnd(s) ? Text() : showFoundChar(r.at(s));
}
} // namespace

Outcome<Unit> skipSpaces(const ParseRun &r, const ParseState &s, bool atLeastOne) {
  ParseState at = s;
  while (!r.atEnd(at) && r.at(at) == U' ')
    at = r.advance(at);
  ParseError stop{at.pos, MessageList{ErrorMessage{MessageKind::Expect, "\" \""},
                                      ErrorMessage{MessageKind::SysUnExpect, foundAt(r, at)}}};
  bool consumed = at.offset != s.offset;
  if (!consumed && atLeastOne)
    return errorOutcome<Unit>(false, std::move(stop));
  return okOutcome(consumed, Unit{}, at, std::move(stop));
}

Outcome<Unit> endOfInput(const ParseRun &r, const ParseState &s) {
  if (r.atEnd(s))
    return okOutcome(false, Unit{}, s,
                     ParseError{s.pos, MessageList{ErrorMessage{MessageKind::Expect, "end of input"},
                                                   ErrorMessage{MessageKind::SysUnExpect, ""}}});
  return errorOutcome<Unit>(
      false, ParseError{r.advance(s).pos,
                        MessageList{ErrorMessage{MessageKind::Expect, "end of input"},
                                    ErrorMessage{MessageKind::UnExpect, showChar(r.at(s))}}});
}

} // namespace gvm
