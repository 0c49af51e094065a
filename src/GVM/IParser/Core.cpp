// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Parser.hpp"


namespace gvm {

namespace {
// Reads what separates words and what ends a line. Both readers report what they expected on
// success too, so a later failure at the same position can list it among the alternatives. The
// labels are interned once, on first use.
const Text *spaceLabel() {
  static const Text *const label = internText("\" \"");
  return label;
}
const Text *endLabel() {
  static const Text *const label = internText("end of input");
  return label;
}
} // namespace

Outcome<Unit> skipSpaces(const ParseRun &r, const ParseState &s, bool atLeastOne) {
  ParseState at = s;
  while (!r.atEnd(at) && r.at(at) == U' ')
    at = r.advance(at);
  // Placed where the spaces stop and used by both outcomes: for two spaces and then x from column
  // 3, it stands at column 5 and names x.
  ParseError stop{at.pos, MessageList{internedMessage(MessageKind::Expect, spaceLabel()),
                                      foundItem(r.peek(at))}};
  bool consumed = at.offset != s.offset;
  if (!consumed && atLeastOne)
    return errorOutcome<Unit>(false, std::move(stop));
  return okOutcome(consumed, Unit{}, at, std::move(stop));
}

Outcome<Unit> endOfInput(const ParseRun &r, const ParseState &s) {
  if (r.atEnd(s))
    return okOutcome(false, Unit{}, s,
                     ParseError{s.pos, MessageList{internedMessage(MessageKind::Expect, endLabel()),
                                                   foundItem(std::nullopt)}});
  // Reported one character further on: a leftover x at column 4 gives column 5.
  return errorOutcome<Unit>(
      false, ParseError{r.advance(s).pos,
                        MessageList{internedMessage(MessageKind::Expect, endLabel()),
                                    unexpectedChar(r.at(s))}});
}

} // namespace gvm
