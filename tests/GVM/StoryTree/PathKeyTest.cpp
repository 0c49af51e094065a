// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/PathKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace gvm {
namespace {

// Names around the inline limit of 15 bytes, with zero and high bytes, so
// that inline and heap keys meet in every comparison.
std::vector<std::string> sampleNames() {
  std::vector<std::string> out = {"",
                                  "a",
                                  std::string("a\0", 2),
                                  std::string("a\0b", 3),
                                  "a\x01",
                                  "ab",
                                  "b",
                                  "\x7f",
                                  "\x80",
                                  "\xff",
                                  "\xff\xff"};
  for (size_t n : {7, 8, 9, 14, 15, 16, 17, 40})
    for (char c : {'a', '\0', '\xff'}) {
      out.push_back(std::string(n, c));
      out.push_back(std::string(n, c) + "z");
      out.push_back(std::string(n - 1, c) + "\x01");
    }
  return out;
}

TEST(StoryPathKey, OrderAndEqualityAreThoseOfTheBytes) {
  auto names = sampleNames();
  for (const auto &x : names) {
    for (const auto &y : names) {
      PathKey a(x), b(y);
      EXPECT_EQ(a == b, x == y) << x << " " << y;
      EXPECT_EQ(a <=> b, std::string_view(x) <=> std::string_view(y)) << x << " " << y;
      EXPECT_EQ(a <=> std::string_view(y), std::string_view(x) <=> std::string_view(y));
    }
  }
}

TEST(StoryPathKey, CopiesAndMovesKeepTheBytes) {
  for (const auto &x : sampleNames()) {
    PathKey a(x);
    PathKey b = a;
    EXPECT_EQ(b.view(), x);
    PathKey c = std::move(a);
    EXPECT_EQ(c.view(), x);
    EXPECT_TRUE(a.empty()); // NOLINT: a moved-from key is empty
    EXPECT_EQ(a, PathKey());
    PathKey d("something longer than fifteen");
    d = c;
    EXPECT_EQ(d.view(), x);
    d = PathKey("short");
    EXPECT_EQ(d.view(), "short");
    d = std::move(b);
    EXPECT_EQ(d.view(), x);
    EXPECT_EQ(d.size(), x.size());
  }
}

// Whether a key of these bytes is expected without a heap block: up to 15
// bytes, or 16 whose last byte is no inline length, not 0xFF and not one of
// the values left to containers (0x80..0x8F).
bool expectInline(const std::string &x) {
  if (x.size() <= 15)
    return true;
  auto last = static_cast<unsigned char>(x.back());
  return x.size() == 16 && last >= 0x10 && last != 0xFF && (last < 0x80 || last > 0x8F);
}

unsigned char formByte(const PathKey &k) {
  unsigned char raw[sizeof(PathKey)];
  std::memcpy(raw, &k, sizeof raw);
  return raw[PathKey::kFormByte];
}

void expectHolds(const PathKey &k, const std::string &x) {
  EXPECT_EQ(k.view(), x);
  EXPECT_EQ(k.str(), x);
  EXPECT_EQ(k.size(), x.size());
  EXPECT_EQ(k.empty(), x.empty());
  EXPECT_EQ(PathKey::fitsInline(x), expectInline(x));
  EXPECT_EQ(k.heapBytes(), expectInline(x) ? 0 : x.size());
  unsigned char form = formByte(k);
  EXPECT_FALSE(form >= 0x80 && form <= 0x8F) << int(form);
}

// 16-byte keys: held inline exactly when the last byte can be the form byte.
TEST(StoryPathKey, SixteenByteKeysInlineUnlessTheLastByteIsReserved) {
  const struct {
    unsigned char last;
    bool inlineHeld;
  } cases[] = {{0x00, false}, {0x01, false}, {0x0F, false}, {0x10, true},  {'0', true},
               {'G', true},   {0x7F, true},  {0x80, false}, {0x81, false}, {0x8F, false},
               {0x90, true},  {0xFE, true},  {0xFF, false}};
  for (const auto &c : cases) {
    std::string x = std::string("IMG_20190101.JP") + static_cast<char>(c.last);
    SCOPED_TRACE(int(c.last));
    PathKey k(x);
    EXPECT_EQ(PathKey::fitsInline(x), c.inlineHeld);
    EXPECT_EQ(k.heapBytes(), c.inlineHeld ? 0u : 16u);
    expectHolds(k, x);
    if (c.inlineHeld) {
      EXPECT_EQ(formByte(k), c.last);
    }
    // Its neighbours in the order: the 15-byte prefix first, then the key,
    // then one byte more (always on the heap).
    PathKey shorter(x.substr(0, 15)), longer(x + "\x01");
    EXPECT_LT(shorter, k);
    EXPECT_LT(k, longer);
    EXPECT_NE(shorter, k);
  }
}

// Keys of 0..40 bytes against std::string: prefixes of a few bases, half of
// them 14..17 bytes long, some with one byte changed (often the last), so
// that keys of every form share their first 15 bytes and meet in every
// comparison; bytes around every value the form byte gives a meaning to.
TEST(StoryPathKey, FollowsAStringModel) {
  const unsigned char edges[] = {0x00, 0x01, 0x0E, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0xFE, 0xFF, 'a', '/', 'z'};
  std::mt19937_64 rng(32);
  auto edge = [&] { return static_cast<char>(edges[rng() % std::size(edges)]); };
  std::vector<std::string> bases(3);
  for (auto &b : bases)
    for (int i = 0; i < 40; ++i)
      b += edge();
  std::vector<std::string> names = {"", std::string(16, '\0'), std::string(16, 'a'), std::string(16, '\xff')};
  while (names.size() < 400) {
    size_t n = rng() % 2 ? rng() % 41 : 14 + rng() % 4; // half near the inline limit
    std::string x = bases[rng() % bases.size()].substr(0, n);
    if (!x.empty() && rng() % 2)
      x[rng() % 2 ? x.size() - 1 : rng() % x.size()] = edge();
    names.push_back(x);
  }
  std::vector<PathKey> keys(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    expectHolds(keys[i], names[i]);
    PathKey copy = keys[i];
    expectHolds(copy, names[i]);
    PathKey moved = std::move(copy);
    expectHolds(moved, names[i]);
    expectHolds(copy, ""); // NOLINT: a moved-from key is empty
    for (const auto &other : {names[(i + 1) % names.size()], std::string(16, 'q'), std::string(30, 'q')}) {
      PathKey a(other), b(other);
      a = keys[i];
      expectHolds(a, names[i]);
      b = std::move(moved);
      expectHolds(b, names[i]);
      moved = std::move(b);
    }
    for (size_t j = 0; j < names.size(); ++j) {
      std::string_view x = names[i], y = names[j];
      ASSERT_EQ(keys[i] == keys[j], x == y) << i << " " << j;
      ASSERT_EQ(keys[i] <=> keys[j], x <=> y) << i << " " << j;
      ASSERT_EQ(keys[i] <=> y, x <=> y) << i << " " << j;
      ASSERT_EQ(keys[i] == y, x == y) << i << " " << j;
    }
  }
}

} // namespace
} // namespace gvm
