// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Gzip.hpp"

#include <gtest/gtest.h>

#include <random>

namespace gvm {
namespace {

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  Bytes b(n, '\0');
  for (auto &c : b)
    c = static_cast<char>(g());
  return b;
}

TEST(Gzip, RoundTripsAndConcatenatesMembers) {
  const Bytes payloads[] = {"", "a", randomBytes(1 << 20, 1),
                            Bytes(3 << 20, '\0') /* far beyond the first room */};
  Bytes all, joined;
  for (const auto &p : payloads) {
    Bytes z = gzipCompress(p);
    auto back = gzipDecompress(z);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, p);
    all += z;
    joined += p;
  }
  auto back = gzipDecompress(all);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, joined);
  // Chunks compress as their concatenation.
  std::string_view parts[] = {"ab", "", "cd"};
  EXPECT_EQ(*gzipDecompress(gzipCompress(parts)), "abcd");
}

TEST(Gzip, DamageIsNamed) {
  Bytes z = gzipCompress(randomBytes(5000, 2));
  EXPECT_EQ(gzipDecompress("").error(), "premature end of compressed data stream");
  EXPECT_EQ(gzipDecompress(z.substr(0, z.size() - 1)).error(),
            "premature end of compressed data stream");
  Bytes crc = z;
  crc[crc.size() - 6] ^= 1;
  EXPECT_EQ(gzipDecompress(crc).error(), "gzip format error: incorrect data check");
  EXPECT_EQ(gzipDecompress(z + "x").error(), "premature end of compressed data stream");
  EXPECT_EQ(gzipDecompress("not gzip data at all").error(),
            "gzip format error: incorrect header check");
}

} // namespace
} // namespace gvm
