// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {
using namespace story_test;

// One change and its outcome: putting node at keys with time ts into before must give after. The
// same row drives both argument orders of the operation.
struct ApplyCase {
  const char *name;
  Tree before;
  Tree node;
  std::vector<std::string> keys;
  TimeStamp ts;
  Tree after;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.name; }

Tree fileA5() { return D({{"a", {{5, F(1)}}}}); }
Tree dirA5() { return D({{"a", {{5, D({{"b", {{5, F(1)}}}})}}}}); }

// Versions are listed newest first. A change below a directory leaves that directory's time alone:
// c arrives at 9 inside a at 5. When the newest version is not a directory, a new one is made
// holding just the new entry. Trace for OlderChangeDeeperTakesThatEntrysTime: 6 is later than a's
// 5 and passes through, then meets b at 8, is raised to 8 and replaces the file there.
std::vector<ApplyCase> applyCases() {
  return {
      {"EmptyKeysGiveTheNode", fileA5(), F(9), {}, -100, F(9)},
      {"PathMadeFromVoid", V(), F(7), K({"a", "b"}), 5, D({{"a", {{5, D({{"b", {{5, F(7)}}}})}}}})},
      {"FileRootIsDropped", F(3), F(7), K({"a"}), 4, D({{"a", {{4, F(7)}}}})},
      {"EqualTimeReplacesFile", fileA5(), F(2), K({"a"}), 5, D({{"a", {{5, F(2)}}}})},
      {"LaterTimeAddsVersion", fileA5(), F(2), K({"a"}), 7, D({{"a", {{7, F(2)}, {5, F(1)}}}})},
      {"RepeatedValueIsRecorded", fileA5(), F(1), K({"a"}), 7, D({{"a", {{7, F(1)}, {5, F(1)}}}})},
      {"VoidShadowsDirectoryAtEqualTime", dirA5(), V(), K({"a"}), 5,
       D({{"a", {{5, V()}, {5, D({{"b", {{5, F(1)}}}})}}}})},
      {"ChangeBelowDirectoryKeepsItsTime", dirA5(), F(2), K({"a", "c"}), 9,
       D({{"a", {{5, D({{"b", {{5, F(1)}}}, {"c", {{9, F(2)}}}})}}}})},
      {"NewDirectoryVersionDoesNotCarryOldChildren",
       D({{"a", {{5, V()}, {3, D({{"b", {{3, F(1)}}}})}}}}), F(2), K({"a", "c"}), 7,
       D({{"a", {{7, D({{"c", {{7, F(2)}}}})}, {5, V()}, {3, D({{"b", {{3, F(1)}}}})}}}})},
      {"LongNameIsFoundAgain", D({{"a name longer than fifteen bytes", {{5, F(1)}}}}), F(2),
       K({"a name longer than fifteen bytes"}), 7,
       D({{"a name longer than fifteen bytes", {{7, F(2)}, {5, F(1)}}}})},
      {"OtherEntriesTimesAreNotCompared", D({{"a", {{9, F(1)}}}}), F(2), K({"b"}), 1,
       D({{"a", {{9, F(1)}}}, {"b", {{1, F(2)}}}})},
      {"EmptyStoryIsLikeAMissingEntry", D({{"a", {}}}), F(2), K({"a", "b"}), 3,
       D({{"a", {{3, D({{"b", {{3, F(2)}}}})}}}})},
      // Out-of-order changes go on as if made at the newest time of the
      // entry they meet, and that time carries down the path.
      {"OlderChangeReplacesAtNewestTime", fileA5(), F(2), K({"a"}), 3, D({{"a", {{5, F(2)}}}})},
      {"OlderChangeDeeperTakesThatEntrysTime",
       D({{"a", {{5, D({{"x", {{5, F(0)}}}, {"b", {{8, F(1)}}}})}}}}), F(2), K({"a", "b"}), 6,
       D({{"a", {{5, D({{"x", {{5, F(0)}}}, {"b", {{8, F(2)}}}})}}}})},
      {"OlderChangeThroughDirectoryCarriesItsTime", dirA5(), F(2), K({"a", "c"}), 4,
       D({{"a", {{5, D({{"b", {{5, F(1)}}}, {"c", {{5, F(2)}}}})}}}})},
      {"OlderChangeAtDirectoryShadowsIt", dirA5(), V(), K({"a"}), 2,
       D({{"a", {{5, V()}, {5, D({{"b", {{5, F(1)}}}})}}}})},
      {"NegativeTimeBeforeZero", D({{"a", {{0, F(1)}}}}), F(2), K({"a"}), -1,
       D({{"a", {{0, F(2)}}}})},
      {"OlderChangeBelowFileMakesDirectoryAtNewestTime", fileA5(), F(2), K({"a", "b"}), 1,
       D({{"a", {{5, D({{"b", {{5, F(2)}}}})}}}})},
  };
}

