// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The big-endian record encoding of the operation log and the "b" caches.
//
//   byte       1 byte
//   integer    8 bytes, two's complement, most significant first
//   count      an integer
//   character  its UTF-8 form, 1-4 bytes (surrogates in the 3-byte form)
//   text       count of characters (not bytes), then the characters
//   list       count, then the elements
//   optional   0x00 absent | 0x01 then the value (any non-zero byte reads as
//              present)
//   map / set  count, then the entries in ascending order (key, value)
//   bytes      count of bytes (<= 0 reads as empty), then the raw bytes
//
// Readers throw DecodeError ("not enough bytes" at the offset where the read
// began, "Not a valid Unicode code point!" after the character); runBe turns
// it into a failure value. Nothing is ever reserved from a count read.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

class BeWriter {
public:
  explicit BeWriter(std::string &out) : out_(out) {}

  void putByte(uint8_t b) { out_ += static_cast<char>(b); }
  void putInt64(int64_t v);
  void putUInt32(uint32_t v);
  void putCount(size_t n) { putInt64(static_cast<int64_t>(n)); }
  void putChar(char32_t c) { appendCodePoint(out_, c); }
  void putText(std::string_view text);
  void putBytes(std::string_view bytes);   // with the count
  void putRaw(std::string_view bytes) { out_.append(bytes); }
  void putBool(bool b) { putByte(b ? 1 : 0); }

  template <class Range, class F> void putListOf(const Range &r, F &&f) {
    putCount(std::size(r));
    for (const auto &e : r)
      f(*this, e);
  }
  template <class T, class F> void putOptional(const std::optional<T> &v, F &&f) {
    putByte(v ? 1 : 0);
    if (v)
      f(*this, *v);
  }

  std::string &out() { return out_; }

private:
  std::string &out_;
};

class BeReader {
public:
  explicit BeReader(std::string_view in) : in_(in) {}

  uint8_t getByte();
  int64_t getInt64();
  uint32_t getUInt32();
  char32_t getChar();
  Text getText();
  // Reads a text into `out`, replacing what it held but keeping its
  // capacity (for readers that decode many records into one value).
  void getTextInto(Text &out);
  Bytes getBytes();                   // with the count
  std::string_view getRaw(size_t n);  // exactly n bytes
  bool getBool() { return getByte() != 0; }

  // Reads a count, then elements one at a time; a negative count reads until
  // the input runs out.
  template <class F> auto getListOf(F &&f) -> std::vector<decltype(f(*this))> {
    std::vector<decltype(f(*this))> out;
    for (int64_t n = getInt64(); n != 0; --n)
      out.push_back(f(*this));
    return out;
  }
  // Calls f(reader) count times (a negative count: until the input runs out).
  template <class F> void forEachOf(F &&f) {
    for (int64_t n = getInt64(); n != 0; --n)
      f(*this);
  }
  template <class F> auto getOptional(F &&f) -> std::optional<decltype(f(*this))> {
    if (getByte() == 0)
      return std::nullopt;
    return f(*this);
  }

  size_t offset() const { return pos_; }
  size_t remaining() const { return in_.size() - pos_; }
  bool atEnd() const { return pos_ == in_.size(); }

  [[noreturn]] void failAt(std::string message, size_t offset) const;
  [[noreturn]] void notEnoughBytes(size_t at) const { failAt("not enough bytes", at); }

private:
  void need(size_t n) const {
    if (in_.size() - pos_ < n)
      notEnoughBytes(pos_);
  }
  std::string_view in_;
  size_t pos_ = 0;
};

// Runs a reader over the whole input; a DecodeError becomes the failure.
// The reader need not consume all input.
template <class F>
auto runBe(std::string_view in, F &&f) -> std::expected<decltype(f(std::declval<BeReader &>())), DecodeError> {
  BeReader r(in);
  try {
    return f(r);
  } catch (const DecodeError &e) {
    return std::unexpected(e);
  }
}

// Encodes with one writer call into a fresh byte string.
template <class F> std::string beEncode(F &&f) {
  std::string out;
  BeWriter w(out);
  f(w);
  return out;
}

} // namespace gvm
