// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sequence that holds a single element in place and more on the heap:
// most file contents have one sighting and one priority, and a heap block
// for each would cost more than the element itself.
//
// Invariant: the form follows the size. No elements: nothing; one: in place;
// two or more: the heap array. Erasing down to one element moves it back in
// place, so a sequence emptied by erasure is as empty as a new one.
//
// A type that names a spare byte (SmallVecNiche) is held in a sequence the
// size of one element: the form is told by that byte, which no value of the
// type holds the two spare values in, and the heap form (array, size,
// capacity) lies in the element's other bytes. Other types take a variant of
// the three forms, an element plus 8 bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace gvm {

// Specialised for a type T with a byte at `offset` in every value's object
// representation that never holds `none` nor `many`.
template <class T> struct SmallVecNiche;

template <class T>
concept HasSmallVecNiche = requires {
  { SmallVecNiche<T>::offset } -> std::convertible_to<size_t>;
  { SmallVecNiche<T>::none } -> std::convertible_to<unsigned char>;
  { SmallVecNiche<T>::many } -> std::convertible_to<unsigned char>;
};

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

template <class T>
  requires HasSmallVecNiche<T>
class SmallVec<T> {
  static constexpr size_t kTagAt = SmallVecNiche<T>::offset;
  static constexpr unsigned char kNone = SmallVecNiche<T>::none;
  static constexpr unsigned char kMany = SmallVecNiche<T>::many;
  // The heap form's array, size and capacity, clear of the tag byte.
  struct Heap {
    T *data;
    uint32_t size;
    uint32_t cap;
  };
  static constexpr size_t kHeapAt = kTagAt >= sizeof(Heap) ? 0 : 8;
  static_assert(kNone != kMany && kTagAt < sizeof(T));
  static_assert(kHeapAt + sizeof(Heap) <= sizeof(T) && (kTagAt < kHeapAt || kTagAt >= kHeapAt + sizeof(Heap)));
  // Moves between the forms cannot fail half-way.
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);

