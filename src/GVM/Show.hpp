// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed forms of values. Every printed form of the system goes through
// these helpers: a value is printed at a precedence (0 alone or as a record
// field, 11 as the argument of a constructor) onto the end of `out`.
//
//  - integers: decimal, parenthesised when negative at precedence > 6;
//  - texts: double-quoted with the escape table of showsText;
//  - lists: "[a,b]"; optional values: "Nothing" / "Just x";
//  - maps: "fromList [(k,v),...]"; pairs: "(a,b)";
//  - floating point: the shortest form that reads back ("33.333332",
//    "5.0e-2", "1.0e7").

#include "GVM/Text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gvm {

constexpr int kAppPrec = 10;  // precedence of constructor application
constexpr int kArgPrec = 11;  // precedence of a constructor's argument

// Runs body with "(" ... ")" around it when `paren` holds.
template <class F> void showParen(std::string &out, bool paren, F &&body) {
  if (paren)
    out += '(';
  body();
  if (paren)
    out += ')';
}

void showsInt(std::string &out, int prec, int64_t n);
inline void showsInt(std::string &out, int64_t n) { showsInt(out, 0, n); }

// A Text, quoted and escaped.
void showsText(std::string &out, std::string_view text);
std::string showText(std::string_view text);

// One code point as a character literal: single quotes, the escape table of
// showsText, except that a single quote is escaped and a double quote is not
// ("'x'", "'\\t'", "'\\''", "'\"'").
void showsChar(std::string &out, char32_t c);
std::string showChar(char32_t c);

// A byte string printed as a quoted text of one character per byte.
void showsBytes(std::string &out, std::string_view bytes);
std::string showBytes(std::string_view bytes);

void showsBool(std::string &out, bool b);

// Floating point, the shortest digits that read back as the same value.
void showsDouble(std::string &out, int prec, double d);
void showsFloat(std::string &out, int prec, float f);
std::string showDouble(double d);
std::string showFloat(float f);

// "[e1,e2]" with each element printed by f(out, element).
template <class Range, class F> void showsList(std::string &out, const Range &r, F &&f) {
  out += '[';
  bool first = true;
  for (const auto &e : r) {
    if (!first)
      out += ',';
    first = false;
    f(out, e);
  }
  out += ']';
}

// "Nothing" or "Just x" with x printed by f(out, kArgPrec, x).
template <class T, class F>
void showsMaybe(std::string &out, int prec, const std::optional<T> &v, F &&f) {
  if (!v) {
    out += "Nothing";
    return;
  }
  showParen(out, prec > kAppPrec, [&] {
    out += "Just ";
    f(out, kArgPrec, *v);
  });
}

// "(a,b)", both printed by fa(out, a) and fb(out, b) at precedence 0; the
// same at every precedence.
template <class A, class B, class FA, class FB>
void showsPair(std::string &out, const A &a, const B &b, FA &&fa, FB &&fb) {
  out += '(';
  fa(out, a);
  out += ',';
  fb(out, b);
  out += ')';
}

// "fromList [(k,v),...]"; fk and fv print at precedence 0.
template <class Map, class FK, class FV>
void showsMap(std::string &out, int prec, const Map &m, FK &&fk, FV &&fv) {
  showParen(out, prec > kAppPrec, [&] {
    out += "fromList ";
    showsList(out, m,
              [&](std::string &o, const auto &kv) { showsPair(o, kv.first, kv.second, fk, fv); });
  });
}

// "fromList [(k,v),...]" over a container that visits its entries in
// ascending order with forEach(f(key, value)) instead of iterating.
template <class ForEach, class FK, class FV>
void showsVisitedMap(std::string &out, int prec, ForEach &&forEach, FK &&fk, FV &&fv) {
  showParen(out, prec > kAppPrec, [&] {
    out += "fromList [";
    bool first = true;
    forEach([&](const auto &k, const auto &v) {
      if (!first)
        out += ',';
      first = false;
      out += '(';
      fk(out, k);
      out += ',';
      fv(out, v);
      out += ')';
    });
    out += ']';
  });
}

// "fromList [e,...]" for sets.
template <class Set, class F> void showsSet(std::string &out, int prec, const Set &s, F &&f) {
  showParen(out, prec > kAppPrec, [&] {
    out += "fromList ";
    showsList(out, s, f);
  });
}

} // namespace gvm