class StoryApplyTest : public testing::TestWithParam<ApplyCase> {};

TEST_P(StoryApplyTest, GivesTheExpectedTree) {
  const auto &c = GetParam();
  EXPECT_EQ(applyStoryChange(c.before, c.node, c.keys, c.ts), c.after);
  // Same operation with the tree as the last argument; both forms must stay equivalent.
  EXPECT_EQ(applyStoryChangeAt(c.ts, c.keys, c.node, c.before), c.after);
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Story, StoryApplyTest, testing::ValuesIn(applyCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StoryApply, TimesOfAStoryNeverIncreaseTowardsTheOldest) {
  // Changes in scrambled time order on shared paths.
  Tree t;
  // The list goes back in time, repeats 12 and ends below its maximum, so changes meet entries
  // that are older, equal and newer.
  TimeStamp times[] = {10, 3, 12, 12, 1, 20, 15, 7};
  int64_t x = 0;
  for (TimeStamp ts : times) {
    // The three changes work against each other. With 10 first, d becomes a directory at 10; the
    // file at d comes in at 9, is raised to 10 and shadows it; the void at d/g/h then needs a new
    // directory version at 11.
    t = applyStoryChange(std::move(t), F(x++), K({"d", "f"}), ts);
    t = applyStoryChange(std::move(t), F(x++), K({"d"}), ts - 1);
    t = applyStoryChange(std::move(t), V(), K({"d", "g", "h"}), ts + 1);
  }
  // Takes itself as a parameter because a lambda cannot name itself. Two rules are checked: times
  // within a story do not increase from newest to oldest, and nothing inside a directory version
  // is older than that version, whose time is handed down as the floor. Equal times are allowed in
  // both.
  auto check = [](auto &self, const Tree &n, TimeStamp floor) -> void {
    if (!n.isDir())
      return;
    for (const auto &[name, story] : n.children()) {
      TimeStamp prev = latestStoryTime;
      for (const auto &v : story) {
        EXPECT_LE(v.time, prev) << name.str();
        EXPECT_GE(v.time, floor) << name.str();
        prev = v.time;
        self(self, v.value, v.time);
      }
    }
  };
  // The root carries no time of its own, so its entries have no lower limit.
  check(check, t, std::numeric_limits<TimeStamp>::min());
}

TEST(StoryApply, ShorthandsBuildKeysFromThePath) {
  // The call returns a function from tree to tree. The doubled and trailing slashes leave just the
  // keys a and b.
  Tree t = setFileAtPath<int64_t>(5, "a//b/", 7)(Tree());
  EXPECT_EQ(t, D({{"a", {{5, D({{"b", {{5, F(7)}}}})}}}}));
  t = setVoidAtPath<int64_t>(6, "a/b")(std::move(t));
  // The void is recorded in front of the file, not in its place, because 6 is later than 5, while
  // a itself stays at 5.
  EXPECT_EQ(t, D({{"a", {{5, D({{"b", {{6, V()}, {5, F(7)}}}})}}}}));
}

TEST(StoryKeys, SplitsAfterRunsOfSeparators) {
  EXPECT_EQ(storyKeys("dir/sub//file"), K({"dir", "sub", "file"}));
  EXPECT_EQ(storyKeys(""), K({}));
  EXPECT_EQ(storyKeys("/"), K({"/"}));
  EXPECT_EQ(storyKeys("//a/b"), K({"//", "a", "b"}));
  EXPECT_EQ(storyKeys("a//b/"), K({"a", "b"}));
  EXPECT_EQ(storyPathComponents("/a"), K({"/", "a"}));
}

TEST(StoryKeys, OrderIsUnsignedBytewise) {
  // Names are given out of order. The empty name sorts first, a prefix comes before its extension,
  // and 0xC3 counts as larger than any ASCII letter.
  Tree t = D({{"b", {}}, {"\xC3\xA9", {}}, {"ab", {}}, {"a", {}}, {"", {}}});
  std::vector<std::string> names;
  for (const auto &[k, s] : t.children())
    names.push_back(k.str());
  EXPECT_EQ(names, K({"", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(StoryKeys, DirFromListKeepsSeparatorsAndLaterPairWins) {
  // Names are taken as they are, so "a/b" is one entry and not a path. For a repeated name the
  // later story replaces the earlier one whole; their versions are not merged.
  Tree t = storyDirFromList<int64_t>({{"a/b", {{1, F(1)}}}, {"a/b", {{2, F(2)}}}});
  EXPECT_EQ(t, D({{"a/b", {{2, F(2)}}}}));
}

// A path too deep for the readers is refused before anything is built: the
// deepest accepted change still reads back, one component more is a fatal
// stop (also for a damaged log's path of 500,000 components, which would
// otherwise overflow the stack), and a directory at the end counts as one
// level more.
TEST(StoryApply, PathsDeeperThanTheReadersAcceptAreAFatalStop) {
  auto bytesOf = [](const Tree &t) {
    return beEncode(
        [&](BeWriter &w) { putStoryTree(w, t, [](BeWriter &w2, int64_t x) { w2.putInt64(x); }); });
  };
  // Compares encodings, so the decoded tree must also write back to exactly the same bytes.
  auto roundTrips = [&](const Tree &t) {
    std::string bytes = bytesOf(t);
    auto back = runBe(bytes, [](BeReader &r) {
      return getStoryTree(r, [](BeReader &r2) { return r2.getInt64(); });
    });
    return back.has_value() && bytesOf(*back) == bytes;
  };
  struct Case {
    size_t components;
    Tree node;
    bool refused;
  };
  const size_t max = maxStoryDepth;
  // A directory as the new node needs a level for itself, so it is accepted at max - 1 components
  // and refused at max, while a file is accepted at max. A void gets no allowance beyond that of a
  // file.
  for (const auto &[components, node, refused] :
       {Case{max, F(1), false}, Case{max + 1, F(1), true}, Case{max + 1, V(), true},
        Case{max - 1, D(), false}, Case{max, D(), true}, Case{500'000, F(1), true}}) {
    SCOPED_TRACE(components);
    std::vector<std::string> keys(components, "d");
    const std::string message =
        "Path too deep for a story tree: " + std::to_string(components) + " components";
    // Both entry points are run, because each can be called directly and each has to apply the
    // limit with the same message.
    for (bool insert : {false, true}) {
      auto run = [&] {
        return insert ? storyInsertAt(5, std::span<const std::string>(keys), node, D())
                      : applyStoryChange(D(), node, std::span<const std::string>(keys), 5);
      };
      if (!refused) {
        EXPECT_TRUE(roundTrips(run()));
        continue;
      }
      try {
        (void)run();
        // Reached when the call returns normally; without it a change that was wrongly accepted
        // would pass silently.
        ADD_FAILURE() << "not refused";
      } catch (const FatalError &e) {
        EXPECT_EQ(e.message(), message);
      }
    }
  }
}

} // namespace
} // namespace gvm
