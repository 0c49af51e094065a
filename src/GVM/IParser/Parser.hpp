// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parser facility under the command language: parsers over the code
// points of one line, their four outcomes, sequencing, the backtracking
// wrapper and the alternative.
//
// A run of a parser from a state ends in exactly one of: consumed-ok,
// empty-ok, consumed-error, empty-error ("consumed" = input was taken).
// Every outcome carries an error: for a failure what is reported, for a
// success what would be reported if the parse failed right after it.
//
// Parsers are immutable values built once (building allocates) and run any
// number of times; a run changes nothing. They read the grammar's context
// only through a ParseContext, a read-only reference whose type the parsers
// that use it name (bindIParser, iparserLift).

#include "GVM/Error.hpp"
#include "GVM/IParser/Error.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace gvm {

// A read-only reference to the context a grammar is run in, of any type.
// REQUIRES: the referenced value outlives the run. Reading it as another
// type than it was made from is a broken invariant (a fatal stop).
class ParseContext {
public:
  ParseContext() = default; // no context: reading it is a fatal stop
  template <class Ctx> static ParseContext of(const Ctx &ctx) {
    ParseContext c;
    c.ptr_ = &ctx;
    c.tag_ = &tag<std::remove_cv_t<Ctx>>;
    return c;
  }
  template <class Ctx> const Ctx &as() const {
    if (tag_ != &tag<std::remove_cv_t<Ctx>>)
      fatalError("Parse context of another type");
    return *static_cast<const Ctx *>(ptr_);
  }

private:
  template <class Ctx> static inline const char tag = 0;
  const void *ptr_ = nullptr;
  const void *tag_ = nullptr;
};

// What every parser of one run reads: the text and the context.
struct ParseRun {
  std::u32string_view text;
  ParseContext context;

  bool atEnd(const ParseState &s) const { return s.offset >= text.size(); }
  char32_t at(const ParseState &s) const { return text[s.offset]; }
  // The character at s, none at the end.
  std::optional<char32_t> peek(const ParseState &s) const {
    return atEnd(s) ? std::nullopt : std::optional<char32_t>(text[s.offset]);
  }
  // The state after taking the character at s. REQUIRES: !atEnd(s).
  ParseState advance(const ParseState &s) const {
    return ParseState{s.offset + 1, updatePosChar(s.pos, text[s.offset])};
  }
};

using Unit = std::monostate;

template <class T> struct Outcome {
  bool consumed = false;
  std::optional<T> value; // present exactly for an ok outcome
  ParseState state;       // where an ok outcome stopped
  ParseError error;

  bool ok() const { return value.has_value(); }
};

template <class T>
Outcome<T> okOutcome(bool consumed, T value, const ParseState &s, ParseError error) {
  return Outcome<T>{consumed, std::optional<T>(std::move(value)), s, std::move(error)};
}
template <class T> Outcome<T> errorOutcome(bool consumed, ParseError error) {
  return Outcome<T>{consumed, std::nullopt, ParseState{}, std::move(error)};
}
// Succeeds empty with x: the empty error at s.
template <class T> Outcome<T> pureOutcome(T x, const ParseState &s) {
  return okOutcome<T>(false, std::move(x), s, unknownError(s.pos));
}
// Fails empty at s with the plain message.
template <class T> Outcome<T> failOutcome(const ParseState &s, Text message) {
  return errorOutcome<T>(false, errorWith(s.pos, MessageKind::Message, std::move(message)));
}

// Sequencing: runs next(value, state) after the ok outcome `first`. A failed
// first step is the whole outcome. After it, a consumed second outcome stands
// as it is; an empty one counts as consumed when the first step consumed,
// and carries the first step's error merged with its own.
template <class A, class F> auto andThen(Outcome<A> first, F &&next) {
  using OB = std::invoke_result_t<F &, A &&, const ParseState &>;
  if (!first.value)
    return OB{first.consumed, std::nullopt, ParseState{}, std::move(first.error)};
  ParseState s = first.state;
  OB second = next(std::move(*first.value), s);
  if (!second.consumed) {
    second.error = mergeError(std::move(first.error), std::move(second.error));
    second.consumed = first.consumed;
  }
  return second;
}

// The backtracking wrapper: a consumed failure becomes an empty one.
template <class T> Outcome<T> attempt(Outcome<T> o) {
  if (!o.value)
    o.consumed = false;
  return o;
}

// The alternative: second() runs only when `first` failed without
// consuming; its empty outcomes carry first's error merged with its own.
template <class T, class F> Outcome<T> orElse(Outcome<T> first, F &&second) {
  if (first.value || first.consumed)
    return first;
  Outcome<T> o = second();
  if (!o.consumed)
    o.error = mergeError(std::move(first.error), std::move(o.error));
  return o;
}

// Replaces an ok value by f(value); nothing else changes.
template <class A, class F> auto mapOutcome(Outcome<A> o, F &&f) {
  using B = std::decay_t<std::invoke_result_t<F &, A &&>>;
  if (!o.value)
    return Outcome<B>{o.consumed, std::nullopt, ParseState{}, std::move(o.error)};
  return Outcome<B>{o.consumed, std::optional<B>(f(std::move(*o.value))), o.state,
                    std::move(o.error)};
}

// A parser yielding T: a shared, immutable function of the run and a state.
template <class T> class Parser {
public:
  using value_type = T;

  // f(const ParseRun &, const ParseState &) -> Outcome<T>.
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Parser>)
  explicit Parser(F f) : node_(std::make_shared<const Impl<F>>(std::move(f))) {}

  Outcome<T> run(const ParseRun &r, const ParseState &s) const { return node_->run(r, s); }

private:
  struct Node {
    virtual ~Node() = default;
    virtual Outcome<T> run(const ParseRun &r, const ParseState &s) const = 0;
  };
  template <class F> struct Impl final : Node {
    explicit Impl(F fn) : f(std::move(fn)) {}
    Outcome<T> run(const ParseRun &r, const ParseState &s) const override { return f(r, s); }
    F f;
  };
  std::shared_ptr<const Node> node_;
};

// ---- character-level steps, each with the exact outcomes of its reader

// One or more spaces (U+0020), all of them (atLeastOne), or zero or more.
// The ok error is the one of the failed attempt after the last space: the
// character found and the expectation "\" \"".
Outcome<Unit> skipSpaces(const ParseRun &r, const ParseState &s, bool atLeastOne);

// The end of the input. At a remaining character d: empty failure one
// position after d, unexpected 'd' (a character literal), expecting "end of
// input".
Outcome<Unit> endOfInput(const ParseRun &r, const ParseState &s);

} // namespace gvm
