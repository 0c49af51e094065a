// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {
using namespace story_test;

using FT = FileTree<int64_t>;
using FTC = FileTreeChildren<int64_t>;

TEST(StoryViews, ValueOfAStoryAtATime) {
  St s{{10, F(7)}, {5, V()}, {2, F(3)}};
  Tree f7 = F(7), v = V(), f3 = F(3);
  std::vector<std::pair<TimeStamp, const Tree *>> table = {
      {1, nullptr}, {2, &f3},  {4, &f3},  {5, &v},
      {9, &v},      {10, &f7}, {11, &f7}, {latestStoryTime, &f7}};
  for (auto [t, want] : table) {
    const Tree *got = storyAt(t, s);
    ASSERT_EQ(got == nullptr, want == nullptr) << t;
    if (got) {
      EXPECT_EQ(*got, *want) << t;
    }
  }
  EXPECT_EQ(storyAt(latestStoryTime, St{}), nullptr);
  // Of two versions at one time the newer wins; the older is never a value.
  St same{{8, F(2)}, {8, D()}};
  EXPECT_EQ(*storyAt(8, same), F(2));
  EXPECT_EQ(*storyAt(100, same), F(2));
}

// a: deleted at 30, a file from 10; d: a directory whose only file goes at
// 30; e: a directory holding only such a directory; n: exists from 40.
Tree fixture() {
  return D({
      {"a", {{30, V()}, {10, F(1)}}},
      {"d", {{5, D({{"x", {{30, V()}, {5, F(2)}}}})}}},
      {"e", {{5, D({{"sub", {{5, D({{"y", {{30, V()}, {5, F(3)}}}})}}}})}}},
      {"n", {{40, F(4)}}},
      {"\xC3\xA9t\xC3\xA9", {{5, F(5)}}},
  });
}

TEST(StoryViews, ListingAtTimes) {
  Tree t = fixture();
  FTC at20 = {
      {"a", FT::File(1)},
      {"d", FT::Dir({{"x", FT::File(2)}})},
      {"e", FT::Dir({{"sub", FT::Dir({{"y", FT::File(3)}})}})},
      {"\xC3\xA9t\xC3\xA9", FT::File(5)},
  };
  EXPECT_EQ(storyChildrenAt(20, t), at20);
  FTC at5 = at20;
  at5.erase("a");
  EXPECT_EQ(storyChildrenAt(5, t), at5);
  EXPECT_EQ(storyChildrenAt(4, t), FTC{});
  // At 30 the deleted file and both emptied directories are gone.
  EXPECT_EQ(storyChildrenAt(30, t), (FTC{{"\xC3\xA9t\xC3\xA9", FT::File(5)}}));
  EXPECT_EQ(storyChildrenAt(latestStoryTime, t),
            (FTC{{"n", FT::File(4)}, {"\xC3\xA9t\xC3\xA9", FT::File(5)}}));
  EXPECT_EQ(storyTreeAt(latestStoryTime, t), FT::Dir(storyChildrenAt(latestStoryTime, t)));
}

TEST(StoryViews, NonDirectoryRootGivesEmptyListing) {
  for (const Tree &root : {V(), F(1)}) {
    EXPECT_EQ(storyChildrenAt(latestStoryTime, root), FTC{});
    EXPECT_EQ(storyTreeAt(0, root), FT::Dir());
  }
  EXPECT_EQ(storyTreeAt(0, D()), FT::Dir());
}

TEST(StoryViews, LookupPath) {
  Tree t = fixture();
  auto look = [&](TimeStamp at, std::vector<Text> path) {
    return storyLookupPath(at, std::span<const Text>(path), t);
  };
  EXPECT_EQ(look(0, {}), &t);
  Tree v = V();
  EXPECT_EQ(*storyLookupPath(0, {}, v), V());
  EXPECT_EQ(*look(20, {"a"}), F(1));
  EXPECT_EQ(*look(30, {"a"}), V());   // deleted: present Void
  EXPECT_EQ(look(9, {"a"}), nullptr); // not there yet
  EXPECT_EQ(look(35, {"n"}), nullptr);
  EXPECT_EQ(*look(20, {"d", "x"}), F(2));
  EXPECT_EQ(look(20, {"a", "x"}), nullptr); // through a file
  EXPECT_EQ(look(20, {"d/"}), nullptr);     // separators are part of the key
  EXPECT_EQ(look(20, {"zz"}), nullptr);
  EXPECT_EQ(*look(20, {"\xC3\xA9t\xC3\xA9"}), F(5));
}

TEST(StoryViews, LookupFile) {
  Tree t = fixture();
  EXPECT_EQ(storyLookupFile(20, "d/x", t), 2);
  EXPECT_EQ(storyLookupFile(20, "d//x/", t), 2);
  EXPECT_EQ(storyLookupFile(20, "/d/x", t), std::nullopt);
  EXPECT_EQ(storyLookupFile(30, "a", t), std::nullopt); // Void
  EXPECT_EQ(storyLookupFile(20, "d", t), std::nullopt); // a directory
  EXPECT_EQ(storyLookupFile(20, "", t), std::nullopt);
  EXPECT_EQ(storyLookupFile(20, "", F(9)), 9);
}

} // namespace
} // namespace gvm
