// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/LeEncoding.hpp"

#include <bit>

namespace gvm {

// Encodes text to, and decodes numbers, text and byte runs from, the little-endian record form.
// Reads first pass through need, which turns to waitOrFail when the ready prefix is too short, and
// only then move pos_, so pos_ never passes ready_. Refused input leaves through failHere as a
// PeekException.
void LeWriter::putText(std::string_view text) {
  // The count is of characters, not bytes, so it must match the steps nextCodePoint takes below;
  // "hi" gives 2 and then 8 bytes, 16 in all.
  putCount(static_cast<size_t>(charCount(text)));
  for (size_t i = 0; i < text.size();)
    putChar(nextCodePoint(text, i));
}

void LeReader::failHere(std::string message) const {
  // The exception carries the number of bytes still unread, not the offset, so a value refused
  // after being read no longer counts in it.
  throw PeekException(static_cast<int64_t>(remaining()), std::move(message));
}

void LeReader::tooFewBytes(size_t n, const char *label) const {
  failHere(std::string("Attempted to read too many bytes for ") + label + ". Needed " +
           std::to_string(n) + ", but only " + std::to_string(remaining()) + " remain.");
}

void LeReader::waitOrFail(size_t n, const char *label) {
  // With 10 bytes left and n of 20, no prefix can be long enough, so the whole input is awaited
  // and the check below fails.
  if (source_ && ready_ < in_.size())
    ready_ = source_->waitFor(n > remaining() ? in_.size() : pos_ + n);
  if (ready_ - pos_ < n) // the failure over the whole input, where it fails
    tooFewBytes(n, label);
}

uint64_t LeReader::fixed(int width, const char *label) {
  need(static_cast<size_t>(width), label);
  uint64_t v = 0;
  // Runs from the highest byte down, so the first byte ends up lowest on any host: 0A 4B 94 48
  // gives 0x48944B0A, which is 1217678090.
  for (int k = width - 1; k >= 0; --k)
    v = (v << 8) | static_cast<uint8_t>(in_[pos_ + static_cast<size_t>(k)]);
  pos_ += static_cast<size_t>(width);
  return v;
}

uint8_t LeReader::getByte() { return static_cast<uint8_t>(fixed(1, "Word8")); }

uint8_t LeReader::getIndex(uint8_t count) {
  auto i = static_cast<uint8_t>(fixed(1, "Word8"));
  if (i >= count)
    failHere("Sum tag invalid");
  return i;
}

// A code point beyond U+10FFFF cannot be held as Text nor written in the
// big-endian form, so it is refused here.
char32_t LeReader::getChar() {
  auto c = static_cast<char32_t>(fixed(4, "Char"));
  if (c > 0x10FFFF)
    failHere("Not a valid Unicode code point!");
  return c;
}

void LeReader::getMarker() {
  auto m = static_cast<uint32_t>(fixed(4, "Word32"));
  if (m != kMapAscendingMarker)
    failHere("Expected marker for ascending Map / IntMap: " + std::to_string(kMapAscendingMarker) +
             " but got: " + std::to_string(m));
}

Text LeReader::getText() {
  Text out;
  getTextInto(out);
  return out;
}

void LeReader::getTextInto(Text &out) {
  out.clear();
  int64_t n = getInt64();
  if (n <= 0)
    return;
  // Dividing the remainder, not multiplying n, keeps a huge stored count from overflowing.
  if (static_cast<uint64_t>(n) > remaining() / 4) {
    // Cut short: character by character, so the failure is the one of the
    // first character that is not there.
    for (; n > 0; --n)
      appendCodePoint(out, getChar());
    return;
  }
  // All characters are there: no bound to check per character. A run of
  // ASCII characters is written straight into the text.
  auto count = static_cast<size_t>(n);
  need(4 * count, "Char");
  const char *p = in_.data() + pos_;
  out.resize(count);
  char *d = out.data();
  size_t k = 0;
  for (; k < count; ++k, p += 4) {
    uint32_t c;
    std::memcpy(&c, p, 4);
    if constexpr (std::endian::native == std::endian::big)
      c = __builtin_bswap32(c);
    if (c >= 0x80)
      break;
    d[k] = static_cast<char>(c);
  }
  out.resize(k);
  for (; k < count; ++k, p += 4) {
    uint32_t c = static_cast<uint8_t>(p[0]) |
                 static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
                 static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
                 static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c > 0x10FFFF) {
      // Steps past the refused character first, so the failure reports the same remainder as
      // getChar would.
      pos_ += 4 * (k + 1);
      failHere("Not a valid Unicode code point!");
    }
    appendCodePoint(out, c);
  }
  pos_ += 4 * count;
}

Bytes LeReader::getBytes() { return Bytes(getBytesView()); }

std::string_view LeReader::getBytesView() {
  int64_t n = getInt64();
  size_t r = remaining();
  if (n > 0 && static_cast<uint64_t>(n) > r)
    failHere("Attempted to read too many bytes for ShortByteString. Needed " + std::to_string(n) +
             ", but only " + std::to_string(r) + " remain.");
  if (n < 0)
    failHere("Attempted to read negative number of bytes for ShortByteString. Tried to read " +
             std::to_string(n) + ".  This probably means that we're trying to read invalid data.");
  // n fits the input here, but its bytes may not be ready yet, and the view must not be handed out
  // before they are.
  need(static_cast<size_t>(n), "ShortByteString");
  std::string_view out = in_.substr(pos_, static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
  return out;
}

} // namespace gvm
