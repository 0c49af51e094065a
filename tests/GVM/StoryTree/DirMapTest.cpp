// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include "GVM/StoryTree/DirMap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace gvm {
namespace {

using M = StoryDirMap<int>;

std::vector<std::pair<std::string, int>> contents(const M &m) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto &[k, v] : m)
    out.emplace_back(k.str(), v);
  return out;
}
std::vector<std::pair<std::string, int>> contents(const std::map<std::string, int> &m) {
  return {m.begin(), m.end()};
}

// Names long and short (inline and heap keys), in an order chosen by `order`.
std::vector<std::string> names(size_t n, const std::string &order) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back((i % 3 == 0 ? "a-long-name-on-the-heap-" : "f") + std::to_string(100000 + i));
  std::sort(out.begin(), out.end());
  if (order == "descending")
    std::reverse(out.begin(), out.end());
  if (order == "random")
    std::shuffle(out.begin(), out.end(), std::mt19937_64(3));
  if (order == "clustered") // ascending runs starting at random places
    for (size_t i = 0; i + 50 <= out.size(); i += 50)
      std::rotate(out.begin() + i, out.begin() + i + 17, out.begin() + i + 50);
  return out;
}

// Every way of filling a map, over sizes that fill one chunk, exactly one, and
// many (splits at every position), against std::map.
TEST(StoryDirMap, KeepsKeysInOrderLikeAMap) {
  for (size_t n : {size_t{0}, size_t{1}, M::kMaxChunk, M::kMaxChunk + 1, size_t{3000}})
    for (std::string order : {"ascending", "descending", "random", "clustered"})
      for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(std::to_string(n) + " " + order + " " + std::to_string(how));
        M m;
        std::map<std::string, int> want;
        int x = 0;
        for (const auto &k : names(n, order)) {
          ++x;
          if (how == 0)
            m.entry(k) = x;
          else if (how == 1)
            m.insert_or_assign(PathKey(k), x);
          else
            m.assignAscending(PathKey(k), x);
          want[k] = x;
        }
        ASSERT_EQ(contents(m), contents(want));
        EXPECT_EQ(m.size(), want.size());
        EXPECT_EQ(m.empty(), want.empty());
        for (const auto &[k, v] : want) {
          ASSERT_NE(m.lookup(k), nullptr) << k;
          EXPECT_EQ(*m.lookup(k), v);
          EXPECT_EQ(m.find(k)->first, k);
          EXPECT_EQ(m.lookup(k + "\x01"), nullptr);
        }
        EXPECT_EQ(m.lookup(""), nullptr);
        EXPECT_EQ(m.find("zzz"), m.end());
        M copy = m;
        EXPECT_EQ(copy, m);
      }
}

TEST(StoryDirMap, RepeatedKeys) {
  M m;
  EXPECT_EQ(m.entry("b"), 0); // made value-initialised
  m.entry("b") = 5;
  EXPECT_EQ(m.entry("b"), 5); // found, not made again
  m.insert_or_assign("b", 6);
  m.assignAscending("a", 1); // not ascending: placed in order
  m.assignAscending("b", 7); // a repeated name: the later value wins
  m.assignAscending("c", 8);
  EXPECT_EQ(contents(m), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 7}, {"c", 8}}));
  EXPECT_EQ(m.at("c"), 8);
  EXPECT_THROW((void)m.at("d"), std::out_of_range);
  // As std::map, a list with one key twice keeps the first.
  M listed{{"y", 1}, {"x", 2}, {"y", 3}};
  EXPECT_EQ(contents(listed), (std::vector<std::pair<std::string, int>>{{"x", 2}, {"y", 1}}));
}

TEST(StoryDirMap, EqualityIsByContentsNotLayout) {
  M reserved, plain, other;
  reserved.reserve(10);
  EXPECT_EQ(reserved.begin(), reserved.end());
  EXPECT_EQ(reserved, plain);
  // The same entries, one map filled in order, one in reverse (other chunks).
  auto ks = names(500, "ascending");
  for (const auto &k : ks)
    reserved.assignAscending(PathKey(k), 1);
  for (auto it = ks.rbegin(); it != ks.rend(); ++it)
    plain.entry(*it) = 1;
  EXPECT_EQ(reserved, plain);
  other = plain;
  other.entry(ks[250]) = 2;
  EXPECT_NE(other, plain);
  other = plain;
  other.entry("zz") = 1;
  EXPECT_NE(other, plain);
}

} // namespace
} // namespace gvm
