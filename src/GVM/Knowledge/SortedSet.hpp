// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An ordered set kept as a sorted array: the element sets of the knowledge
// (file indexes of the file set, sightings of a file) are small per value or
// grow at their end, and an array costs a fraction of a tree's nodes.
//
// Insertion past the last element is amortised constant time; elsewhere it
// moves the tail. `fromUnordered` builds a set from elements in any order
// (sorting once), which is what the cache readers use: stored data in a
// wrong order still gives a well-formed set in n log n time.

#include "GVM/Fields.hpp"

#include <algorithm>
#include <compare>
#include <functional>
#include <vector>

namespace gvm {

// Vec: std::vector<T>, or SmallVec<T> for sets that are mostly of one.
template <class T, class Vec = std::vector<T>> class SortedSet {
public:
  using value_type = T;
  using const_iterator = typename Vec::const_iterator;

  SortedSet() = default;
  SortedSet(std::initializer_list<T> xs) : SortedSet(fromUnordered(std::vector<T>(xs))) {}

  // Elements in any order, repeats allowed (the first of equal ones stays).
  static SortedSet fromUnordered(std::vector<T> xs) {
    SortedSet s;
    // Stored sets are strictly ascending: one pass finds that out.
    if (std::adjacent_find(xs.begin(), xs.end(), [](const T &a, const T &b) { return !(a < b); }) != xs.end()) {
      if (!std::is_sorted(xs.begin(), xs.end()))
        std::stable_sort(xs.begin(), xs.end());
      xs.erase(std::unique(xs.begin(), xs.end(), [](const T &a, const T &b) { return !(a < b) && !(b < a); }),
               xs.end());
    }
    s.v_ = Vec(std::move(xs));
    return s;
  }

  // The set of one element (what most readers meet), without a scratch array.
  static SortedSet fromOne(T x) {
    SortedSet s;
    s.v_.push_back(std::move(x));
    return s;
  }

  // Makes the set the one element built from args, in place (Vec must be
  // a SmallVec).
  template <class... A> void assignOne(A &&...args) { v_.assignOne(std::forward<A>(args)...); }

  // True when x was not there yet.
  bool insert(T x) {
    if (v_.empty() || v_.back() < x) {
      v_.push_back(std::move(x));
      return true;
    }
    auto it = std::lower_bound(v_.begin(), v_.end(), x);
    if (it != v_.end() && !(x < *it))
      return false;
    v_.insert(it, std::move(x));
    return true;
  }
  template <class K> bool contains(const K &x) const {
    auto it = std::lower_bound(v_.begin(), v_.end(), x);
    return it != v_.end() && !(x < *it);
  }
  // True when x was there.
  template <class K> bool erase(const K &x) {
    auto it = std::lower_bound(v_.begin(), v_.end(), x);
    if (it == v_.end() || x < *it)
      return false;
    v_.erase(it);
    return true;
  }

  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const Vec &elements() const { return v_; }

  bool operator==(const SortedSet &o) const = default;

private:
  Vec v_;
};

// The field form of a set: a list of its elements, ascending, printed
// "fromList [...]". Readers take the elements in any order (fromUnordered)
// and reserve no more than the rest of the input holds at minBytes each.
template <class T, class Vec, size_t minBytes = 1> struct SortedSetCodec {
  using S = SortedSet<T, Vec>;
  static void putBe(BeWriter &w, const S &s) {
    w.putListOf(s, [](BeWriter &o, const T &x) { gvm::putBe(o, x); });
  }
  static void getBe(BeReader &r, S &s) {
    std::vector<T> xs;
    int64_t n = r.getInt64();
    xs.reserve(bound(n, r.remaining()));
    for (; n != 0; n = n < 0 ? n : n - 1)
      xs.push_back(gvm::getBe<T>(r));
    s = S::fromUnordered(std::move(xs));
  }
  static void skipBe(BeReader &r) {
    r.forEachOf([](BeReader &i) { gvm::skipBe<T>(i); });
  }
  static void putLe(LeWriter &w, const S &s) {
    w.putSetOf(s, [](LeWriter &o, const T &x) { gvm::putLe(o, x); });
  }
  static void getLe(LeReader &r, S &s) {
    std::vector<T> xs;
    int64_t n = r.getInt64();
    xs.reserve(bound(n, r.remaining()));
    for (; n > 0; --n)
      xs.push_back(gvm::getLe<T>(r));
    s = S::fromUnordered(std::move(xs));
  }
  static void skipLe(LeReader &r) {
    r.forEachOf([](LeReader &i) { gvm::skipLe<T>(i); });
  }
  static void shows(std::string &out, int prec, const S &s) {
    showsSet(out, prec, s, [](std::string &o, const T &x) { showsValue(o, 0, x); });
  }

private:
  static size_t bound(int64_t n, size_t remaining) {
    return n <= 0 ? 0 : std::min(static_cast<size_t>(n), remaining / minBytes);
  }
};

template <class T, class Vec> struct FieldCodec<SortedSet<T, Vec>> : SortedSetCodec<T, Vec> {};
template <> struct FieldCodec<SortedSet<int64_t>> : SortedSetCodec<int64_t, std::vector<int64_t>, 8> {};

} // namespace gvm
