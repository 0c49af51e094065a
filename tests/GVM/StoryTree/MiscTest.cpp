// SPDX-License-Identifier: GPL-3.0-or-later
// Subtree insertion, change times, drawing, mapping, equality and order.
#include "StoryTestUtil.hpp"

#include <gtest/gtest.h>

#include <set>

namespace gvm {
namespace {
using namespace story_test;

using FT = FileTree<int64_t>;
using FTC = FileTreeChildren<int64_t>;

// The steps build on one another: each insertion takes the tree left by the previous one, so their
// order matters to the expected values.
TEST(StoryInsert, SnapshotsAccumulatePerTime) {
  Tree s1 = F(1), s2 = F(2), s3 = F(3);
  // Inserting into an empty directory creates the missing levels, and both "a" and "b" get a
  // version at 10.
  Tree t = storyInsertAt(10, K({"a", "b"}), s1, D());
  EXPECT_EQ(t, D({{"a", {{10, D({{"b", {{10, s1}}}})}}}}));
  // The newest version of "a" is already at 10, so "c" is added to that directory beside "b"
  // instead of opening a new version.
  t = storyInsertAt(10, K({"a", "c"}), s2, std::move(t));
  EXPECT_EQ(t, D({{"a", {{10, D({{"b", {{10, s1}}}, {"c", {{10, s2}}}})}}}}));
  // Time 20 is later than the newest version, so "a" gets a fresh directory holding only "d"; "b"
  // and "c" are not carried over and stay in the version at 10.
  t = storyInsertAt(20, K({"a", "d"}), s3, std::move(t));
  EXPECT_EQ(
      t,
      D({{"a", {{20, D({{"d", {{20, s3}}}})}, {10, D({{"b", {{10, s1}}}, {"c", {{10, s2}}}})}}}}));
  // At 15 the version from 10 is the latest one not after the asked time, so "b" and "c" are seen.
  EXPECT_EQ(storyChildrenAt(15, t),
            (FTC{{"a", FT::Dir({{"b", FT::File(1)}, {"c", FT::File(2)}})}}));
  // A version counts from its own time on, so at exactly 20 the view already switches to "d".
  EXPECT_EQ(storyChildrenAt(20, t), (FTC{{"a", FT::Dir({{"d", FT::File(3)}})}}));
  // An older snapshot arriving late joins the newest one: it is taken as
  // made at 20.
  Tree late = storyInsertAt(15, K({"a", "e"}), F(4), t);
  // "e" is stamped 20, not 15, so its time agrees with the directory version it joined, and the
  // version at 10 is left as it was.
  EXPECT_EQ(late, D({{"a",
                      {{20, D({{"d", {{20, s3}}}, {"e", {{20, F(4)}}}})},
                       {10, D({{"b", {{10, s1}}}, {"c", {{10, s2}}}})}}}}));
}

TEST(StoryInsert, EdgeCases) {
  // "z" is not on any of the inserted paths and must come through each insertion below unchanged,
  // except where the root itself is replaced.
  Tree t = D({{"a", {{5, F(1)}}}, {"z", {{1, V()}}}});
  // The same time replaces the version at the end of the path.
  EXPECT_EQ(storyInsertAt(5, K({"a"}), F(2), t), D({{"a", {{5, F(2)}}}, {"z", {{1, V()}}}}));
  // A path through a file makes a directory in a new version.
  EXPECT_EQ(storyInsertAt(6, K({"a", "b"}), F(2), t),
            D({{"a", {{6, D({{"b", {{6, F(2)}}}})}, {5, F(1)}}}, {"z", {{1, V()}}}}));
  // A root has no history of its own, so a file or void root gives way to a new directory and the
  // old payload 9 leaves no trace.
  EXPECT_EQ(storyInsertAt(6, K({"a"}), F(2), F(9)), D({{"a", {{6, F(2)}}}}));
  EXPECT_EQ(storyInsertAt(6, K({"a"}), F(2), V()), D({{"a", {{6, F(2)}}}}));
  // An empty path names the root itself: the inserted tree becomes the whole result, and the time
  // appears nowhere in it.
  EXPECT_EQ(storyInsertAt(6, K({}), F(2), t), F(2));
  // Time -3 is older than the newest version at 5, so the insertion is taken as made at 5 and the
  // void replaces the file there.
  EXPECT_EQ(storyInsertAt(-3, K({"a"}), V(), t), D({{"a", {{5, V()}}}, {"z", {{1, V()}}}}));
}

// Times belong to the versions of named children, so a root that is void, a file or an empty
// directory yields none.
TEST(StoryTimes, CollectsEveryVersionTime) {
  EXPECT_TRUE(storyTimes(V()).empty());
  EXPECT_TRUE(storyTimeList(F(1)).empty());
  EXPECT_TRUE(storyTimes(D()).empty());
  // Stories are written newest first but the list comes out ascending, and a void version counts
  // like any other.
  EXPECT_EQ(storyTimeList(D({{"a", {{20, V()}, {10, F(1)}}}})), (std::vector<TimeStamp>{10, 20}));
  // Time 5 occurs three times, within one story and across two, and is listed once.
  EXPECT_EQ(storyTimeList(D({{"a", {{5, F(1)}, {5, V()}}}, {"b", {{5, F(2)}}}})),
            (std::vector<TimeStamp>{5}));
  // The 15 lies inside a directory version made at 10 and is still collected, as are times below
  // zero.
  Tree t = D({{"a", {{30, F(1)}, {10, D({{"g", {{15, F(2)}}}})}}}, {"n", {{-5, V()}, {-7, F(0)}}}});
  EXPECT_EQ(storyTimeList(t), (std::vector<TimeStamp>{-7, -5, 10, 15, 30}));
  // For a single story the result covers its own versions, 30 and 10, and those nested below them,
  // here 15.
  EXPECT_EQ(storyVersionTimes(t.children().at("a")), (std::set<TimeStamp>{10, 15, 30}));
}

TEST(StoryTimes, ChildLookupIsExact) {
  Tree t = D({{"ab", {{1, F(1)}}}, {"ac", {{2, F(2)}}}});
  // "a" is a prefix of both names and "ad" sorts after both; neither may yield a neighbouring
  // entry, so both give null.
  EXPECT_EQ(lookupChild<int64_t>("a", t.children()), nullptr);
  EXPECT_EQ(lookupChild<int64_t>("ad", t.children()), nullptr);
  ASSERT_NE(lookupChild<int64_t>("ac", t.children()), nullptr);
  EXPECT_EQ(*lookupChild<int64_t>("ac", t.children()), (St{{2, F(2)}}));
}

TEST(StoryDraw, Picture) {
  Tree t = D({{"b", {{150, D({{"c", {{150, F(2)}}}})}}}, {"a", {{200, F(7)}, {100, V()}}}});
  // Children are drawn in name order, although "b" is listed first above, and versions stay newest
  // first, each with its tree as a single branch below it.
  EXPECT_EQ(renderLabelledTree(drawStoryTree(t, showsIntPayload)), "DIR\n"
                                                                   "|\n"
                                                                   "+- \"a\"\n"
                                                                   "|  |\n"
                                                                   "|  +- @200\n"
                                                                   "|  |  |\n"
                                                                   "|  |  `- File 7\n"
                                                                   "|  |\n"
                                                                   "|  `- @100\n"
                                                                   "|     |\n"
                                                                   "|     `- Void\n"
                                                                   "|\n"
                                                                   "`- \"b\"\n"
                                                                   "   |\n"
                                                                   "   `- @150\n"
                                                                   "      |\n"
                                                                   "      `- DIR\n"
                                                                   "         |\n"
                                                                   "         `- \"c\"\n"
                                                                   "            |\n"
                                                                   "            `- @150\n"
                                                                   "               |\n"
                                                                   "               `- File 2\n");
}

TEST(StoryDraw, SmallPictures) {
  auto pic = [](const Tree &t) { return renderLabelledTree(drawStoryTree(t, showsIntPayload)); };
  EXPECT_EQ(pic(D()), "DIR\n");
  EXPECT_EQ(pic(V()), "Void\n");
  EXPECT_EQ(pic(F(5)), "File 5\n");
  EXPECT_EQ(pic(F(-1)), "File (-1)\n");
  // A child without versions is a bare leaf, and two versions at one time keep their stored order.
  // In names a tab is escaped and bytes outside ASCII are shown in decimal: 0xC3 is 195 and 0xA9
  // is 169. A negative time has no parentheses, unlike a negative payload.
  EXPECT_EQ(pic(D({{"e", {}}, {"f", {{8, F(2)}, {8, V()}}}, {"t\t\xC3\xA9", {{-5, V()}}}})),
            "DIR\n"
            "|\n"
            "+- \"e\"\n"
            "|\n"
            "+- \"f\"\n"
            "|  |\n"
            "|  +- @8\n"
            "|  |  |\n"
            "|  |  `- File 2\n"
            "|  |\n"
            "|  `- @8\n"
            "|     |\n"
            "|     `- Void\n"
            "|\n"
            "`- \"t\\t\\195\\169\"\n"
            "   |\n"
            "   `- @-5\n"
            "      |\n"
            "      `- Void\n");
}

TEST(StoryMap, KeepsTheShape) {
  Tree t = D({{"a", {{3, F(1)}, {2, V()}, {1, D()}}}, {"b", {{1, D({{"c", {{1, F(4)}}}})}}}});
  // The function may change the payload type: 1 becomes "10" and 4 becomes "40", while times,
  // voids and directories stay.
  auto named = mapStoryTree([](int64_t x) { return std::to_string(x * 10); }, t);
  using S = StoryTree<std::string>;
  using SS = Story<S>;
  S::Map inner{{PathKey("c"), SS{{1, S::File("40")}}}};
  S::Map want{{PathKey("a"), SS{{3, S::File("10")}, {2, S::Void()}, {1, S::Dir()}}},
              {PathKey("b"), SS{{1, S::Dir(inner)}}}};
  EXPECT_EQ(named, S::Dir(want));
  // Filling replaces file payloads only, so the void at 2 does not turn into a file.
  EXPECT_EQ(fillStoryTree(int64_t{7}, t),
            D({{"a", {{3, F(7)}, {2, V()}, {1, D()}}}, {"b", {{1, D({{"c", {{1, F(7)}}}})}}}}));
  EXPECT_EQ(mapStoryTree([](int64_t x) { return x; }, V()), V());
  // Stories can hold plain values as well as trees, and an empty one stays empty.
  EXPECT_EQ(mapStory([](int x) { return x + 1; }, Story<int>{}), Story<int>{});
  EXPECT_EQ(fillStory('x', Story<int>{{2, 1}, {1, 0}}), (Story<char>{{2, 'x'}, {1, 'x'}}));
}

// Void sorts before files and files before directories. Directories compare entry by entry, first
// by name, then by story, and the first difference decides: {0, F(0)}, {-3, V()} is less than the
// shorter {0, F(1)} because payload 0 is below 1. A proper prefix is smaller. Name bytes compare
// as unsigned, which puts "\x80" last.
TEST(StoryOrder, ComparesStructurally) {
  // Each tree is less than the next.
  std::vector<Tree> ascending = {
      V(),
      F(-1),
      F(100),
      D(),
      D({{"a", {}}}),
      D({{"a", {{-1, F(0)}}}}),
      D({{"a", {{0, F(0)}}}}),
      D({{"a", {{0, F(0)}, {-3, V()}}}}),
      D({{"a", {{0, F(1)}}}}),
      D({{"a", {{0, F(1)}}}, {"b", {}}}),
      // Nested directories: the walk goes on after an inner map ends.
      D({{"a", {{0, D({{"b", {{1, F(0)}}}})}}}}),
      D({{"a", {{0, D({{"b", {{1, F(0)}}}})}, {-1, V()}}}}),
      D({{"a", {{0, D({{"b", {{1, F(1)}}}})}}}}),
      D({{"a", {{0, D({{"b", {{1, F(1)}}}})}}}, {"b", {}}}),
      D({{"a", {{0, D({{"b", {{1, F(1)}}}, {"c", {}}})}}}}),
      D({{"x", {}}, {"z", {}}}),
      D({{"y", {}}}),
      D({{"\x80", {}}}),
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    Tree copy = ascending[i];
    EXPECT_EQ(copy, ascending[i]) << i;
    EXPECT_EQ(showStoryTree(copy, showsIntPayload), showStoryTree(ascending[i], showsIntPayload))
        << i;
    // All pairs are compared, not just neighbours, in both directions, so a comparison that is
    // right locally but not transitive fails too. A new tree must be inserted at its sorted place
    // and differ from the others.
    for (size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
      EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
      EXPECT_EQ((ascending[i] <=> ascending[j]) > 0, i > j) << i << " " << j;
    }
  }
  EXPECT_LT((St{{5, F(1)}}), (St{{5, F(1)}, {3, F(2)}}));
  // The time is compared before the payload, so -1 with 9 is less than 0 with 0.
  EXPECT_LT((St{{-1, F(9)}}), (St{{0, F(0)}}));
  EXPECT_EQ(std::min(F(1), F(1)), F(1));
}

} // namespace
} // namespace gvm
