// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PathKey: one path component as raw bytes, the key of a story-tree
// directory. It takes one pointer in the map node and one heap block for its
// length and bytes, because a storage's tree holds millions of names.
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
  PathKey() = default;
  PathKey(std::string_view bytes) { assign(bytes); }  // NOLINT: implicit on purpose
  PathKey(const char *bytes) : PathKey(std::string_view(bytes)) {}
  PathKey(const PathKey &o) { assign(o.view()); }
  PathKey(PathKey &&o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  PathKey &operator=(const PathKey &o) {
    if (this != &o) {
      PathKey copy(o);
      std::swap(block_, copy.block_);
    }
    return *this;
  }
  PathKey &operator=(PathKey &&o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~PathKey() { delete[] block_; }

  std::string_view view() const {
    if (!block_)
      return {};
    uint32_t n;
    std::memcpy(&n, block_, sizeof n);
    return {block_ + sizeof n, n};
  }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return block_ == nullptr; }

  friend bool operator==(const PathKey &a, const PathKey &b) { return a.view() == b.view(); }
  friend bool operator==(const PathKey &a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const PathKey &a, const PathKey &b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const PathKey &a, std::string_view b) {
    return a.view() <=> b;
  }

private:
  // Names longer than 4 GiB do not exist; such a key would be a broken
  // invariant of the caller.
  void assign(std::string_view bytes);
  char *block_ = nullptr;  // [uint32 length][bytes], or null when empty
};

} // namespace gvm
