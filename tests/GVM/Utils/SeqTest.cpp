// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gvm {
namespace {

using V = std::vector<int>;

TEST(Seq, UniqAdjacentByComparesWithTheLastKeptElement) {
  auto eq = [](int a, int b) { return a == b; };
  EXPECT_EQ(uniqAdjacentBy(eq, V{}), V{});
  EXPECT_EQ(uniqAdjacentBy(eq, V{5}), V{5});
  EXPECT_EQ(uniqAdjacentBy(eq, V{1, 1, 2, 2, 2, 1}), (V{1, 2, 1}));
  EXPECT_EQ(uniqAdjacent(V{3, 3, 3}), V{3});
  auto near = [](int kept, int y) { return y - kept <= 1; };
  // 2 is dropped as near 1, then 3 is compared with the kept 1, not with the dropped 2: 3 - 1 = 2,
  // so it stays. Comparing neighbours would leave only 1.
  EXPECT_EQ(uniqAdjacentBy(near, V{1, 2, 3}), (V{1, 3}));
  EXPECT_EQ(uniqAdjacentBy(near, V{1, 2, 3, 4, 5}), (V{1, 3, 5}));
  // r is called with the kept element first.
  auto keptLess = [](int kept, int y) { return kept < y; };
  // 2 < 5 drops 5, 2 < 1 is false and keeps 1, then 1 < 4 drops 4. With the arguments swapped the
  // result would be 2, 5.
  EXPECT_EQ(uniqAdjacentBy(keptLess, V{2, 5, 1, 4}), (V{2, 1}));
}

TEST(Seq, SortUniqBySortsStablyThenCollapses) {
  auto less = [](int a, int b) { return a < b; };
  auto eq = [](int a, int b) { return a == b; };
  EXPECT_EQ(sortUniqBy(less, eq, V{3, 1, 3, 2, 1}), (V{1, 2, 3}));
  using P = std::pair<int, char>;
  auto byFirst = [](const P &a, const P &b) { return a.first < b.first; };
  auto sameFirst = [](const P &a, const P &b) { return a.first == b.first; };
  // The letters show which of the equal elements survives: the stable sort gives 1b, 1d, 2a, 2c,
  // and collapsing keeps the first of each run.
  EXPECT_EQ(sortUniqBy(byFirst, sameFirst, std::vector<P>{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}}),
            (std::vector<P>{{1, 'b'}, {2, 'a'}}));
}

TEST(Seq, InsertNestedCreatesAndReplaces) {
  std::map<std::string, std::map<int, std::string>> m;
  insertNested(std::string("a"), 1, std::string("x"), m);
  EXPECT_EQ(m, (decltype(m){{"a", {{1, "x"}}}}));
  insertNested(std::string("a"), 2, std::string("y"), m);
  // The same outer and inner key again: "z" replaces "x", while "y" beside it stays.
  insertNested(std::string("a"), 1, std::string("z"), m);
  insertNested(std::string("b"), 1, std::string("w"), m);
  EXPECT_EQ(m, (decltype(m){{"a", {{1, "z"}, {2, "y"}}}, {"b", {{1, "w"}}}}));
}

TEST(Seq, PairsAndPaths) {
  EXPECT_EQ(mapSnd([](int x) { return x * 2; }, std::pair{1, 5}), (std::pair{1, 10}));
  EXPECT_EQ(mapFst([](int x) { return x + 1; }, std::pair{1, 5}), (std::pair{2, 5}));
  auto eq = [](int a, int b) { return a == b; };
  // Paths are compared by components, so doubled and trailing slashes do not matter, but a leading
  // slash does. The first members must agree under eq as well.
  EXPECT_TRUE(eqPairByPath(eq, std::pair<int, Text>{1, "a//b/"}, std::pair<int, Text>{1, "a/b"}));
  EXPECT_FALSE(eqPairByPath(eq, std::pair<int, Text>{1, "/a/b"}, std::pair<int, Text>{1, "a/b"}));
  EXPECT_FALSE(eqPairByPath(eq, std::pair<int, Text>{1, "a"}, std::pair<int, Text>{2, "a"}));
}

// The filled part is w * n / d rounded down and held between 0 and w: 10 * 19 / 20 = 9.5 fills 9,
// so the bar is full only when the work is done. The cases at the int64_t limits have products
// that do not fit in 64 bits. A negative width acts as zero, and a zero divisor throws.
TEST(Seq, ProgressBarStaysWithinItsWidth) {
  struct Case {
    int64_t w, n, d;
    std::string bar;
  } cases[] = {
      {10, 0, 5, "[          ]"},
      {10, 1, 20, "[          ]"},
      {10, 1, 2, "[=====     ]"},
      {10, 19, 20, "[========= ]"},
      {10, 5, 5, "[==========]"},
      {10, 50, 5, "[==========]"}, // more than done: full, never wider
      {10, -1, 5, "[          ]"}, // floored below zero: empty
      {10, 1, -3, "[          ]"},
      {10, -3, -3, "[==========]"},
      {0, 1, 1, "[]"},
      {-4, 1, 1, "[]"},
      {4, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), "[====]"},
      {4, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "[    ]"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(progressBar(c.w, c.n, c.d), c.bar) << c.w << " " << c.n << " " << c.d;
  EXPECT_THROW(progressBar(10, 1, 0), FatalError);
}

TEST(CachedValue, RunsItsActionOnceAtTheFirstRead) {
  int runs = 0;
  // The result tells which run made it: two reads of one run add up to 10 + 10 = 20, while running
  // again would give 10 + 20 = 30.
  auto action = [&] { return ++runs * 10; };
  int sum = runCached(action, [](CachedValue<int> &cell) {
    EXPECT_FALSE(cell.ready());
    return cell.get() + cell.get();
  });
  EXPECT_EQ(sum, 20);
  EXPECT_EQ(runs, 1);
  // A new runCached call has a new cell, so the action runs a second time and gives 20.
  EXPECT_EQ(runCached(action, [](CachedValue<int> &cell) { return cell.get(); }), 20);
  EXPECT_EQ(runs, 2);
}

TEST(CachedValue, FailureLeavesItPending) {
  int runs = 0;
  CachedValue<int> throwing([&]() -> int {
    if (++runs == 1)
      throw std::runtime_error("first");
    return 7;
  });
  EXPECT_THROW(throwing.get(), std::runtime_error);
  // The exception leaves no value behind, so the next get runs the action again; after the 7 the
  // count stays at 2.
  EXPECT_FALSE(throwing.ready());
  EXPECT_EQ(throwing.get(), 7);
  EXPECT_EQ(throwing.get(), 7);
  EXPECT_EQ(runs, 2);

  int tries = 0;
  // An error returned in a Result counts as a failure just as a throw does: it is handed to the
  // caller but not kept, and only the later 3 is stored.
  CachedValue<Result<int>> failing([&]() -> Result<int> {
    if (++tries == 1)
      return fail("not yet");
    return 3;
  });
  EXPECT_EQ(failing.get().error().text(), "not yet");
  EXPECT_FALSE(failing.ready());
  EXPECT_EQ(*failing.get(), 3);
  EXPECT_EQ(*failing.get(), 3);
  EXPECT_EQ(tries, 2);
}

} // namespace
} // namespace gvm
