// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/PathKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
} // namespace gvm
