// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Digest.hpp"

#include "GVM/Error.hpp"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace gvm {

namespace {

// Fetched once: an implicit fetch per digest costs more than hashing a
// small file.
const EVP_MD *sha1Md() {
  // A static initialiser runs once even when several threads arrive together. The fetched method
  // is never freed, so the pointer stays valid for every later caller.
  static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  if (!md)
    fatalError("OpenSSL offers no SHA-1");
  return md;
}

// Byte layout of the running state: 8 bytes of count, a 64-byte block buffer, then five 4-byte
// chaining words from 72 to 91.
constexpr size_t kCountAt = 0, kBufferAt = 8, kWordsAt = 72;

// Assembling the value from single bytes gives the same result on any host byte order and needs no
// alignment.
uint32_t loadLe32(const unsigned char *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void storeLe32(unsigned char *p, uint32_t v) {
  for (int k = 0; k < 4; ++k, v >>= 8)
    p[k] = static_cast<unsigned char>(v);
}

// Compresses `blocks` 64-byte blocks into the five chaining words.
void compress(uint32_t words[5], const unsigned char *data, size_t blocks) {
  SHA_CTX ctx{};
  ctx.h0 = words[0], ctx.h1 = words[1], ctx.h2 = words[2], ctx.h3 = words[3], ctx.h4 = words[4];
  // SHA1_Transform is deprecated in OpenSSL 3 with no EVP replacement for a
  // bare block step; it is still the library's fast (SHA-NI / SIMD) block
  // function, which the running state needs because its own bytes, not
  // just the digest, are part of the stored format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  for (size_t k = 0; k < blocks; ++k)
    SHA1_Transform(&ctx, data + 64 * k);
#pragma GCC diagnostic pop
  words[0] = ctx.h0, words[1] = ctx.h1, words[2] = ctx.h2, words[3] = ctx.h3, words[4] = ctx.h4;
}

} // namespace

// ---------------------------------------------------------------- Sha1

Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex2(ctx_, sha1Md(), nullptr) != 1)
    fatalError("SHA-1 initialisation failed");
}

Sha1::~Sha1() { EVP_MD_CTX_free(ctx_); }

// The moved-from object is left with a null context, which its destructor may free harmlessly, but
// it can no longer hash.
Sha1::Sha1(Sha1 &&other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

Sha1 &Sha1::operator=(Sha1 &&other) noexcept {
  // The swap hands the old context to the other object, whose destructor then frees it.
  std::swap(ctx_, other.ctx_);
  return *this;
}

void Sha1::update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1)
    fatalError("SHA-1 update failed");
}

Bytes Sha1::finish() { return Bytes(finishInline()); }

DigestBytes Sha1::finishInline() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends this context: no update or second finish may follow. A caller that needs to go
  // on hashing uses digestSoFar instead.
  if (EVP_DigestFinal_ex(ctx_, md, &len) != 1 || len != 20)
    fatalError("SHA-1 finish failed");
  return DigestBytes(reinterpret_cast<const char *>(md), len);
}

Bytes Sha1::digestSoFar() const {
  // The copy is finished; this state goes on.
  EVP_MD_CTX *copy = EVP_MD_CTX_new();
  if (!copy || EVP_MD_CTX_copy_ex(copy, ctx_) != 1) {
    EVP_MD_CTX_free(copy);
    fatalError("SHA-1 copy failed");
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The result is kept so that the copy is freed before the check, whichever way it goes.
  int ok = EVP_DigestFinal_ex(copy, md, &len);
  EVP_MD_CTX_free(copy);
  if (ok != 1 || len != 20)
    fatalError("SHA-1 finish failed");
  return Bytes(reinterpret_cast<const char *>(md), len);
}

Bytes sha1ShortStrict(std::string_view bytes) {
  Sha1 h;
  h.update(bytes);
  return h.finish();
}

// ---------------------------------------------------------------- Sha1State

Sha1State::Sha1State() : b_{} {
  static constexpr uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                          0xC3D2E1F0};
  // These are the starting chaining values of SHA-1. Count and buffer are already zero from the
  // initialiser.
  for (int k = 0; k < 5; ++k)
    storeLe32(b_.data() + kWordsAt + 4 * k, initial[k]);
}

uint64_t Sha1State::count() const {
  uint64_t n = 0;
  // The count is stored with its lowest byte first, so reading starts from the highest byte.
  for (int k = 7; k >= 0; --k)
    n = n << 8 | b_[kCountAt + static_cast<size_t>(k)];
  return n;
}

// Fills a partly full buffer first, then compresses whole blocks straight from the input, and
// buffers the rest. With a count of 60 and 100 new bytes, 4 bytes complete the buffer, one block
// of 64 is taken directly, and 32 bytes remain buffered.
void Sha1State::update(std::string_view bytes) {
  auto in = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t len = bytes.size();
  uint64_t count = this->count();
  // The fill level is not stored separately but follows from the count, so it must be taken from
  // the old count before the new one is written.
  size_t fill = static_cast<size_t>(count % 64);
  uint64_t newCount = count + len;
  for (size_t k = 0; k < 8; ++k, newCount >>= 8)
    b_[kCountAt + k] = static_cast<unsigned char>(newCount);

  unsigned char *buffer = b_.data() + kBufferAt;
  uint32_t words[5];
  for (int k = 0; k < 5; ++k)
    words[k] = loadLe32(b_.data() + kWordsAt + 4 * k);
  bool changed = false;
  // An empty buffer skips this step, so input that starts on a block boundary is never copied
  // through the buffer.
  if (fill > 0 && len >= 64 - fill) {
    std::memcpy(buffer + fill, in, 64 - fill);
    compress(words, buffer, 1);
    in += 64 - fill;
    len -= 64 - fill;
    fill = 0;
    changed = true;
  }
  if (len >= 64) {
    compress(words, in, len / 64);
    in += len / 64 * 64;
    len %= 64;
    changed = true;
  }
  // Here fill + len is below 64, so the copy fits. Buffer bytes beyond the new fill level are not
  // cleared and keep their earlier content.
  if (len > 0)
    std::memcpy(buffer + fill, in, len);
  if (changed)
    for (int k = 0; k < 5; ++k)
      storeLe32(b_.data() + kWordsAt + 4 * k, words[k]);
}

} // namespace gvm
