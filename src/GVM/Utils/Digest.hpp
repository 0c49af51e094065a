// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-1 content digests (OpenSSL's EVP SHA-1), and the running SHA-1 state
// whose own bytes the database layer digests.
//
// A digest is 20 bytes in the standard order (five big-endian words). A
// file's identity is its size with the digest of its whole content.

#include "GVM/Utils/DigestBytes.hpp"
#include "GVM/Text.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace gvm {

// An incremental SHA-1 computation: feed the content with update() in any
// cut, then finish() once. Move-only; owns its OpenSSL context (a moved-from
// Sha1 may only be destroyed or assigned to).
class Sha1 {
public:
  Sha1();
  ~Sha1();
  Sha1(Sha1 &&other) noexcept;
  Sha1 &operator=(Sha1 &&other) noexcept;
  Sha1(const Sha1 &) = delete;
  Sha1 &operator=(const Sha1 &) = delete;

  void update(std::string_view bytes);
  // The 20-byte digest of everything fed. REQUIRES: not finished yet.
  Bytes finish();
  // The same digest held inline (no heap block: a scan makes one per file).
  DigestBytes finishInline();
  // The same digest, leaving this state usable for more bytes (a running
  // digest finished after every session of the log).
  Bytes digestSoFar() const;

private:
  evp_md_ctx_st *ctx_;
};

// The digest of the concatenation of the chunks, fed in order one at a time
// (so a file is digested while it is read). No chunks, or only empty ones,
// give the digest of the empty message.
template <class Chunks>
requires requires(const Chunks &c) { {std::string_view(*std::begin(c))}; }
Bytes sha1Short(const Chunks &chunks) {
  Sha1 h;
  for (const auto &chunk : chunks)
    h.update(std::string_view(chunk));
  return h.finish();
}

// The digest of bytes held whole.
Bytes sha1ShortStrict(std::string_view bytes);

// The running SHA-1 state in its fixed 92-byte form:
//
//   offset size
//   0      8    number of bytes fed so far, unsigned, little-endian
//   8      64   block buffer
//   72     20   chaining words h0..h4, each 4 bytes little-endian
//
// Feeding L bytes when the count is i mod 64: the count grows by L; if i > 0
// and L >= 64 - i, the first 64 - i bytes complete the buffer at i..63 and
// it is compressed; further whole blocks are compressed straight from the
// input without touching the buffer; the rest (< 64 bytes) is copied into
// the buffer from position i (0 after a completed block). Buffer bytes not
// written keep what earlier updates left, so the 92 bytes depend on how the
// input was cut into updates, while the count and the words do not. The
// database layer digests these bytes; their form must never change.
class Sha1State {
public:
  static constexpr size_t kSize = 92;

  // The initial state: count 0, zero buffer, the standard's initial words.
  Sha1State();

  // Feeds bytes in place (the free sha1Update returns a new state instead).
  void update(std::string_view bytes);

  std::string_view bytes() const { return {reinterpret_cast<const char *>(b_.data()), b_.size()}; }
  uint64_t count() const;
  bool operator==(const Sha1State &) const = default;

private:
  std::array<unsigned char, kSize> b_;
};

inline Sha1State sha1Start() { return Sha1State(); }

// The state s with the bytes fed; s itself is unchanged.
inline Sha1State sha1Update(std::string_view bytes, Sha1State s) {
  s.update(bytes);
  return s;
}

// The state s with each chunk fed in turn.
template <class Chunks> Sha1State sha1UpdateChunks(const Chunks &chunks, Sha1State s) {
  for (const auto &chunk : chunks)
    s.update(std::string_view(chunk));
  return s;
}

// Chunked content joined into one byte string, and a byte string as chunks.
template <class Chunks> Bytes chunkedToWhole(const Chunks &chunks) {
  Bytes out;
  for (const auto &chunk : chunks)
    out += std::string_view(chunk);
  return out;
}
inline std::vector<Bytes> wholeToChunked(std::string_view bytes) {
  return bytes.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{Bytes(bytes)};
}

} // namespace gvm
