// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// IParser: one element of the command language, a pair of parsers over the
// same text. The value parser turns a line into the element's value (for a
// whole command, the action to run); the completion parser reads the text
// left of the cursor and yields hints: where the word under the cursor
// begins and what kind of word may stand there.
//
// Leaf contract (GVM/IParser/Words.hpp): a leaf that offers hints succeeds
// only when the text ends within or right after its word; when anything
// follows it fails, and the sequencing below then reads the word with the
// value parser and goes on. So a sequence yields the hints of its first
// element, from the left, whose completion parser succeeds.
//
// Building allocates; running a line allocates little. Continuations (k of
// iparserBind, spacedBind, bindIParser) run on every parse: one that returns
// an IParser built beforehand costs a reference count, one that builds an
// IParser allocates on every line.

#include "GVM/IParser/Complete.hpp"
#include "GVM/IParser/Parser.hpp"

#include <algorithm>
#include <expected>
#include <functional>
#include <vector>

namespace gvm {

template <class T> struct IParser {
  using value_type = T;
  Parser<CompletionHints> completionParser;
  Parser<T> valueParser;
};

// The value type B of a callable returning IParser<B>.
template <class K, class A>
using IParserResultOf = typename std::decay_t<std::invoke_result_t<K &, A &&>>::value_type;

// Succeeds empty with no hints; its error is the empty error at the current
// position, which loses against any error with a message.
Parser<CompletionHints> noHints();
inline Outcome<CompletionHints> noHintsOutcome(const ParseState &s) {
  return pureOutcome(CompletionHints{}, s);
}

// Value: succeeds empty with x. Completion: noHints.
template <class T> IParser<T> iparserPure(T x) {
  return IParser<T>{noHints(), Parser<T>([x = std::move(x)](const ParseRun &, const ParseState &s) {
                      return pureOutcome<T>(x, s);
                    })};
}

// Value: succeeds empty with action(context), read as a const Ctx&.
// Completion: noHints.
template <class Ctx, class F> auto iparserLift(F action) {
  using T = std::decay_t<std::invoke_result_t<F &, const Ctx &>>;
  return IParser<T>{noHints(),
                    Parser<T>([action = std::move(action)](const ParseRun &r, const ParseState &s) {
                      return pureOutcome<T>(action(r.context.as<Ctx>()), s);
                    })};
}

// Both sides fail empty with the plain message at the current position.
template <class T> IParser<T> iparserFail(Text message) {
  return IParser<T>{Parser<CompletionHints>([message](const ParseRun &, const ParseState &s) {
                      return failOutcome<CompletionHints>(s, message);
                    }),
                    Parser<T>([message](const ParseRun &, const ParseState &s) {
                      return failOutcome<T>(s, message);
                    })};
}

namespace iparser_detail {

// The completion side of a sequence of m and a continuation: m's completion
// parser under the backtracking wrapper; when it fails, m's value parser
// from the same state, then (when spaced) one or more spaces, then
// next(value, state).
template <class A, class Next>
Outcome<CompletionHints> completeThrough(const IParser<A> &m, bool spaced, const ParseRun &r,
                                         const ParseState &s, Next &&next) {
  return orElse(attempt(m.completionParser.run(r, s)), [&] {
    return andThen(m.valueParser.run(r, s), [&](A &&x, const ParseState &s1) {
      if (!spaced)
        return next(std::move(x), s1);
      return andThen(skipSpaces(r, s1, true),
                     [&](Unit, const ParseState &s2) { return next(std::move(x), s2); });
    });
  });
}

template <class A, class Next>
auto valueThrough(const IParser<A> &m, bool spaced, const ParseRun &r, const ParseState &s,
                  Next &&next) {
  return andThen(m.valueParser.run(r, s), [&](A &&x, const ParseState &s1) {
    if (!spaced)
      return next(std::move(x), s1);
    return andThen(skipSpaces(r, s1, true),
                   [&](Unit, const ParseState &s2) { return next(std::move(x), s2); });
  });
}

template <class A, class K> auto bindWith(IParser<A> m, K k, bool spaced) {
  using B = IParserResultOf<K, A>;
  Parser<CompletionHints> completion([m, k, spaced](const ParseRun &r, const ParseState &s) {
    return completeThrough(m, spaced, r, s, [&](A &&x, const ParseState &s1) {
      return k(std::move(x)).completionParser.run(r, s1);
    });
  });
  Parser<B> value([m = std::move(m), k = std::move(k), spaced](const ParseRun &r,
                                                                const ParseState &s) {
    return valueThrough(m, spaced, r, s, [&](A &&x, const ParseState &s1) {
      return k(std::move(x)).valueParser.run(r, s1);
    });
  });
  return IParser<B>{std::move(completion), std::move(value)};
}

} // namespace iparser_detail

// m, then directly k(m's value). Completion: m's completion parser; when it
// fails, m's value and then k's completion parser.
template <class A, class K> auto iparserBind(IParser<A> m, K k) {
  return iparser_detail::bindWith(std::move(m), std::move(k), false);
}

// iparserBind with one or more spaces (U+0020 only) between m and k's
// parser: the grammar's step from one word to the next.
template <class A, class K> auto spacedBind(IParser<A> m, K k) {
  return iparser_detail::bindWith(std::move(m), std::move(k), true);
}

// iparserBind / spacedBind with a continuation that ignores m's value.
template <class A, class B> IParser<B> iparserThen(IParser<A> m, IParser<B> n) {
  return iparserBind(std::move(m), [n = std::move(n)](A &&) { return n; });
}
template <class A, class B> IParser<B> spacedThen(IParser<A> m, IParser<B> n) {
  return spacedBind(std::move(m), [n = std::move(n)](A &&) { return n; });
}

// iparserBind of m and x -> iparserPure(f(x)) (built without an IParser per
// run). Unlike mapIParser, its completion parser succeeds with no hints when
// m's completion parser fails but m's value parses.
template <class F, class A> auto iparserMap(F f, IParser<A> m) {
  using B = std::decay_t<std::invoke_result_t<F &, A &&>>;
  Parser<CompletionHints> completion([m](const ParseRun &r, const ParseState &s) {
    return iparser_detail::completeThrough(
        m, false, r, s, [](A &&, const ParseState &s1) { return noHintsOutcome(s1); });
  });
  Parser<B> value([m = std::move(m), f = std::move(f)](const ParseRun &r, const ParseState &s) {
    return andThen(m.valueParser.run(r, s),
                   [&](A &&x, const ParseState &s1) { return pureOutcome<B>(f(std::move(x)), s1); });
  });
  return IParser<B>{std::move(completion), std::move(value)};
}

// iparserMap of the constant function v.
template <class B, class A> IParser<B> iparserReplace(B v, IParser<A> m) {
  return iparserMap([v = std::move(v)](A &&) { return v; }, std::move(m));
}

// iparserBind of m and x -> (iparserPure(f(x)) or iparserFail(message)): a
// conversion of m's value that may refuse it, failing just after m's word.
// f: A -> std::expected<B, Text>.
template <class F, class A> auto iparserConvert(IParser<A> m, F f) {
  using B = typename std::invoke_result_t<F &, const A &>::value_type;
  Parser<CompletionHints> completion([m, f](const ParseRun &r, const ParseState &s) {
    return iparser_detail::completeThrough(m, false, r, s, [&](A &&x, const ParseState &s1) {
      auto y = f(std::as_const(x));
      return y ? noHintsOutcome(s1) : failOutcome<CompletionHints>(s1, std::move(y.error()));
    });
  });
  Parser<B> value([m = std::move(m), f = std::move(f)](const ParseRun &r, const ParseState &s) {
    return andThen(m.valueParser.run(r, s), [&](A &&x, const ParseState &s1) {
      auto y = f(std::as_const(x));
      return y ? pureOutcome<B>(std::move(*y), s1) : failOutcome<B>(s1, std::move(y.error()));
    });
  });
  return IParser<B>{std::move(completion), std::move(value)};
}

// iparserBind of a and f -> iparserMap(f, b).
template <class F, class X> auto iparserApply(IParser<F> a, IParser<X> b) {
  return iparserBind(std::move(a), [b = std::move(b)](F &&f) { return iparserMap(std::move(f), b); });
}
// a then b, b's value (built as iparserApply of a's value replaced by the
// identity).
template <class A, class B> IParser<B> iparserApplyRight(IParser<A> a, IParser<B> b) {
  std::function<B(B)> identity = [](B x) { return x; };
  return iparserApply(iparserReplace(std::move(identity), std::move(a)), std::move(b));
}
// a then b, a's value (built as iparserApply of a's value mapped to a
// constant function).
template <class A, class B> IParser<A> iparserApplyLeft(IParser<A> a, IParser<B> b) {
  auto constant = [](A &&x) { return std::function<A(B)>([x = std::move(x)](B &&) { return x; }); };
  return iparserApply(iparserMap(constant, std::move(a)), std::move(b));
}

// Value: m's value parser, its value replaced by f(value). Completion: m's,
// unchanged.
template <class A, class F> auto mapIParser(IParser<A> m, F f) {
  using B = std::decay_t<std::invoke_result_t<F &, A &&>>;
  Parser<B> value([vp = m.valueParser, f = std::move(f)](const ParseRun &r, const ParseState &s) {
    return mapOutcome(vp.run(r, s), f);
  });
  return IParser<B>{std::move(m.completionParser), std::move(value)};
}

// Each side first runs cond on the context (as a const Ctx&), reading no
// input. Nothing: the side fails empty with one plain message of empty text
// (it prints as nothing). A value x: the same side of k(x) from the same
// state. cond: const Ctx& -> std::optional<X>; k: X -> IParser<B>.
template <class Ctx, class C, class K> auto bindIParser(C cond, K k) {
  using X = typename std::invoke_result_t<C &, const Ctx &>::value_type;
  using B = IParserResultOf<K, X>;
  Parser<CompletionHints> completion([cond, k](const ParseRun &r, const ParseState &s) {
    auto x = cond(r.context.as<Ctx>());
    if (!x)
      return failOutcome<CompletionHints>(s, Text());
    return k(std::move(*x)).completionParser.run(r, s);
  });
  Parser<B> value([cond = std::move(cond), k = std::move(k)](const ParseRun &r,
                                                              const ParseState &s) {
    auto x = cond(r.context.as<Ctx>());
    if (!x)
      return failOutcome<B>(s, Text());
    return k(std::move(*x)).valueParser.run(r, s);
  });
  return IParser<B>{std::move(completion), std::move(value)};
}

// bindIParser of cond read as a guard: false fails both sides (empty
// message), true goes on with n. cond: const Ctx& -> bool.
template <class Ctx, class C, class B> IParser<B> guardAction(C cond, IParser<B> n) {
  Parser<CompletionHints> completion([cond, cp = n.completionParser](const ParseRun &r,
                                                                      const ParseState &s) {
    if (!cond(r.context.as<Ctx>()))
      return failOutcome<CompletionHints>(s, Text());
    return cp.run(r, s);
  });
  Parser<B> value([cond = std::move(cond), vp = std::move(n.valueParser)](const ParseRun &r,
                                                                          const ParseState &s) {
    if (!cond(r.context.as<Ctx>()))
      return failOutcome<B>(s, Text());
    return vp.run(r, s);
  });
  return IParser<B>{std::move(completion), std::move(value)};
}

// Runs both from the same state and succeeds empty there with c1's hints
// followed by c2's (a failing one contributes none). Never fails.
Parser<CompletionHints> iparserPlus(Parser<CompletionHints> c1, Parser<CompletionHints> c2);

// The one alternative. Value: p; on any failure of p, consumed or not, q
// from the same start; q's empty outcomes carry p's error merged with q's.
// Completion: iparserPlus of both.
template <class T> IParser<T> choiceOf(IParser<T> p, IParser<T> q) {
  Parser<T> value([pv = p.valueParser, qv = q.valueParser](const ParseRun &r, const ParseState &s) {
    return orElse(attempt(pv.run(r, s)), [&] { return qv.run(r, s); });
  });
  return IParser<T>{iparserPlus(std::move(p.completionParser), std::move(q.completionParser)),
                    std::move(value)};
}

// [p1, ..., pn] as choiceOf(p1, choiceOf(p2, ... pn)) (the grammar's chain)
// or as choiceOf(choiceOf(p1, p2), ...) pn). The values and hints of both
// are the same; their errors differ when an inner alternative consumed
// input before failing. REQUIRES: a non-empty list.
template <class T> IParser<T> choiceChainRight(std::vector<IParser<T>> ps) {
  if (ps.empty())
    fatalError("choiceChainRight of no parser");
  IParser<T> acc = ps.back();
  for (size_t i = ps.size() - 1; i-- > 0;)
    acc = choiceOf(std::move(ps[i]), std::move(acc));
  return acc;
}
template <class T> IParser<T> choiceChainLeft(std::vector<IParser<T>> ps) {
  if (ps.empty())
    fatalError("choiceChainLeft of no parser");
  IParser<T> acc = ps.front();
  for (size_t i = 1; i < ps.size(); ++i)
    acc = choiceOf(std::move(acc), std::move(ps[i]));
  return acc;
}

// Value: p, zero or more spaces, the end of the input; the value is p's.
// Completion: p's, unchanged.
template <class T> IParser<T> wholeLine(IParser<T> p) {
  Parser<T> value([vp = p.valueParser](const ParseRun &r, const ParseState &s) {
    return andThen(vp.run(r, s), [&](T &&x, const ParseState &s1) {
      return andThen(skipSpaces(r, s1, false), [&](Unit, const ParseState &s2) {
        return andThen(endOfInput(r, s2), [&](Unit, const ParseState &s3) {
          return pureOutcome<T>(std::move(x), s3);
        });
      });
    });
  });
  return IParser<T>{std::move(p.completionParser), std::move(value)};
}

namespace iparser_detail {

// iparserOneOrMore(p) is choiceOf(spacedBind(p, x -> mapIParser(
// iparserOneOrMore(p), x:)), mapIParser(p, [x])). A line may hold thousands
// of elements, so the recursion is unrolled: a forward pass reads each
// element and the spaces after it until one of them fails, then a backward
// pass combines the levels from the innermost out, exactly as the nested
// parsers would (p's outcome at a level stands for both of its readings
// there). The values are collected in reverse and turned round once.
template <class T>
Outcome<std::vector<T>> oneOrMoreValue(const Parser<T> &p, const ParseRun &r, const ParseState &s) {
  struct Level {
    Outcome<T> element;
    std::optional<Outcome<Unit>> spaces; // read only after an element
  };
  std::vector<Level> levels;
  ParseState at = s;
  for (;;) {
    Level level{p.run(r, at), std::nullopt};
    if (level.element.value)
      level.spaces = skipSpaces(r, level.element.state, true);
    bool goesOn = level.spaces && level.spaces->value;
    if (goesOn)
      at = level.spaces->state;
    levels.push_back(std::move(level));
    if (!goesOn)
      break;
  }
  using V = std::vector<T>;
  std::optional<Outcome<V>> inner; // the outcome of the level below
  for (size_t k = levels.size(); k-- > 0;) {
    Level &level = levels[k];
    auto longer = andThen(level.element, [&](T &&x, const ParseState &) {
      return andThen(*level.spaces, [&](Unit, const ParseState &) {
        return mapOutcome(std::move(*inner), [&](V &&rest) {
          rest.push_back(std::move(x));
          return std::move(rest);
        });
      });
    });
    inner = orElse(attempt(std::move(longer)), [&] {
      return mapOutcome(std::move(level.element), [](T &&x) { return V{std::move(x)}; });
    });
  }
  if (inner->value)
    std::reverse(inner->value->begin(), inner->value->end());
  return std::move(*inner);
}

// The completion side, unrolled the same way: iparserPlus of the longer
// reading's completion and p's own at every level.
template <class T>
Outcome<CompletionHints> oneOrMoreCompletion(const IParser<T> &p, const ParseRun &r,
                                             const ParseState &s) {
  struct Level {
    ParseState start;
    Outcome<CompletionHints> own; // p's completion parser here
    std::optional<Outcome<T>> value;
    std::optional<Outcome<Unit>> spaces;
  };
  std::vector<Level> levels;
  ParseState at = s;
  for (;;) {
    Level level{at, p.completionParser.run(r, at), std::nullopt, std::nullopt};
    if (!level.own.value) {
      level.value = p.valueParser.run(r, at);
      if (level.value->value)
        level.spaces = skipSpaces(r, level.value->state, true);
    }
    bool goesOn = level.spaces && level.spaces->value;
    if (goesOn)
      at = level.spaces->state;
    levels.push_back(std::move(level));
    if (!goesOn)
      break;
  }
  std::optional<Outcome<CompletionHints>> inner;
  for (size_t k = levels.size(); k-- > 0;) {
    Level &level = levels[k];
    auto longer = orElse(attempt(level.own), [&] {
      return andThen(std::move(*level.value), [&](T &&, const ParseState &) {
        return andThen(std::move(*level.spaces),
                       [&](Unit, const ParseState &) { return std::move(*inner); });
      });
    });
    CompletionHints hints;
    if (longer.value)
      hints = std::move(*longer.value);
    if (level.own.value)
      hints.insert(hints.end(), level.own.value->begin(), level.own.value->end());
    inner = okOutcome(false, std::move(hints), level.start, unknownError(level.start.pos));
  }
  return std::move(*inner);
}

} // namespace iparser_detail

// One or more p separated by spaces, in text order: the longer reading
// first, falling back to p alone; spaces after the last element are left
// unread. Completion: p's hints for the element the cursor is in (twice:
// once per alternative); fails never.
template <class T> IParser<std::vector<T>> iparserOneOrMore(IParser<T> p) {
  Parser<CompletionHints> completion([p](const ParseRun &r, const ParseState &s) {
    return iparser_detail::oneOrMoreCompletion(p, r, s);
  });
  Parser<std::vector<T>> value([vp = std::move(p.valueParser)](const ParseRun &r,
                                                               const ParseState &s) {
    return iparser_detail::oneOrMoreValue(vp, r, s);
  });
  return IParser<std::vector<T>>{std::move(completion), std::move(value)};
}

} // namespace gvm
