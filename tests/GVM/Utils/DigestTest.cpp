// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>

namespace gvm {
namespace {

// Checks the SHA-1 helpers against known digests and against each other, then looks at the raw
// bytes of Sha1State. The test data is repeatable, since one seed gives the same bytes each time,
// and each byte is odd, so data left in a buffer can't be mistaken for zeros. The state tests show
// which parts depend only on the message, namely count and words, and which also depend on how it
// was cut, namely the buffer.
Bytes someBytes(size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  Bytes out(n, '\0');
  for (auto &c : out)
    c = static_cast<char>(gen() | 1); // never all zero
  return out;
}

TEST(Digest, KnownMessages) {
  struct Case {
    std::string message;
    const char *hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto &c : cases) {
    Bytes d = sha1ShortStrict(c.message);
    EXPECT_EQ(d.size(), 20u);
    EXPECT_EQ(hexOfBytes(d), c.hex);
    EXPECT_EQ(sha1Short(std::vector<Bytes>{c.message}), d);
  }
}

TEST(Digest, NoChunksOrEmptyChunksGiveTheEmptyDigest) {
  const char *empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  EXPECT_EQ(hexOfBytes(sha1Short(std::vector<Bytes>{})), empty);
  EXPECT_EQ(hexOfBytes(sha1Short(std::vector<std::string_view>{"", "", ""})), empty);
}

TEST(Digest, ChunkingDoesNotChangeTheDigest) {
  Bytes content = someBytes(100000);
  Bytes whole = sha1ShortStrict(content);
  // 63, 64 and 65 lie around the 64-byte block. 99999 leaves a last chunk of one byte.
  for (size_t size : {1u, 63u, 64u, 65u, 4096u, 32752u, 99999u}) {
    std::vector<std::string_view> chunks;
    for (size_t at = 0; at < content.size(); at += size)
      chunks.push_back(std::string_view(content).substr(at, size));
    // An empty chunk in the middle must add nothing. Even the largest size gives two chunks, so
    // the position is valid.
    chunks.insert(chunks.begin() + 1, std::string_view());
    EXPECT_EQ(sha1Short(std::span<const std::string_view>(chunks)), whole) << size;
  }
  Sha1 h;
  h.update(std::string_view(content).substr(0, 7));
  // The hasher is moved with 7 bytes already taken in, and the new one must carry on from there.
  Sha1 moved = std::move(h);
  moved.update(std::string_view(content).substr(7));
  EXPECT_EQ(moved.finish(), whole);
  EXPECT_EQ(chunkedToWhole(wholeToChunked(content)), content);
  EXPECT_TRUE(wholeToChunked("").empty());
}

TEST(Digest, DigestSoFarLeavesTheStateRunning) {
  Bytes content = someBytes(1000);
  Sha1 running;
  size_t fed = 0;
  // The cuts are end positions, so the pieces fed are 3, 61, 136 and 800 bytes long. Were
  // digestSoFar to pad the running state itself, the next digest would be wrong.
  for (size_t cut : {3u, 64u, 200u, 1000u}) {
    running.update(std::string_view(content).substr(fed, cut - fed));
    fed = cut;
    EXPECT_EQ(running.digestSoFar(), sha1ShortStrict(content.substr(0, cut))) << cut;
  }
  EXPECT_EQ(running.finish(), sha1ShortStrict(content));
}

// The state's fields: count, buffer, words (as big-endian digest order).
uint64_t countOf(const Sha1State &s) { return s.count(); }
// The 92 bytes are laid out as 8 of count, 64 of buffer and 20 of words.
std::string_view bufferOf(const Sha1State &s) { return s.bytes().substr(8, 64); }
std::string_view wordBytesOf(const Sha1State &s) { return s.bytes().substr(72, 20); }
// The state stores each of its five words lowest byte first, while a digest has the highest first,
// so every group of four is reversed: 01 23 45 67 becomes 67 45 23 01.
Bytes wordsAsDigest(const Sha1State &s) {
  Bytes le(wordBytesOf(s)), out;
  for (size_t w = 0; w < 5; ++w)
    for (size_t k = 4; k-- > 0;)
      out += le[4 * w + k];
  return out;
}

TEST(Sha1State, InitialStateLayout) {
  Sha1State s = sha1Start();
  ASSERT_EQ(s.bytes().size(), 92u);
  EXPECT_EQ(hexOfBytes(s.bytes().substr(0, 72)), std::string(144, '0'));
  EXPECT_EQ(hexOfBytes(wordBytesOf(s)), "0123456789abcdeffedcba9876543210f0e1d2c3");
}

TEST(Sha1State, CompressionMatchesTheDigestOfAPaddedMessage) {
  // 55 bytes are the most that fit one block with the marker byte and the 8-byte length: 55 + 1 +
  // 8 = 64. With 56 the padding runs into a second block, for 128 bytes in all.
  for (size_t len : {0u, 3u, 55u, 56u, 200u}) {
    Bytes m = someBytes(len, 7);
    // The SHA-1 padding is added by hand, because sha1Update only compresses. The words left after
    // the last full block are then the digest itself.
    Bytes padded = m + '\x80';
    while (padded.size() % 64 != 56)
      padded += '\0';
    for (int k = 7; k >= 0; --k)
      padded += static_cast<char>((uint64_t{len} * 8) >> (8 * k));
    Sha1State s = sha1Update(std::string_view(padded).substr(0, 5), sha1Start());
    s = sha1Update(std::string_view(padded).substr(5), s);
    EXPECT_EQ(wordsAsDigest(s), sha1ShortStrict(m)) << len;
    // The count is of bytes fed in, padding included: 64 for the 3-byte message.
    EXPECT_EQ(countOf(s), padded.size());
  }
}

TEST(Sha1State, BufferKeepsWhatTheCutLeft) {
  Bytes data = someBytes(128);
  Sha1State one = sha1Update(data, sha1Start());
  // After 10 bytes, the next 54 fill the buffer and complete a block. The last 64 are compressed
  // without passing through the buffer, so it still holds the first block.
  Sha1State split =
      sha1Update(std::string_view(data).substr(10), sha1Update(data.substr(0, 10), sha1Start()));
  EXPECT_EQ(countOf(one), 128u);
  EXPECT_EQ(countOf(split), 128u);
  EXPECT_EQ(wordBytesOf(one), wordBytesOf(split));
  EXPECT_EQ(bufferOf(one), std::string(64, '\0'));
  EXPECT_EQ(bufferOf(split), data.substr(0, 64));
  // Both states stand for the same message, yet their bytes differ. A digest of the state's bytes
  // therefore depends on the cuts.
  EXPECT_NE(sha1ShortStrict(one.bytes()), sha1ShortStrict(split.bytes()));

  Sha1State tenThen54 =
      sha1Update(data.substr(10, 54), sha1Update(data.substr(0, 10), sha1Start()));
  EXPECT_EQ(bufferOf(tenThen54), data.substr(0, 64));
  Sha1State all64 = sha1Update(data.substr(0, 64), sha1Start());
  EXPECT_EQ(bufferOf(all64), std::string(64, '\0'));
  EXPECT_EQ(wordBytesOf(all64), wordBytesOf(tenThen54));

  // A short update after a block leaves the rest of the old buffer.
  Sha1State tail = sha1Update("XY", tenThen54);
  // Only the first two bytes are overwritten. The other 62 are left over from the block before.
  EXPECT_EQ(bufferOf(tail), "XY" + data.substr(2, 62));
  EXPECT_EQ(sha1UpdateChunks(std::vector<Bytes>{data.substr(0, 10), data.substr(10, 54), "XY"},
                             sha1Start()),
            tail);
}

TEST(Sha1State, UpdateLeavesItsArgumentUnchanged) {
  Sha1State base = sha1Update("prefix", sha1Start());
  // The bytes are copied out first, so that a change made to the base through either update would
  // show.
  Bytes before(base.bytes());
  Sha1State a = sha1Update("one", base);
  Sha1State b = sha1Update("two", base);
  EXPECT_EQ(Bytes(base.bytes()), before);
  EXPECT_NE(a, b);
  EXPECT_EQ(countOf(a), 9u);
}

TEST(Sha1State, WordsAndCountDoNotDependOnTheCut) {
  Bytes data = someBytes(1000, 3);
  Sha1State whole = sha1Update(data, sha1Start());
  std::mt19937 gen(5);
  for (int round = 0; round < 20; ++round) {
    Sha1State s = sha1Start();
    for (size_t at = 0; at < data.size();) {
      // The piece may be empty, which must change nothing, and it is cut to what remains.
      size_t n = std::min<size_t>(gen() % 150, data.size() - at);
      s.update(std::string_view(data).substr(at, n));
      at += n;
    }
    EXPECT_EQ(countOf(s), 1000u);
    EXPECT_EQ(wordBytesOf(s), wordBytesOf(whole));
    // 1000 bytes are 15 blocks and 40 bytes. Only those 40 are pending input, and what follows
    // them in the buffer depends on the cuts, so it is not compared.
    EXPECT_EQ(bufferOf(s).substr(0, 1000 % 64), bufferOf(whole).substr(0, 1000 % 64));
  }
}

} // namespace
} // namespace gvm
