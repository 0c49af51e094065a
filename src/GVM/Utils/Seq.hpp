// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pair, sequence and map helpers, and a text progress bar.

#include "GVM/Text.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

template <class F, class A, class B> auto mapSnd(F &&f, const std::pair<A, B> &p) {
  return std::pair{p.first, f(p.second)};
}
template <class F, class A, class B> auto mapFst(F &&f, const std::pair<A, B> &p) {
  return std::pair{f(p.first), p.second};
}

// The sequence without the elements that r relates to the last element kept
// before them: r(kept, candidate) true drops the candidate. Each candidate is
// compared with the last kept element, not with its neighbour: with
// r(a, b) = b - a <= 1, {1, 2, 3} gives {1, 3}. Keeps the first of every run.
template <class T, class R> std::vector<T> uniqAdjacentBy(R &&r, const std::vector<T> &xs) {
  std::vector<T> out;
  for (const T &x : xs)
    if (out.empty() || !r(std::as_const(out.back()), x))
      out.push_back(x);
  return out;
}

template <class T> std::vector<T> uniqAdjacent(const std::vector<T> &xs) {
  return uniqAdjacentBy(std::equal_to<>{}, xs);
}

// uniqAdjacentBy r of xs stably sorted by the less-than ordering `less`.
template <class T, class C, class R> std::vector<T> sortUniqBy(C &&less, R &&r, std::vector<T> xs) {
  std::stable_sort(xs.begin(), xs.end(), less);
  return uniqAdjacentBy(r, xs);
}

// Maps k2 to v in the inner map under k1 (created when missing), replacing
// an earlier value under k2 and keeping the other inner keys.
template <class K1, class K2, class V, class C1, class C2>
void insertNested(const K1 &k1, const K2 &k2, V v, std::map<K1, std::map<K2, V, C2>, C1> &outer) {
  outer[k1].insert_or_assign(k2, std::move(v));
}

// eq(x, y) and then, only when that holds, equal path components of p and q.
template <class A, class E>
bool eqPairByPath(E &&eq, const std::pair<A, Text> &a, const std::pair<A, Text> &b) {
  return eq(a.first, b.first) && splitPath(a.second) == splitPath(b.second);
}

// "[", q "=", w - q blanks, "]" with q = floor(w * n / d) kept within 0..w:
// the fraction n/d of a bar of width w (no bar for w <= 0). Computed
// without overflow. REQUIRES: d != 0 (a zero denominator stops the program).
Text progressBar(int64_t w, int64_t n, int64_t d);

} // namespace gvm
