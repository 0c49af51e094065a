// SPDX-License-Identifier: GPL-3.0-or-later
// The leaves are loops written for speed; each must have exactly the
// outcomes (consumption, stop, error position and messages) of the
// character-by-character parser it stands for. Here those parsers are put
// together literally from single-character readers, a label, the
// backtracking wrapper, the alternative and repetition, and both are run on
// every short text over a small alphabet.
#include "GVM/IParser.hpp"

#include "GVM/IParser/ParserSupport.hpp"
#include "GVM/Show.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace gvm {
namespace {

using namespace test;

// Builds slow parsers as functions from a run and a position to an outcome, and checks the
// production leaves against them. One primitive reads a single character; the other helpers wrap
// or join such functions, passing the state of one step to the next and merging errors through the
// library's own andThen, orElse and attempt. The test at the end pairs each leaf with its slow
// counterpart, runs both on the same texts and compares a printed form of the outcomes. Parsed
// values are thrown away first, so only consumption, offset and errors are compared here.
template <class T> using Ref = std::function<Outcome<T>(const ParseRun &, const ParseState &)>;

Ref<char32_t> satisfy(std::function<bool(char32_t)> pred) {
  return [pred](const ParseRun &r, const ParseState &s) {
    // The end test comes first because the lines below read the character at s. The end of input
    // is reported as an empty text, any other refused character by its shown form.
    if (r.atEnd(s))
      return errorOutcome<char32_t>(false, errorWith(s.pos, MessageKind::SysUnExpect, ""));
    if (!pred(r.at(s)))
      return errorOutcome<char32_t>(
          false, errorWith(s.pos, MessageKind::SysUnExpect, showFoundChar(r.at(s))));
    ParseState s1 = r.advance(s);
    // A success carries an empty error placed after the character, so later errors merge against
    // the position already reached.
    return okOutcome(true, r.at(s), s1, unknownError(s1.pos));
  };
}

// The label: an empty outcome's expectations become the one text.
template <class T> Ref<T> label(Ref<T> p, Text text) {
  return [p, text](const ParseRun &r, const ParseState &s) {
    auto o = p(r, s);
    // Once input is consumed, or when an empty success has no messages, the label does not apply
    // and the outcome passes unchanged.
    if (o.consumed || (o.ok() && o.error.messages.empty()))
      return o;
    // The label goes first and the messages of other kinds follow in their old order; the order
    // matters because describe prints the list as it stands. On "b", the reader for 'a' ends with
    // the expected "a" followed by the unexpected "b".
    std::vector<ErrorMessage> ms{{MessageKind::Expect, text}};
    for (auto &m : o.error.messages.toVector())
      if (m.kind != MessageKind::Expect)
        ms.push_back(m);
    MessageList list;
    for (auto &m : ms)
      list = concat(std::move(list), MessageList{m});
    o.error.messages = list;
    return o;
  };
}

Ref<char32_t> charRef(char32_t c) {
  Text one;
  appendCodePoint(one, c);
  return label(satisfy([c](char32_t d) { return d == c; }), showText(one));
}
Ref<char32_t> anyChar() {
  return satisfy([](char32_t) { return true; });
}

// Turns a consumed failure into an empty one, so that an alternative around it still gets its
// turn.
template <class T> Ref<T> tryRef(Ref<T> p) {
  return [p](const ParseRun &r, const ParseState &s) { return attempt(p(r, s)); };
}
template <class T> Ref<T> plus(Ref<T> p, Ref<T> q) {
  return [p, q](const ParseRun &r, const ParseState &s) {
    // The second parser starts again from s, not from where the first one stopped.
    return orElse(p(r, s), [&] { return q(r, s); });
  };
}
template <class A, class B> Ref<B> seq(Ref<A> p, Ref<B> q) {
  return [p, q](const ParseRun &r, const ParseState &s) {
    return andThen(p(r, s), [&](A &&, const ParseState &s1) { return q(r, s1); });
  };
}
Ref<Unit> pureUnit() {
  return [](const ParseRun &, const ParseState &s) { return pureOutcome(Unit{}, s); };
}
// Repeats p from where its last success ended until it fails. A failure that consumed input fails
// the whole repetition; an empty failure ends it with success.
template <class T> Ref<Unit> many(Ref<T> p) {
  return [p](const ParseRun &r, const ParseState &s) {
    ParseState at = s;
    for (;;) {
      auto o = p(r, at);
      // A p that succeeds without consuming would repeat at the same position for ever, so it is
      // stopped with an exception.
      if (o.ok() && !o.consumed)
        throw std::logic_error("many of a parser that accepts nothing");
      if (o.ok()) {
        at = o.state;
        continue;
      }
      if (o.consumed)
        return errorOutcome<Unit>(true, std::move(o.error));
      // The error of the last, failed try is kept in the success, so a parser that fails next can
      // still name what would have continued the repetition. On "aab" with a reader for 'a', the
      // offset is 2 and the error is the one for 'b'.
      return okOutcome(at.offset != s.offset, Unit{}, at, std::move(o.error));
    }
  };
}
template <class T> Ref<Unit> many1(Ref<T> p) { return seq(p, many(p)); }
// Following p with pureUnit gives both alternatives the same result type. If p fails after
// consuming, the empty alternative is not tried.
template <class T> Ref<Unit> optionalRef(Ref<T> p) { return plus(seq(p, pureUnit()), pureUnit()); }
Ref<Unit> unexpectedRef(Text text) {
  return [text](const ParseRun &, const ParseState &s) {
    return errorOutcome<Unit>(false, errorWith(s.pos, MessageKind::UnExpect, text));
  };
}
// On "a", anyChar consumes, so the failure that follows counts as consumed and pureUnit is not
// tried; tryRef then makes it empty, which lets the label apply. With no character left, anyChar
// fails empty and pureUnit succeeds.
Ref<Unit> eofRef() {
  Ref<Unit> named = [](const ParseRun &r, const ParseState &s) {
    return andThen(attempt(anyChar()(r, s)),
                   [&](char32_t &&c, const ParseState &s1) { return unexpectedRef(showChar(c))(r, s1); });
  };
  return label(tryRef(plus(named, pureUnit())), "end of input");
}

bool isPlain(char32_t c) { return c != ' ' && c != '\\' && c != '\t' && c != '\n'; }
Ref<char32_t> wordTokenRef() {
  // Without tryRef a lone final backslash would be a consumed failure: a repetition of word tokens
  // would fail there instead of stopping in front of it, and the path completion below could not
  // accept that backslash.
  return plus(tryRef(seq(charRef('\\'), anyChar())), satisfy(isPlain));
}
Ref<char32_t> notSpace() {
  return satisfy([](char32_t c) { return c != ' '; });
}

template <class T> Ref<Unit> asUnit(Parser<T> p) {
  return [p](const ParseRun &r, const ParseState &s) {
    return mapOutcome(p.run(r, s), [](T &&) { return Unit{}; });
  };
}

// Flattens an outcome to one line, so a mismatch prints both sides in full. The end offset is
// included for successes only.
std::string describe(const Outcome<Unit> &o) {
  std::string out = kindOf(o);
  if (o.ok())
    out += " at " + std::to_string(o.state.offset);
  out += " error (" + std::to_string(o.error.pos.line) + "," + std::to_string(o.error.pos.column) + ")";
  for (const auto &m : o.error.messages.toVector())
    out += " " + std::to_string(static_cast<int>(m.kind)) + ":" + m.text;
  return out;
}

std::vector<std::string> shortTexts() {
  const char *alphabet[] = {"a", " ", "\\", "\t", "1", "k", "\n"};
  std::vector<std::string> out{""};
  // Each round extends the texts made by the round before, with "to" fixed beforehand because out
  // grows inside the loop. Four rounds over seven characters give 1 + 7 + 49 + 343 + 2401 = 2801
  // texts of length 0 to 4.
  for (size_t from = 0, len = 0; len < 4; ++len) {
    size_t to = out.size();
    for (size_t i = from; i < to; ++i)
      for (const char *c : alphabet)
        out.push_back(out[i] + c);
    from = to;
  }
  return out;
}

TEST(LeavesAgainstReference, EveryShortTextHasTheSameOutcome) {
  auto digit = satisfy([](char32_t c) { return c >= '0' && c <= '9'; });
  auto unit = satisfy([](char32_t c) { return Text("kKmMgG").find(char(c)) != Text::npos; });
  auto words = many(wordTokenRef());
  struct Pair {
    const char *name;
    Ref<Unit> fast, reference;
  };
  // The flag of skipSpaces decides whether at least one space is required, hence many1 against
  // many. With at most four characters no size can overflow here, so that failure is tested with
  // the other word tests.
  const Pair pairs[] = {
      {"wordToken", asUnit(wordToken()), seq(wordTokenRef(), pureUnit())},
      {"spaces1", [](const ParseRun &r, const ParseState &s) { return skipSpaces(r, s, true); },
       many1(charRef(' '))},
      {"spaces0", [](const ParseRun &r, const ParseState &s) { return skipSpaces(r, s, false); },
       many(charRef(' '))},
      {"eof", endOfInput, eofRef()},
      {"path value", asUnit(localPathArgument().valueParser), many1(wordTokenRef())},
      {"path completion", asUnit(localPathArgument().completionParser),
       seq(pureUnit(), seq(words, seq(optionalRef(charRef('\\')), seq(eofRef(), pureUnit()))))},
      {"keyword completion", asUnit(keyword("a").completionParser),
       seq(pureUnit(), seq(words, seq(eofRef(), pureUnit())))},
      {"id value", asUnit(idArgument(CompleteSid).valueParser), many1(notSpace())},
      {"id completion", asUnit(idArgument(CompleteSid).completionParser),
       seq(pureUnit(), seq(many(notSpace()), seq(eofRef(), pureUnit())))},
      {"label value", asUnit(freeWord().valueParser), seq(notSpace(), many1(anyChar()))},
      {"size value", asUnit(sizeArgument().valueParser),
       seq(many1(digit), seq(optionalRef(unit), pureUnit()))},
      {"whole line", asUnit(wholeLine(keyword("a")).valueParser),
       seq(asUnit(keyword("a").valueParser), seq(many(charRef(' ')), seq(eofRef(), pureUnit())))},
  };
  // The assertion ends the test at the first difference, naming the leaf and the text.
  for (const std::string &text : shortTexts()) {
    std::u32string u = cps(text);
    ParseRun r{u, {}};
    for (const auto &p : pairs)
      ASSERT_EQ(describe(p.fast(r, ParseState{})), describe(p.reference(r, ParseState{})))
          << p.name << " on " << showText(text);
  }
}

} // namespace
} // namespace gvm
