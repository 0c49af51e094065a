// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include "GVM/StoryTree/Merged.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {
using namespace story_test;

using FT = FileTree<int64_t>;
using FTC = FileTreeChildren<int64_t>;

// Suffixes expected for versions at 100, 200 and 5 seconds, written as UTC times counted from the
// epoch: 100 is 1 minute 40 seconds, so it ends in 00:01:40, and 200 is 3 minutes 20 seconds.
const char *kT100 = ".1970-01-01T00:01:40";
const char *kT200 = ".1970-01-01T00:03:20";
const char *kT5 = ".1970-01-01T00:00:05";

FTC merged(const Tree &t) { return storyRootChildrenMerged(t); }
// The tildes go after the stamp, one for each time the stamped name was already taken, so
// name("a", kT100, 1) ends in 00:01:40~.
std::string name(std::string base, const char *stamp, int tildes = 0) {
  return base + stamp + std::string(static_cast<size_t>(tildes), '~');
}

TEST(StoryFlatten, CollectsFilesAndMergesDirectoryVersions) {
  St s{{40, F(9)},
       {30, D({{"x", {{30, F(3)}}}})},
       {20, V()},
       {10, D({{"x", {{10, F(1)}}}, {"y", {{10, V()}}}})},
       {5, F(8)}};
  // Files are collected newest first with their times, the void at 20 adds nothing, and the
  // directories at 30 and 10 fold into one.
  auto p = flattenStory(s);
  EXPECT_EQ(p.files, (std::vector<std::pair<TimeStamp, int64_t>>{{40, 9}, {5, 8}}));
  ASSERT_TRUE(p.dir);
  ASSERT_EQ(p.dir->children.size(), 2u);
  // The newer directory version's history comes first.
  EXPECT_EQ(p.dir->children.at("x").files,
            (std::vector<std::pair<TimeStamp, int64_t>>{{30, 3}, {10, 1}}));
  // No version of "x" is a directory, so its dir is unset, which differs from a directory without
  // children.
  EXPECT_FALSE(p.dir->children.at("x").dir);
  // "y" was only ever void, yet it keeps an entry with no files.
  EXPECT_TRUE(p.dir->children.at("y").files.empty());
  EXPECT_FALSE(flattenStory(St{{1, F(1)}, {0, V()}}).dir);
}

