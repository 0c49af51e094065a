// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes of a content's digest, held in the value itself.
//
// A registry holds one digest per content, millions of them; as a Bytes
// each 20-byte SHA-1 digest is a heap block of its own (past the string's
// small room). DigestBytes keeps up to kInline (23) bytes in its own 24,
// which every digest this program makes fits (SHA-1: 20), and only a longer
// one (a decoded record may carry any length) on the heap, so a FileId is
// 32 bytes with no block of its own. It behaves as the Bytes it
// replaces: equality and order are those of the bytes compared as unsigned
// (shorter first on a common prefix), and it reads as a std::string_view.
// A Bytes is made from it explicitly: Bytes(d).
//
// A moved-from value is empty.
//
// Layout: kInline + 1 bytes, the last one the tag. Tag 0..kInline: that many bytes
// inline from the start, the rest zero. Tag kOnHeap: a heap block's address
// (bytes 0..7) and length (8..15, always above kInline).

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace gvm {

class DigestBytes;

// What a DigestBytes is made from, assigned from and compared with: any
// string-like value other than a DigestBytes itself.
template <class S>
concept DigestBytesSource = std::convertible_to<const S &, std::string_view> &&
                            !std::same_as<std::remove_cvref_t<S>, DigestBytes>;

class DigestBytes {
public:
  static constexpr size_t kInline = 23;

  DigestBytes() noexcept : b_{} {}
  template <DigestBytesSource S> DigestBytes(const S &s) : b_{} { set(std::string_view(s)); }
  DigestBytes(const char *p, size_t n) : b_{} { set(std::string_view(p, n)); }

  DigestBytes(const DigestBytes &o) : b_{} {
    if (o.onHeap())
      set(o.view());
    else
      std::memcpy(b_, o.b_, sizeof b_);
  }
  DigestBytes(DigestBytes &&o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.clearBytes();
  }
  DigestBytes &operator=(const DigestBytes &o) {
    if (this != &o)
      assign(o.view());
    return *this;
  }
  DigestBytes &operator=(DigestBytes &&o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(b_, o.b_, sizeof b_);
      o.clearBytes();
    }
    return *this;
  }
  template <DigestBytesSource S> DigestBytes &operator=(const S &s) {
    return assign(std::string_view(s));
  }
  ~DigestBytes() { release(); }

  // Replaces the bytes; s may be a view into this value's own bytes.
  DigestBytes &assign(std::string_view s) {
    if (s.size() <= kInline) {
      unsigned char fresh[sizeof b_] = {};
      if (!s.empty())
        std::memcpy(fresh, s.data(), s.size());
      fresh[kTag] = static_cast<unsigned char>(s.size());
      release();
      std::memcpy(b_, fresh, sizeof b_);
    } else {
      DigestBytes copy(s);
      *this = std::move(copy);
    }
    return *this;
  }
  void clear() noexcept {
    release();
    clearBytes();
  }

  size_t size() const noexcept { return onHeap() ? heapLength() : b_[kTag]; }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char *data() const noexcept {
    return onHeap() ? heapData() : reinterpret_cast<const char *>(b_);
  }
  char *data() noexcept { return onHeap() ? heapData() : reinterpret_cast<char *>(b_); }
  const char *begin() const noexcept { return data(); }
  const char *end() const noexcept { return data() + size(); }
  // REQUIRES: i < size().
  char operator[](size_t i) const noexcept { return data()[i]; }
  char &operator[](size_t i) noexcept { return data()[i]; }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }

  // As std::string_view's: out_of_range when pos > size().
  std::string_view substr(size_t pos = 0, size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  bool starts_with(std::string_view p) const noexcept { return view().starts_with(p); }
  int compare(std::string_view o) const noexcept { return view().compare(o); }

  friend bool operator==(const DigestBytes &a, const DigestBytes &b) noexcept {
    return a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const DigestBytes &a, const DigestBytes &b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  template <DigestBytesSource S> friend bool operator==(const DigestBytes &a, const S &b) {
    return a.view() == std::string_view(b);
  }
  template <DigestBytesSource S>
  friend std::strong_ordering operator<=>(const DigestBytes &a, const S &b) {
    return a.view().compare(std::string_view(b)) <=> 0;
  }

private:
  static constexpr size_t kTag = kInline;
  static constexpr unsigned char kOnHeap = 0xFF;
  static_assert(kInline < kOnHeap && kInline >= sizeof(char *) + sizeof(size_t));

  bool onHeap() const noexcept { return b_[kTag] == kOnHeap; }
  char *heapData() const noexcept {
    char *p;
    std::memcpy(&p, b_, sizeof p);
    return p;
  }
  size_t heapLength() const noexcept {
    size_t n;
    std::memcpy(&n, b_ + sizeof(char *), sizeof n);
    return n;
  }
  // On an empty or released value.
  void set(std::string_view s) {
    if (s.size() <= kInline) {
      if (!s.empty())
        std::memcpy(b_, s.data(), s.size());
      b_[kTag] = static_cast<unsigned char>(s.size());
      return;
    }
    char *p = new char[s.size()];
    // g++ 12 at -O3, inlining this where s is a short string of known
    // size, loses the branch above and reports the copy as running past s
    // or the block (-Warray-bounds, -Wstringop-overread): only a longer s
    // gets here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    std::memcpy(p, s.data(), s.size());
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic pop
#endif
    size_t n = s.size();
    std::memcpy(b_, &p, sizeof p);
    std::memcpy(b_ + sizeof p, &n, sizeof n);
    b_[kTag] = kOnHeap;
  }
  void release() noexcept {
    if (onHeap())
      delete[] heapData();
  }
  // Forgets the bytes without freeing them (moved away or released).
  void clearBytes() noexcept { std::memset(b_, 0, sizeof b_); }

  alignas(8) unsigned char b_[kInline + 1];
};

static_assert(sizeof(DigestBytes) == DigestBytes::kInline + 1);

} // namespace gvm