public:
  using value_type = T;
  using iterator = T *;
  using const_iterator = const T *;

  SmallVec() noexcept : raw_{} { setTag(kNone); }
  explicit SmallVec(std::vector<T> xs) : SmallVec() {
    if (xs.size() == 1)
      new (raw_) T(std::move(xs.front()));
    else if (xs.size() > 1) {
      Heap h = allocate(xs.size());
      std::uninitialized_move(xs.begin(), xs.end(), h.data);
      h.size = static_cast<uint32_t>(xs.size());
      setHeap(h);
    }
  }
  SmallVec(const SmallVec &o) : SmallVec() {
    if (o.tag() == kMany) {
      Heap from = o.heap();
      Heap h = allocate(from.size);
      try {
        std::uninitialized_copy(from.data, from.data + from.size, h.data);
      } catch (...) {
        std::allocator<T>().deallocate(h.data, h.cap);
        throw;
      }
      h.size = from.size;
      setHeap(h);
    } else if (o.tag() != kNone) {
      emplaceOne(*o.one());
    }
  }
  SmallVec(SmallVec &&o) noexcept : SmallVec() { take(o); }
  SmallVec &operator=(const SmallVec &o) {
    if (this != &o)
      *this = SmallVec(o);
    return *this;
  }
  SmallVec &operator=(SmallVec &&o) noexcept {
    if (this != &o) {
      clear();
      take(o);
    }
    return *this;
  }
  ~SmallVec() { clear(); }

  std::span<T> span() {
    unsigned char t = tag();
    if (t == kNone)
      return {};
    if (t == kMany) {
      Heap h = heap();
      return {h.data, h.size};
    }
    return {one(), 1};
  }
  std::span<const T> span() const { return const_cast<SmallVec *>(this)->span(); }

  T *begin() { return span().data(); }
  T *end() { return span().data() + span().size(); }
  const T *begin() const { return span().data(); }
  const T *end() const { return span().data() + span().size(); }
  size_t size() const { return span().size(); }
  bool empty() const { return tag() == kNone; }
  T &back() { return span().back(); }
  const T &back() const { return span().back(); }

  T *insert(const T *pos, T x) {
    size_t at = static_cast<size_t>(pos - begin());
    unsigned char t = tag();
    if (t == kNone) {
      new (raw_) T(std::move(x));
      return one();
    }
    if (t != kMany) {
      Heap h = allocate(2);
      T *old = one();
      new (h.data + (at == 0 ? 1 : 0)) T(std::move(*old));
      new (h.data + at) T(std::move(x));
      old->~T();
      h.size = 2;
      setHeap(h);
      return h.data + at;
    }
    Heap h = heap();
    if (h.size == h.cap) { // a new array twice the size, x moved into its place
      if (h.cap > UINT32_MAX / 2)
        throw std::length_error("SmallVec");
      Heap g = allocate(size_t{h.cap} * 2);
      std::uninitialized_move(h.data, h.data + at, g.data);
      new (g.data + at) T(std::move(x));
      std::uninitialized_move(h.data + at, h.data + h.size, g.data + at + 1);
      std::destroy(h.data, h.data + h.size);
      std::allocator<T>().deallocate(h.data, h.cap);
      g.size = h.size + 1;
      setHeap(g);
      return g.data + at;
    }
    if (at == h.size) {
      new (h.data + at) T(std::move(x));
    } else {
      new (h.data + h.size) T(std::move(h.data[h.size - 1]));
      std::move_backward(h.data + at, h.data + h.size - 1, h.data + h.size);
      h.data[at] = std::move(x);
    }
    ++h.size;
    setHeap(h);
    return h.data + at;
  }
  void push_back(T x) { insert(end(), std::move(x)); }
  // Makes the sequence the one element built from args, in place.
  template <class... A> T &assignOne(A &&...args) {
    if (tag() == kNone)
      return *emplaceOne(std::forward<A>(args)...);
    T x(std::forward<A>(args)...); // before anything goes, which args may name
    clear();
    return *new (raw_) T(std::move(x));
  }
  // REQUIRES: pos points at an element.
  void erase(const T *pos) {
    size_t at = static_cast<size_t>(pos - begin());
    if (tag() != kMany) {
      clear();
      return;
    }
    Heap h = heap();
    std::move(h.data + at + 1, h.data + h.size, h.data + at);
    --h.size;
    h.data[h.size].~T();
    if (h.size == 1) {
      T last(std::move(h.data[0]));
      h.data[0].~T();
      std::allocator<T>().deallocate(h.data, h.cap);
      new (raw_) T(std::move(last));
      return;
    }
    setHeap(h);
  }

  // The bytes of the heap array, if any (for the memory report).
  size_t heapBytes() const { return tag() == kMany ? heap().cap * sizeof(T) : 0; }

  friend bool operator==(const SmallVec &a, const SmallVec &b) {
    return std::ranges::equal(a.span(), b.span());
  }

private:
  unsigned char tag() const { return raw_[kTagAt]; }
  void setTag(unsigned char t) { raw_[kTagAt] = t; }
  T *one() { return std::launder(reinterpret_cast<T *>(raw_)); }
  const T *one() const { return std::launder(reinterpret_cast<const T *>(raw_)); }
  Heap heap() const {
    Heap h;
    std::memcpy(&h, raw_ + kHeapAt, sizeof h);
    return h;
  }
  void setHeap(const Heap &h) {
    std::memcpy(raw_ + kHeapAt, &h, sizeof h);
    setTag(kMany);
  }
  static Heap allocate(size_t cap) {
    if (cap > UINT32_MAX)
      throw std::length_error("SmallVec");
    return Heap{std::allocator<T>().allocate(cap), 0, static_cast<uint32_t>(cap)};
  }
  // REQUIRES: empty. Still empty when the constructor throws, whatever it
  // wrote meanwhile.
  template <class... A> T *emplaceOne(A &&...args) {
    try {
      return new (raw_) T(std::forward<A>(args)...);
    } catch (...) {
      setTag(kNone);
      throw;
    }
  }
  // Empty afterwards.
  void clear() noexcept {
    unsigned char t = tag();
    if (t == kMany) {
      Heap h = heap();
      std::destroy(h.data, h.data + h.size);
      std::allocator<T>().deallocate(h.data, h.cap);
    } else if (t != kNone) {
      one()->~T();
    }
    setTag(kNone);
  }
  // REQUIRES: empty. o is left empty.
  void take(SmallVec &o) noexcept {
    unsigned char t = o.tag();
    if (t == kMany) {
      setHeap(o.heap());
    } else if (t != kNone) {
      new (raw_) T(std::move(*o.one()));
      o.one()->~T();
    }
    o.setTag(kNone);
  }

  alignas(T) unsigned char raw_[sizeof(T)];
};

} // namespace gvm