// The bare name goes to a directory if the story has one, even when a file comes before it at the
// same time, and otherwise to the newest file content. Other contents get the stamp of their own
// time. Only neighbouring equal contents collapse, so 1, 2, 1 gives three entries. A name counts
// as taken even if its own story holds nothing but void versions: in the tilde case that child is
// missing from the result but still forces the "~".
TEST(StoryMerged, NamesOlderContents) {
  struct Case {
    const char *what;
    Tree tree;
    FTC want;
  } cases[] = {
      {"void and file roots", V(), {}},
      {"file root", F(1), {}},
      {"empty dir", D(), {}},
      {"older content gets a stamped name",
       D({{"a.jpg", {{300, F(1)}, {200, F(1)}, {100, F(2)}}}}),
       {{"a.jpg", FT::File(1)}, {name("a.jpg", kT100), FT::File(2)}}},
      {"one content once",
       D({{"a", {{300, F(1)}, {200, F(1)}, {100, F(1)}}}}),
       {{"a", FT::File(1)}}},
      {"deleted file still listed", D({{"a", {{30, V()}, {10, F(7)}}}}), {{"a", FT::File(7)}}},
      {"only void versions are missing", D({{"a", {{30, V()}}}}), {}},
      {"A then B then A",
       D({{"a", {{300, F(1)}, {200, F(2)}, {100, F(1)}}}}),
       {{"a", FT::File(1)}, {name("a", kT200), FT::File(2)}, {name("a", kT100), FT::File(1)}}},
      {"file then directory",
       D({{"a", {{200, D({{"b", {{200, F(2)}}}})}, {100, F(1)}}}}),
       {{"a", FT::Dir({{"b", FT::File(2)}})}, {name("a", kT100), FT::File(1)}}},
      {"shadowed directory version counts",
       D({{"a", {{5, F(2)}, {5, D({{"m", {{5, F(3)}}}})}}}}),
       {{"a", FT::Dir({{"m", FT::File(3)}})}, {name("a", kT5), FT::File(2)}}},
      {"two lives of a directory",
       D({{"d",
           {{30, D({{"x", {{30, F(3)}}}})},
            {20, V()},
            {10, D({{"x", {{10, F(1)}}}, {"y", {{10, F(2)}}}})}}}}),
       {{"d", FT::Dir({{"x", FT::File(3)},
                       {name("x", ".1970-01-01T00:00:10"), FT::File(1)},
                       {"y", FT::File(2)}})}}},
      {"empty directories stay",
       D({{"d", {{10, D({{"z", {{10, V()}}}})}}}, {"e", {{10, D()}}}}),
       {{"d", FT::Dir()}, {"e", FT::Dir()}}},
      {"a taken name gets a tilde",
       D({{"a", {{200, F(1)}, {100, F(2)}}}, {name("a", kT100), {{50, V()}}}}),
       {{"a", FT::File(1)}, {name("a", kT100, 1), FT::File(2)}}},
      {"generated names sort among the others",
       D({{"a", {{200, F(1)}, {100, F(2)}}}, {"a-b", {{1, F(3)}}}, {"b", {{1, F(4)}}}}),
       {{"a", FT::File(1)},
        {"a-b", FT::File(3)},
        {name("a", kT100), FT::File(2)},
        {"b", FT::File(4)}}},
      {"a byte that is no UTF-8 stays in the generated names",
       D({{fromOsBytes("f\xFF"), {{200, F(1)}, {100, F(2)}}}}),
       {{fromOsBytes("f\xFF"), FT::File(1)}, {name(fromOsBytes("f\xFF"), kT100), FT::File(2)}}},
      {"a name held as raw bytes that make UTF-8 is generated as the disk names it",
       D({{fromCodePoints(U"\xDCC3\xDCA9"), {{200, F(1)}, {100, F(2)}}}}),
       {{fromCodePoints(U"\xDCC3\xDCA9"), FT::File(1)}, {name("\xC3\xA9", kT100), FT::File(2)}}},
      // Two distinct contents at one time would get one generated name;
      // the second takes the next free one instead of replacing the first.
      {"coinciding generated names both stay",
       D({{"a", {{300, F(1)}, {100, F(2)}, {100, F(3)}}}}),
       {{"a", FT::File(1)}, {name("a", kT100), FT::File(2)}, {name("a", kT100, 1), FT::File(3)}}},
  };
  // Each case is checked as a list of children and as a whole tree. The tree form is a directory
  // even for a void or file root, where it is simply empty.
  for (const auto &c : cases) {
    EXPECT_EQ(merged(c.tree), c.want) << c.what;
    EXPECT_EQ(storyTreeMerged(c.tree), FT::Dir(c.want)) << c.what;
  }
}

TEST(StoryMerged, PayloadEqualityDecidesWhatCollapses) {
  Tree t = D({{"a", {{300, F(11)}, {200, F(12)}}}});
  // 11 / 10 and 12 / 10 are both 1, so the two versions form one run, which takes the bare name
  // and shows payload 12 from time 200.
  auto sameTens = [](int64_t x, int64_t y) { return x / 10 == y / 10; };
  // The run collapses to its oldest member.
  EXPECT_EQ(storyRootChildrenMerged(t, sameTens), (FTC{{"a", FT::File(12)}}));
  // Under the default equality 11 and 12 differ, so "a" is joined by a stamped entry for time 200.
  EXPECT_EQ(merged(t).size(), 2u);
}

TEST(StoryMerged, SpecDispatchesToTheView) {
  Tree t = D({{"a", {{30, V()}, {10, F(7)}}}});
  EXPECT_EQ(storyTreeAtSpec(TimeSpec::At(20), t), storyTreeAt(20, t));
  // The void at 30 is the newest version, so "a" is gone from the latest view, while at 20 the
  // file from time 10 still shows.
  EXPECT_EQ(storyTreeAtSpec(TimeSpec::At(latestStoryTime), t), FT::Dir());
  EXPECT_EQ(storyTreeAtSpec(TimeSpec::Merged(), t), storyTreeMerged(t));
}

} // namespace
} // namespace gvm
