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

} // namespace gvm
