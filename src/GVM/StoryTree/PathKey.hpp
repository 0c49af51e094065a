// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PathKey: one path component as raw bytes, the key of a story-tree
// directory. A storage's tree holds millions of names, so a key takes 16
// bytes: names of up to 15 bytes (most file names) are held inline, which
// also spares the map search a pointer chase per comparison, and so are
// names of 16 bytes whose last byte can serve as the form byte (names like
// "IMG_20190101.JPG", paths like "000/001/f0000123"); the others live in
// one heap block.
//
// Keys compare as unsigned byte strings: byte by byte over the shorter
// length, a proper prefix first (the order of std::string_view).

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gvm {

class PathKey {
public:
  PathKey() { std::memset(raw_, 0, sizeof raw_); }
  PathKey(std::string_view bytes) { assign(bytes); } // NOLINT: implicit on purpose
  PathKey(const char *bytes) : PathKey(std::string_view(bytes)) {}
  PathKey(const PathKey &o) { assign(o.view()); }
  PathKey(PathKey &&o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    std::memset(o.raw_, 0, sizeof o.raw_);
  }
  PathKey &operator=(const PathKey &o) {
    if (this != &o) {
      PathKey copy(o);
      swap(copy);
    }
    return *this;
  }
  PathKey &operator=(PathKey &&o) noexcept {
    swap(o);
    return *this;
  }
  ~PathKey() {
    if (onHeap())
      delete[] heapData();
  }

  std::string_view view() const {
    if (!onHeap())
      return {raw_, inlineSize(form())};
    uint64_t n = 0;
    std::memcpy(&n, raw_ + 8, 7); // the 7 low bytes on a little-endian host
    return {heapData(), n};
  }
  operator std::string_view() const { return view(); } // NOLINT
  // Whether a key of these bytes is held without a heap block: up to 15
  // bytes, or 16 whose last byte is no reserved form byte value.
  static bool fitsInline(std::string_view bytes) {
    return bytes.size() <= kTag ||
           (bytes.size() == sizeof raw_ && ownsForm(static_cast<unsigned char>(bytes[kTag])));
  }
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  // The byte of a key's object representation that tells its form: the
  // inline length (0..15), 0xFF for a heap block, or else the last byte of
  // an inline key of 16 bytes. It never holds 0x80..0x8F: a container may
  // keep tags of its own there.
  static constexpr size_t kFormByte = 15;
  // The values of the form byte left to containers.
  static constexpr unsigned char kFirstFree = 0x80, kLastFree = 0x8F;
  // The bytes of the key's heap block: none for an inline key.
  size_t heapBytes() const { return onHeap() ? size() : 0; }

  friend bool operator==(const PathKey &a, const PathKey &b) {
    if (!a.onHeap() && !b.onHeap())
      return std::memcmp(a.raw_, b.raw_, sizeof a.raw_) == 0; // zero-padded
    return a.view() == b.view();
  }
  friend bool operator==(const PathKey &a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const PathKey &a, const PathKey &b) {
    if (a.onHeap() || b.onHeap())
      return a.view() <=> b.view();
    // Inline keys are zero-padded: as big-endian numbers their bytes 0..14
    // order like the keys, and where they tie one is a prefix of the other
    // or both have 16 bytes. The form byte then orders them as it stands:
    // lengths 0..15 lie below every last byte of a 16-byte key (0x10 up),
    // and two 16-byte keys differ only in that last byte.
    if (auto c = a.word(0) <=> b.word(0); c != 0)
      return c;
    if (auto c = (a.word(1) & ~uint64_t{0xFF}) <=> (b.word(1) & ~uint64_t{0xFF}); c != 0)
      return c;
    return a.form() <=> b.form();
  }
  friend std::strong_ordering operator<=>(const PathKey &a, std::string_view b) {
    return a.view() <=> b;
  }

private:
  // raw_[0..14] inline bytes, zero-padded, and raw_[15] their count
  // (0..15); or 16 inline bytes, raw_[15] the last (see ownsForm); or a heap
  // pointer in raw_[0..7], the length in raw_[8..14] and kHeap in raw_[15].
  static constexpr size_t kTag = 15;
  static constexpr unsigned char kHeap = 0xFF;
  static_assert(kFormByte == kTag);

  // Whether a 16-byte key's last byte can stand in the form byte: it is no
  // inline length, not kHeap and not left free for containers.
  static constexpr bool ownsForm(unsigned char last) {
    return last > kTag && last != kHeap && (last < kFirstFree || last > kLastFree);
  }
  static constexpr size_t inlineSize(unsigned char form) { return form <= kTag ? form : sizeof raw_; }
  unsigned char form() const { return static_cast<unsigned char>(raw_[kTag]); }

  // Bytes 8k..8k+7 as a big-endian number.
  uint64_t word(int k) const {
    uint64_t w;
    std::memcpy(&w, raw_ + 8 * k, sizeof w);
    return __builtin_bswap64(w);
  }
  bool onHeap() const { return form() == kHeap; }
  char *heapData() const {
    char *p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  void swap(PathKey &o) noexcept {
    char tmp[sizeof raw_];
    std::memcpy(tmp, raw_, sizeof raw_);
    std::memcpy(raw_, o.raw_, sizeof raw_);
    std::memcpy(o.raw_, tmp, sizeof raw_);
  }
  void assign(std::string_view bytes);

  alignas(8) char raw_[16];
};

static_assert(sizeof(PathKey) == 16);

} // namespace gvm
