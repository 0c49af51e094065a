// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte buffer in which a session's encoded operations collect until the
// session is appended to the database file (BufferMonad), and its state
// (OpBuffer): no buffer, or a growable array with the count of bytes used.
//
// Growth: the first append creates an array of 1001 bytes (index range
// 0..1000, larger when the append needs it); when count + n exceeds the upper
// index, the upper index becomes (upper * 3) div 2, or count + n when that
// is not larger. At least one byte at the end is always free. The array never
// shrinks; clearing drops it, and the next append starts again at 1001 bytes.

#include "GVM/Text.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gvm {

// A copy of the whole array (every byte of its capacity) and the count; only
// the first `count` bytes are meaningful. Empty with count 0 when there is no
// buffer.
struct BufferContents {
  Bytes array;
  int64_t count = 0;
};

// The buffer operations, offered by IOWithBuffer and passed down unchanged by
// every state layer above it.
class BufferMonad {
public:
  virtual ~BufferMonad() = default;
  virtual void clearBuffer() = 0;
  virtual void appendToBuffer(std::string_view bytes) = 0;
  virtual BufferContents bufferContents() = 0;
  // The bytes used followed by `tail`, seen in place: the tail goes into
  // the spare capacity and the count stays, so the buffer holds what it
  // held. Valid until the buffer next changes. A session's body, which is
  // never copied whole.
  virtual std::string_view bufferWithTail(std::string_view tail) = 0;
  virtual int64_t bufferLength() = 0;
};

class OpBuffer {
public:
  // A position to return to: the array as it was and the count then. Bytes
  // below that count are never written again while the array lives, so
  // rewinding to a mark restores exactly what the buffer held.
  struct Mark {
    std::shared_ptr<uint8_t[]> array;
    int64_t upper = -1;
    int64_t count = 0;
  };

  OpBuffer() = default;
  // Copies are independent: the bytes are copied.
  OpBuffer(const OpBuffer &o);
  OpBuffer &operator=(const OpBuffer &o);
  OpBuffer(OpBuffer &&) noexcept = default;
  OpBuffer &operator=(OpBuffer &&) noexcept = default;

  bool hasBuffer() const { return array_ != nullptr; }
  int64_t capacity() const { return array_ ? upper_ + 1 : 0; }
  int64_t count() const { return count_; }

  void clear();
  void append(std::string_view bytes);
  BufferContents contents() const;
  // bufferWithTail (BufferMonad); the buffer is made first when there is
  // none.
  std::string_view withTail(std::string_view tail);
  // "Current buffer: None" or "Current buffer(3): [1,2,255]".
  std::string show() const;

  Mark mark() const { return {array_, upper_, count_}; }
  void rewind(Mark m);

private:
  void grow(int64_t newUpper);

  std::shared_ptr<uint8_t[]> array_;
  int64_t upper_ = -1;
  int64_t count_ = 0;
};

} // namespace gvm
