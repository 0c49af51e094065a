// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The little-endian record encoding of the "s" caches.
//
//   integer      8 bytes, two's complement, least significant first
//   index        1 byte: constructor number (0-based) of a tagged union
//   character    4 bytes: the code point
//   text         8-byte count of characters, then 4 bytes per character
//   sequence     8-byte count, then the elements
//   bytes        8-byte length, then the raw bytes
//   optional     0 absent | 1 then the value
//   map, IntMap  marker word 1217678090 (0A 4B 94 48), 8-byte count, then
//                key and value per entry in ascending key order
//   set          8-byte count, then the elements in ascending order
//
// Encoding is two passes over one writer function: a counting pass sizes the
// buffer, a second pass fills it, so the output is allocated once. Readers
// throw PeekException; leDecode returns it as the failure.
//
// A reader may read an input that is still being written (ReadyPrefix): a
// read past the ready prefix waits for it, and fails as over the whole
// input; remaining() answers for the whole input. Where the writer fails, a
// read past the ready prefix fails as if the input ended there.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

constexpr uint32_t kMapAscendingMarker = 1217678090;

class LeWriter {
public:
  // A counting writer: only measures.
  LeWriter() = default;
  // A writer into a buffer of exactly the measured size.
  explicit LeWriter(char *buf) : buf_(buf) {}

  void putByte(uint8_t b) { raw(&b, 1); }
  void putIndex(uint8_t i) { putByte(i); }
  void putInt64(int64_t v) { fixed(static_cast<uint64_t>(v), 8); }
  void putCount(size_t n) { putInt64(static_cast<int64_t>(n)); }
  void putChar(char32_t c) { fixed(c, 4); }
  void putMarker() { fixed(kMapAscendingMarker, 4); }
  void putText(std::string_view text);
  void putBytes(std::string_view bytes) {
    putCount(bytes.size());
    raw(bytes.data(), bytes.size());
  }

  template <class Range, class F> void putSeqOf(const Range &r, F &&f) {
    putCount(std::size(r));
    for (const auto &e : r)
      f(*this, e);
  }
  // An ordered map or IntMap, entries in the container's (ascending) order.
  template <class Map, class FK, class FV> void putMapOf(const Map &m, FK &&fk, FV &&fv) {
    putMarker();
    putCount(std::size(m));
    for (const auto &[k, v] : m) {
      fk(*this, k);
      fv(*this, v);
    }
  }
  template <class Set, class F> void putSetOf(const Set &s, F &&f) { putSeqOf(s, f); }
  template <class T, class F> void putOptional(const std::optional<T> &v, F &&f) {
    putByte(v ? 1 : 0);
    if (v)
      f(*this, *v);
  }

  size_t size() const { return size_; }

private:
  void fixed(uint64_t v, int width) {
    if (buf_) {
      for (int k = 0; k < width; ++k, v >>= 8)
        buf_[size_ + static_cast<size_t>(k)] = static_cast<char>(v & 0xFF);
    }
    size_ += static_cast<size_t>(width);
  }
  void raw(const void *p, size_t n) {
    if (buf_ && n)
      std::memcpy(buf_ + size_, p, n);
    size_ += n;
  }
  char *buf_ = nullptr;
  size_t size_ = 0;
};

class LeReader {
public:
  explicit LeReader(std::string_view in) : in_(in), ready_(in.size()) {}
  // Over `in` as `source` makes it ready (in.size() == source.size()).
  LeReader(std::string_view in, const ReadyPrefix &source)
      : in_(in), ready_(source.ready()), source_(&source) {}

  uint8_t getByte();
  // A constructor index below `count`, else "Sum tag invalid".
  uint8_t getIndex(uint8_t count);
  int64_t getInt64() { // inline: the commonest read of every record
    need(8, "Int");
    uint64_t v;
    std::memcpy(&v, in_.data() + pos_, 8);
    pos_ += 8;
    if constexpr (std::endian::native == std::endian::big)
      v = __builtin_bswap64(v);
    return static_cast<int64_t>(v);
  }
  char32_t getChar();
  void getMarker();
  Text getText();
  // Reads a text into `out`, replacing what it held but keeping its
  // capacity (for readers that decode many records).
  void getTextInto(Text &out);
  Bytes getBytes();
  // The same bytes as getBytes, as a view into the input.
  std::string_view getBytesView();

  // Reads a count, then calls f(reader) that many times (none for a count
  // of 0 or below).
  template <class F> void forEachOf(F &&f) {
    for (int64_t n = getInt64(); n > 0; --n)
      f(*this);
  }
  template <class F> auto getSeqOf(F &&f) -> std::vector<decltype(f(*this))> {
    std::vector<decltype(f(*this))> out;
    forEachOf([&](LeReader &r) { out.push_back(f(r)); });
    return out;
  }
  // Reads a map's marker and count, then calls f(reader) per entry.
  template <class F> void forEachEntry(F &&f) {
    getMarker();
    forEachOf(f);
  }
  template <class F> auto getOptional(F &&f) -> std::optional<decltype(f(*this))> {
    if (getIndex(2) == 0)
      return std::nullopt;
    return f(*this);
  }

  size_t remaining() const { return in_.size() - pos_; }
  size_t offset() const { return pos_; }
  // Passes over the next n bytes (a reader that starts in the middle of an
  // input whose head another reader takes).
  void skip(size_t n) {
    need(n, "skip");
    pos_ += n;
  }
  // Hands the input from offset `from` to `to` (at most to here) back to
  // the system, where the source lets readers do so (ReadyPrefix::handBack):
  // for the one reader of those bytes, done with them for good.
  void handBack(size_t from, size_t to) const {
    to = std::min(to, pos_);
    if (source_ && from < to)
      source_->handBack(in_.data() + from, to - from);
  }
  // Whether some of the input went back: it cannot be read again.
  bool inputHandedBack() const { return source_ && source_->handedBack(); }
  // The input consumed since offset `start` (a view into the input).
  std::string_view consumedSince(size_t start) const { return in_.substr(start, pos_ - start); }
  // Skips `bytes` when the input goes on with exactly them (readers that
  // meet one encoded value again and again decode it once).
  bool skipIfNext(std::string_view bytes) {
    if (remaining() < bytes.size())
      return false;
    need(bytes.size(), "skip");
    if (in_.compare(pos_, bytes.size(), bytes) != 0)
      return false;
    pos_ += bytes.size();
    return true;
  }
  [[noreturn]] void failHere(std::string message) const;

private:
  void need(size_t n, const char *label) {
    if (ready_ - pos_ < n)
      waitOrFail(n, label);
  }
  // The ready prefix grown to cover n bytes from here, else the failure.
  void waitOrFail(size_t n, const char *label);
  [[noreturn]] void tooFewBytes(size_t n, const char *label) const;
  uint64_t fixed(int width, const char *label);
  std::string_view in_;
  size_t ready_; // in_[0, ready_) may be read
  const ReadyPrefix *source_ = nullptr;
  size_t pos_ = 0;
};

template <class F> std::string leEncode(F &&f) {
  LeWriter counter;
  f(counter);
  std::string out(counter.size(), '\0');
  LeWriter w(out.data());
  f(w);
  return out;
}

// Reads one value that must take the whole input.
template <class F>
auto leDecode(std::string_view in, F &&f)
    -> std::expected<decltype(f(std::declval<LeReader &>())), PeekException> {
  LeReader r(in);
  try {
    auto v = f(r);
    if (r.remaining() > 0)
      r.failHere("Didn't consume all input.");
    return v;
  } catch (const PeekException &e) {
    return std::unexpected(e);
  }
}

} // namespace gvm
