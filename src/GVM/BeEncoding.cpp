// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/BeEncoding.hpp"

#include <bit>
#include <cstring>

namespace gvm {

// Converts integers, counted texts and counted byte strings to and from their big-endian record
// form. Each writer method appends its piece to out_ and then calls held(), which may pass the
// buffer to the spill function, so positions in out_ must not be kept across calls. Reader methods
// have need() confirm that the bytes are ready before they take them from in_ and advance pos_;
// failures leave as a thrown DecodeError.
void BeWriter::putInt64(int64_t v) {
  auto u = static_cast<uint64_t>(v);
  char buf[8];
  for (int k = 7; k >= 0; --k, u >>= 8)
    buf[k] = static_cast<char>(u & 0xFF);
  out_.append(buf, 8);
  held();
}

void BeWriter::putUInt32(uint32_t v) {
  char buf[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
  out_.append(buf, 4);
  held();
}

void BeWriter::putText(std::string_view text) {
  putCount(static_cast<size_t>(charCount(text)));
  out_.append(text);
  held();
}

void BeWriter::putBytes(std::string_view bytes) {
  putCount(bytes.size());
  out_.append(bytes);
  held();
}

void BeReader::failAt(std::string message, size_t offset) const {
  throw DecodeError(std::move(message), static_cast<int64_t>(offset));
}

void BeReader::waitOrFail(size_t n) {
  // Comparing n with what is left, rather than pos_ + n with the size, avoids overflow. With 10
  // bytes of input, pos_ 8 and n 4, it waits for all 10, then fails at offset 8.
  if (source_ && ready_ < in_.size())
    ready_ = source_->waitFor(n > in_.size() - pos_ ? in_.size() : pos_ + n);
  if (ready_ - pos_ < n)
    notEnoughBytes(pos_);
}

uint8_t BeReader::getByte() {
  need(1);
  return static_cast<uint8_t>(in_[pos_++]);
}

uint32_t BeReader::getUInt32() {
  need(4);
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k)
    u = (u << 8) | static_cast<uint8_t>(in_[pos_ + k]);
  pos_ += 4;
  return u;
}

// Lenient: continuation bytes are not checked, over-long forms and
// surrogates are accepted; only a value above U+10FFFF is refused.
char32_t BeReader::getChar() {
  auto next = [&]() -> uint32_t {
    need(1);
    return static_cast<uint8_t>(in_[pos_++]);
  };
  uint32_t b0 = next();
  uint32_t c;
  if (b0 < 0x80) {
    c = b0;
  } else if (b0 < 0xE0) {
    uint32_t b1 = next();
    // XOR strips the marker bits of well-formed input: C3 A9 gives 0x29 | (0x03 << 6) = 0xE9.
    c = (b1 ^ 0x80) | ((b0 ^ 0xC0) << 6);
  } else if (b0 < 0xF0) {
    uint32_t b1 = next(), b2 = next();
    c = (b2 ^ 0x80) | (((b1 ^ 0x80) | ((b0 ^ 0xE0) << 6)) << 6);
  } else {
    uint32_t b1 = next(), b2 = next(), b3 = next();
    c = (b3 ^ 0x80) | (((b2 ^ 0x80) | (((b1 ^ 0x80) | ((b0 ^ 0xF0) << 6)) << 6)) << 6);
  }
  if (c > 0x10FFFF)
    failAt("Not a valid Unicode code point!", pos_);
  return c;
}

Text BeReader::getText() {
  Text out;
  getTextInto(out);
  return out;
}

// A negative count reads characters until the input runs out. A run of ASCII
// bytes is its own generalised UTF-8 form and is copied in one piece.
void BeReader::getTextInto(Text &out) {
  out.clear();
  int64_t n = getInt64();
  if (n == 0)
    return;
  bool bounded = n > 0;
  uint64_t left = bounded ? static_cast<uint64_t>(n) : 0;
  while (!bounded || left > 0) {
    size_t limit = ready_ - pos_; // a run cut there goes on by getChar
    if (bounded && left < limit)
      limit = static_cast<size_t>(left);
    const char *p = in_.data() + pos_;
    size_t run = 0;
    for (uint64_t w; run + 8 <= limit; run += 8) { // eight bytes at a time
      std::memcpy(&w, p + run, 8);
      // Tests the high bit of all eight bytes at once; on a hit, the byte loop below finds where
      // the run ends.
      if (w & 0x8080808080808080u)
        break;
    }
    while (run < limit && static_cast<uint8_t>(p[run]) < 0x80)
      ++run;
    if (run > 0) {
      out.append(in_.data() + pos_, run);
      pos_ += run;
    } else {
      // Also reached when no byte is ready: getChar then waits or throws, which is what ends a
      // negative-count read. The run becomes 1 because left counts characters, not bytes.
      appendCodePoint(out, getChar());
      run = 1;
    }
    if (bounded)
      left -= run;
  }
}

Bytes BeReader::getBytes() {
  int64_t n = getInt64();
  if (n <= 0)
    return Bytes();
  // Checked against the whole input, so an oversized count fails just after the count without
  // waiting for more bytes.
  if (static_cast<uint64_t>(n) > remaining())
    notEnoughBytes(pos_);
  return Bytes(getRaw(static_cast<size_t>(n)));
}

std::string_view BeReader::getRaw(size_t n) {
  need(n);
  std::string_view v = in_.substr(pos_, n);
  pos_ += n;
  return v;
}

} // namespace gvm
