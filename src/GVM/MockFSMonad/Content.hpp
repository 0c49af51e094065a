// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file's content in a MemFS: one buffer while it is small, blocks of
// 64 KiB once it grows past that, so a long run of appends (a database
// file) never copies or moves what the file already holds, and its blocks
// come from the heap (below the size the allocator maps on its own), which
// keeps what it frees for the next file. A small file costs a string and a
// pointer.

#include "GVM/Text.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gvm {

class MockContent {
public:
  static constexpr size_t kBlock = size_t{64} << 10;

  MockContent() = default;
  explicit MockContent(Bytes bytes) : small_(std::move(bytes)) {}
  MockContent(const MockContent &o)
      : small_(o.small_), big_(o.big_ ? std::make_unique<Blocks>(*o.big_) : nullptr) {}
  MockContent &operator=(const MockContent &o) {
    if (this != &o) {
      small_ = o.small_;
      big_ = o.big_ ? std::make_unique<Blocks>(*o.big_) : nullptr;
    }
    return *this;
  }
  MockContent(MockContent &&) noexcept = default;
  MockContent &operator=(MockContent &&) noexcept = default;

  int64_t size() const;
  void append(std::string_view bytes);
  // The whole content.
  Bytes bytes() const;
  // Up to `length` bytes from `offset`; none outside the content.
  Bytes slice(int64_t offset, int64_t length) const;

private:
  struct Blocks {
    // Filled in order to kBlock bytes each (the first may be longer: a
    // content written whole and appended to since).
    std::vector<Bytes> blocks;
    int64_t size = 0;
  };
  Bytes small_;
  std::unique_ptr<Blocks> big_;
};

} // namespace gvm
