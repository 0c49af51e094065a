// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sequence that holds a single element in place and more on the heap:
// most file contents have one sighting and one priority, and a heap block
// for each would cost more than the element itself.
//
// Invariant: the form follows the size. No elements: nothing; one: in place;
// two or more: the heap array. Erasing down to one element moves it back in
// place, so a sequence emptied by erasure is as empty as a new one.

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

namespace gvm {

template <class T> class SmallVec {
public:
  using value_type = T;
  using iterator = T *;
  using const_iterator = const T *;

  SmallVec() = default;
  explicit SmallVec(std::vector<T> xs) {
    if (xs.size() == 1)
      v_.template emplace<1>(std::move(xs.front()));
    else if (xs.size() > 1)
      v_ = std::move(xs);
  }

  std::span<T> span() {
    if (auto *one = std::get_if<1>(&v_))
      return {one, 1};
    if (auto *many = std::get_if<2>(&v_))
      return *many;
    return {};
  }
  std::span<const T> span() const { return const_cast<SmallVec *>(this)->span(); }

  T *begin() { return span().data(); }
  T *end() { return span().data() + span().size(); }
  const T *begin() const { return span().data(); }
  const T *end() const { return span().data() + span().size(); }
  size_t size() const { return span().size(); }
  bool empty() const { return size() == 0; }
  T &back() { return span().back(); }
  const T &back() const { return span().back(); }

  T *insert(const T *pos, T x) {
    size_t at = static_cast<size_t>(pos - begin());
    if (v_.index() == 0) {
      v_.template emplace<1>(std::move(x));
      return begin();
    }
    if (auto *one = std::get_if<1>(&v_)) {
      std::vector<T> many;
      many.reserve(2);
      many.push_back(std::move(*one));
      many.insert(many.begin() + static_cast<std::ptrdiff_t>(at), std::move(x));
      v_ = std::move(many);
      return begin() + at;
    }
    auto &many = std::get<2>(v_);
    many.insert(many.begin() + static_cast<std::ptrdiff_t>(at), std::move(x));
    return begin() + at;
  }
  void push_back(T x) { insert(end(), std::move(x)); }
  // Makes the sequence the one element built from args, in place.
  template <class... A> T &assignOne(A &&...args) {
    return v_.template emplace<1>(std::forward<A>(args)...);
  }
  // REQUIRES: pos points at an element.
  void erase(const T *pos) {
    size_t at = static_cast<size_t>(pos - begin());
    if (v_.index() == 1) {
      v_.template emplace<0>();
      return;
    }
    auto &many = std::get<2>(v_);
    many.erase(many.begin() + static_cast<std::ptrdiff_t>(at));
    if (many.size() == 1) {
      T last = std::move(many.front());
      v_.template emplace<1>(std::move(last));
    }
  }

  // The bytes of the heap array, if any (for the memory report).
  size_t heapBytes() const {
    auto *many = std::get_if<2>(&v_);
    return many ? many->capacity() * sizeof(T) : 0;
  }

  friend bool operator==(const SmallVec &a, const SmallVec &b) {
    return std::ranges::equal(a.span(), b.span());
  }

private:
  std::variant<std::monostate, T, std::vector<T>> v_;
};

} // namespace gvm
