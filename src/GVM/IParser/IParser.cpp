// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/IParser.hpp"

namespace gvm {

// Builds completion parsers that succeed without moving on: one yields no hints, the other gathers
// those of two alternatives.
Parser<CompletionHints> noHints() {
  return Parser<CompletionHints>(
      [](const ParseRun &, const ParseState &s) { return noHintsOutcome(s); });
}

Parser<CompletionHints> iparserPlus(Parser<CompletionHints> c1, Parser<CompletionHints> c2) {
  return Parser<CompletionHints>([c1 = std::move(c1), c2 = std::move(c2)](const ParseRun &r,
                                                                          const ParseState &s) {
    auto o1 = c1.run(r, s);
    // Starts from s again, whatever c1 read.
    auto o2 = c2.run(r, s);
    CompletionHints hints;
    if (o1.value)
      hints = std::move(*o1.value);
    if (o2.value)
      hints.insert(hints.end(), std::make_move_iterator(o2.value->begin()),
                   std::make_move_iterator(o2.value->end()));
    // Errors from both sides are dropped; returning s leaves the input unread for whatever runs
    // next.
    return okOutcome(false, std::move(hints), s, unknownError(s.pos));
  });
}

} // namespace gvm
