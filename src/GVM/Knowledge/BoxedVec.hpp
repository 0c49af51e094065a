// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sequence held behind one pointer, null while it is empty: the attributes
// of a file content, which nearly every content lacks, so that the millions
// of records without any cost 8 bytes and not a whole vector's 24.
//
// Invariant: the pointer is null exactly when the sequence is empty, so an
// emptied sequence is as empty as a new one. Copies are deep. Coded and
// printed as a list, like std::vector.

#include "GVM/Fields.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace gvm {

template <class T> class BoxedVec {
public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T *;
  using const_iterator = const T *;

  BoxedVec() = default;
  BoxedVec(std::initializer_list<T> xs) { insert(end(), xs.begin(), xs.end()); }
  BoxedVec(const BoxedVec &o) : v_(o.empty() ? nullptr : std::make_unique<std::vector<T>>(*o.v_)) {}
  BoxedVec(BoxedVec &&) noexcept = default;
  BoxedVec &operator=(const BoxedVec &o) {
    if (this != &o)
      *this = BoxedVec(o);
    return *this;
  }
  BoxedVec &operator=(BoxedVec &&) noexcept = default;

  T *begin() { return v_ ? v_->data() : nullptr; }
  T *end() { return v_ ? v_->data() + v_->size() : nullptr; }
  const T *begin() const { return v_ ? v_->data() : nullptr; }
  const T *end() const { return v_ ? v_->data() + v_->size() : nullptr; }
  size_t size() const { return v_ ? v_->size() : 0; }
  bool empty() const { return !v_; }
  // REQUIRES: i < size().
  T &operator[](size_t i) { return (*v_)[i]; }
  const T &operator[](size_t i) const { return (*v_)[i]; }

  void push_back(T x) {
    if (v_) {
      v_->push_back(std::move(x));
      return;
    }
    auto v = std::make_unique<std::vector<T>>();
    v->push_back(std::move(x));
    v_ = std::move(v); // only once it holds the element
  }
  // The elements of [first, last) before pos; the position of the first.
  template <class It> T *insert(const T *pos, It first, It last) {
    if (first == last)
      return const_cast<T *>(pos);
    if (!v_) {
      v_ = std::make_unique<std::vector<T>>(first, last);
      return v_->data();
    }
    auto it = v_->insert(v_->begin() + (pos - v_->data()), first, last);
    return v_->data() + (it - v_->begin());
  }
  void clear() { v_.reset(); }

  // The heap blocks: the vector and its array (for the memory report).
  template <class Meter> void measureBlocks(Meter &m) const {
    if (v_) {
      m.addBlock(sizeof(std::vector<T>));
      m.addArray(*v_);
    }
  }

  friend bool operator==(const BoxedVec &a, const BoxedVec &b) {
    return std::ranges::equal(a, b);
  }

private:
  std::unique_ptr<std::vector<T>> v_;
};

// The field form of a list (see FieldCodec<std::vector<T>>).
template <class T> struct FieldCodec<BoxedVec<T>> {
  using V = BoxedVec<T>;
  static void putBe(BeWriter &w, const V &v) {
    w.putListOf(v, [](BeWriter &o, const T &x) { gvm::putBe(o, x); });
  }
  static void getBe(BeReader &r, V &v) {
    v.clear();
    r.forEachOf([&](BeReader &i) { v.push_back(gvm::getBe<T>(i)); });
  }
  static void skipBe(BeReader &r) { FieldCodec<std::vector<T>>::skipBe(r); }
  static void putLe(LeWriter &w, const V &v) {
    w.putSeqOf(v, [](LeWriter &o, const T &x) { gvm::putLe(o, x); });
  }
  static void getLe(LeReader &r, V &v) {
    v.clear();
    r.forEachOf([&](LeReader &i) { v.push_back(gvm::getLe<T>(i)); });
  }
  static void skipLe(LeReader &r) { FieldCodec<std::vector<T>>::skipLe(r); }
  static void shows(std::string &out, int, const V &v) {
    showsList(out, v, [](std::string &o, const T &x) { showsValue(o, 0, x); });
  }
};

} // namespace gvm
