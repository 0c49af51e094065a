// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/OpBuffer.hpp"

#include "GVM/Error.hpp"

#include <cstring>

namespace gvm {

namespace {

constexpr int64_t kFirstUpper = 1000;

// Not filled: only the bytes below the count are ever read (contents()
// gives zeros beyond them), so the pages of the spare capacity of a large
// buffer are never touched.
std::shared_ptr<uint8_t[]> newArray(int64_t upper) {
  // `upper` is the highest index, not a size, so one more byte is allocated: 1000 gives 1001
  // bytes.
  return std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(upper + 1));
}

// The range is inclusive: 11 bytes from 990 end at index 1000 and pass with upper 1000, while 12
// are fatal.
void checkRange(int64_t from, int64_t n, int64_t upper) {
  if (from < 0 || n < 0 || from + n - 1 > upper)
    fatalError("OpBuffer: index " + std::to_string(from + n - 1) + " outside the range 0.." +
               std::to_string(upper));
}

} // namespace

OpBuffer::OpBuffer(const OpBuffer &o) : upper_(o.upper_), count_(o.count_) {
  if (o.array_) {
    array_ = newArray(upper_);
    std::memcpy(array_.get(), o.array_.get(), static_cast<size_t>(count_));
  }
}

// Copying first and then moving means a failed allocation leaves this buffer as it was.
OpBuffer &OpBuffer::operator=(const OpBuffer &o) {
  if (this != &o) {
    OpBuffer copy(o);
    *this = std::move(copy);
  }
  return *this;
}

void OpBuffer::clear() {
  array_.reset();
  upper_ = -1;
  count_ = 0;
}

// Needs an existing array. The old one is replaced, never resized in place, so a Mark that shares
// it keeps its bytes.
void OpBuffer::grow(int64_t newUpper) {
  auto fresh = newArray(newUpper);
  checkRange(0, count_, newUpper);
  std::memcpy(fresh.get(), array_.get(), static_cast<size_t>(count_));
  array_ = std::move(fresh);
  upper_ = newUpper;
}

void OpBuffer::append(std::string_view bytes) {
  auto n = static_cast<int64_t>(bytes.size());
  if (!array_) {
    array_ = newArray(kFirstUpper);
    upper_ = kFirstUpper;
    count_ = 0;
  }
  // With 900 bytes used and upper 1000, appending 200 needs 1100, and the upper index becomes
  // 1500. Appending 700 needs 1600, more than 1500, so it becomes 1600.
  int64_t needed = count_ + n;
  if (needed > upper_) {
    int64_t grown = upper_ * 3 / 2;
    grow(grown > needed ? grown : needed);
  }
  checkRange(count_, n, upper_);
  if (n > 0)
    std::memcpy(array_.get() + count_, bytes.data(), bytes.size());
  count_ = needed;
}

BufferContents OpBuffer::contents() const {
  if (!array_)
    return {};
  BufferContents c;
  // Reserving the full capacity first lets the zero padding below be added without a second
  // allocation.
  c.array.reserve(static_cast<size_t>(upper_ + 1));
  c.array.assign(reinterpret_cast<const char *>(array_.get()), static_cast<size_t>(count_));
  c.array.resize(static_cast<size_t>(upper_ + 1));
  c.count = count_;
  return c;
}

std::string_view OpBuffer::withTail(std::string_view tail) {
  if (!array_) {
    array_ = newArray(kFirstUpper);
    upper_ = kFirstUpper;
    count_ = 0;
  }
  const auto n = static_cast<int64_t>(tail.size());
  // The bound is one higher than in append because the tail may also fill the last free byte: at
  // count 900 and upper 1000, 101 bytes fit. The next append starts at count_ and overwrites the
  // tail.
  if (count_ + n > upper_ + 1)
    grow(count_ + n);
  if (n > 0)
    std::memcpy(array_.get() + count_, tail.data(), tail.size());
  return {reinterpret_cast<const char *>(array_.get()), static_cast<size_t>(count_ + n)};
}

std::string OpBuffer::show() const {
  if (!array_)
    return "Current buffer: None";
  std::string out = "Current buffer(" + std::to_string(count_) + "): [";
  for (int64_t i = 0; i < count_; ++i) {
    if (i > 0)
      out += ',';
    out += std::to_string(array_[static_cast<size_t>(i)]);
  }
  out += ']';
  return out;
}

// The three fields go back together, since a mark taken before a growth holds the smaller array
// with its own upper index.
void OpBuffer::rewind(Mark m) {
  array_ = std::move(m.array);
  upper_ = m.upper;
  count_ = m.count;
}

} // namespace gvm
