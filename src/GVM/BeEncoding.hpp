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
//   tuple      the components back to back
//   map / set  count, then the entries in ascending order (key, value); an
//              integer-keyed map has 8-byte integer keys
//   bytes      count of bytes (<= 0 reads as empty), then the raw bytes
//
// A list, text, map or set with a negative count is read element by element
// until the input runs out. Readers throw DecodeError ("not enough bytes" at
// the offset where the read began, "Not a valid Unicode code point!" after
// the character); runBe turns it into a failure value. Nothing is ever
// reserved from a count read.
//
// A reader may read an input that is still being written (ReadyPrefix): a
// read past the ready prefix waits for it, and fails as over the whole
// input; remaining() and atEnd() answer for the whole input. Where the
// writer fails, a read past the ready prefix fails as if the input ended
// there.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gvm {

namespace be_detail {
template <class K, class C> using Compare = std::conditional_t<std::is_void_v<C>, std::less<K>, C>;

// Inserts into an ordered map; an entry with an equal key (by the map's
// ordering) is replaced, key and value. Linear for ascending input.
template <class Map, class K, class V> void insertReplacing(Map &m, K &&key, V &&value) {
  if (m.empty() || m.key_comp()(std::prev(m.end())->first, key)) {
    m.emplace_hint(m.end(), std::forward<K>(key), std::forward<V>(value));
    return;
  }
  auto it = m.find(key);
  if (it != m.end())
    it = m.erase(it);
  m.emplace_hint(it, std::forward<K>(key), std::forward<V>(value));
}

} // namespace be_detail

class BeWriter {
public:
  explicit BeWriter(std::string &out) : out_(out) {}
  // A writer that hands what `out` holds to `spill` whenever it holds
  // `spillAt` bytes or more (spill takes the bytes and empties `out`, or
  // throws to stop the writing), so a long output is never held whole; the
  // caller takes what is left at the end.
  BeWriter(std::string &out, size_t spillAt, const std::function<void(std::string &)> &spill)
      : out_(out), spillAt_(spillAt), spill_(&spill) {}

  void putByte(uint8_t b) {
    out_ += static_cast<char>(b);
    held();
  }
  void putInt64(int64_t v);
  void putUInt32(uint32_t v);
  void putCount(size_t n) { putInt64(static_cast<int64_t>(n)); }
  void putChar(char32_t c) {
    appendCodePoint(out_, c);
    held();
  }
  void putText(std::string_view text);
  void putBytes(std::string_view bytes); // with the count
  void putRaw(std::string_view bytes) {
    out_.append(bytes);
    held();
  }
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
  // An ordered map or integer-keyed map: count, then key and value per
  // entry in the container's (ascending) order.
  template <class Map, class FK, class FV> void putMapOf(const Map &m, FK &&fk, FV &&fv) {
    putCount(std::size(m));
    for (const auto &[k, v] : m) {
      fk(*this, k);
      fv(*this, v);
    }
  }
  template <class Set, class F> void putSetOf(const Set &s, F &&f) { putListOf(s, f); }

  std::string &out() { return out_; }

private:
  void held() {
    if (out_.size() >= spillAt_)
      (*spill_)(out_);
  }

  std::string &out_;
  size_t spillAt_ = SIZE_MAX;
  const std::function<void(std::string &)> *spill_ = nullptr;
};

class BeReader {
public:
  explicit BeReader(std::string_view in) : in_(in), ready_(in.size()) {}
  // Over `in` as `source` makes it ready (in.size() == source.size()).
  BeReader(std::string_view in, const ReadyPrefix &source)
      : in_(in), ready_(source.ready()), source_(&source) {}

  uint8_t getByte();
  int64_t getInt64() { // inline: the commonest read of every record
    need(8);
    uint64_t u;
    std::memcpy(&u, in_.data() + pos_, 8);
    if constexpr (std::endian::native == std::endian::little)
      u = __builtin_bswap64(u);
    pos_ += 8;
    return static_cast<int64_t>(u);
  }
  uint32_t getUInt32();
  char32_t getChar();
  Text getText();
  // Reads a text into `out`, replacing what it held but keeping its
  // capacity (for readers that decode many records into one value).
  void getTextInto(Text &out);
  Bytes getBytes();                  // with the count
  std::string_view getRaw(size_t n); // exactly n bytes
  bool getBool() { return getByte() != 0; }

  // Reads a count, then elements one at a time; a negative count reads until
  // the input runs out.
  template <class F> auto getListOf(F &&f) -> std::vector<decltype(f(*this))> {
    std::vector<decltype(f(*this))> out;
    for (int64_t n = getInt64(); n != 0; n = n < 0 ? n : n - 1)
      out.push_back(f(*this));
    return out;
  }
  // Calls f(reader) count times (a negative count: until the input runs out).
  template <class F> void forEachOf(F &&f) {
    for (int64_t n = getInt64(); n != 0; n = n < 0 ? n : n - 1)
      f(*this);
  }
  template <class F> auto getOptional(F &&f) -> std::optional<decltype(f(*this))> {
    if (getByte() == 0)
      return std::nullopt;
    return f(*this);
  }

  // A map from a count and (key, value) entries in any order: the entries
  // are read as a list, then inserted in the order read; of two equal keys
  // (by Compare, std::less by default) the later entry wins, key and value.
  template <class Compare = void, class FK, class FV> auto getMapOf(FK &&fk, FV &&fv) {
    using K = decltype(fk(*this));
    using V = decltype(fv(*this));
    auto entries = getListOf([&](BeReader &r) {
      K k = fk(r);
      V v = fv(r);
      return std::pair<K, V>(std::move(k), std::move(v));
    });
    std::map<K, V, be_detail::Compare<K, Compare>> m;
    for (auto &[k, v] : entries)
      be_detail::insertReplacing(m, std::move(k), std::move(v));
    return m;
  }
  // The same map as getMapOf, inserting each entry as soon as it is read.
  // Also the reader of the ascending map form that putMapOf writes.
  template <class Compare = void, class FK, class FV> auto getMapByInsert(FK &&fk, FV &&fv) {
    using K = decltype(fk(*this));
    using V = decltype(fv(*this));
    std::map<K, V, be_detail::Compare<K, Compare>> m;
    for (int64_t n = getInt64(); n != 0; n = n < 0 ? n : n - 1) {
      K k = fk(*this);
      V v = fv(*this);
      be_detail::insertReplacing(m, std::move(k), std::move(v));
    }
    return m;
  }

  size_t offset() const { return pos_; }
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
    need(bytes.size());
    if (in_.compare(pos_, bytes.size(), bytes) != 0)
      return false;
    pos_ += bytes.size();
    return true;
  }
  size_t remaining() const { return in_.size() - pos_; }
  bool atEnd() const { return pos_ == in_.size(); }

  [[noreturn]] void failAt(std::string message, size_t offset) const;
  [[noreturn]] void notEnoughBytes(size_t at) const { failAt("not enough bytes", at); }

private:
  void need(size_t n) {
    if (ready_ - pos_ < n)
      waitOrFail(n);
  }
  // The ready prefix grown to cover n bytes from here, else the failure.
  void waitOrFail(size_t n);
  std::string_view in_;
  size_t ready_; // in_[0, ready_) may be read
  const ReadyPrefix *source_ = nullptr;
  size_t pos_ = 0;
};

// Runs a reader over the whole input; a DecodeError becomes the failure.
// The reader need not consume all input.
template <class F>
auto runBe(std::string_view in, F &&f)
    -> std::expected<decltype(f(std::declval<BeReader &>())), DecodeError> {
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
