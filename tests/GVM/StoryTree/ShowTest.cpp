// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoryTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {
using namespace story_test;

// Compares the printed form of story trees, single stories and lists with exact strings. The
// helper appends to an empty string at the given precedence, so one table can cover both the bare
// and the nested form of a tree. Void prints alike at 0 and 11, while File 7 is bare at 10 and
// gains parentheses at 11.
std::string show(const Tree &t, int prec = 0) {
  std::string out;
  showStoryTree(out, prec, t, showsIntPayload);
  return out;
}

TEST(StoryShow, PrintedForms) {
  // Directory entries print in key order, whatever order they were given in, but versions keep
  // their story order. In names, bytes above 127 become decimal escapes; \200\&1 keeps the digit 1
  // apart from the escape for byte 0xC8.
  struct {
    Tree tree;
    int prec;
    const char *want;
  } cases[] = {
      {V(), 0, "Void"},
      {V(), 11, "Void"},
      {F(7), 0, "File 7"},
      {F(7), 10, "File 7"},
      {F(7), 11, "(File 7)"},
      {F(-1), 0, "File (-1)"},
      {D(), 0, "Dir (fromList [])"},
      {D(), 11, "(Dir (fromList []))"},
      {D({{"a", {{100, F(7)}, {50, V()}}}}), 0,
       "Dir (fromList [(\"a\",[(100,File 7),(50,Void)])])"},
      {D({{"b", {{5, D({{"c", {{5, F(1)}}}})}}}}), 0,
       "Dir (fromList [(\"b\",[(5,Dir (fromList [(\"c\",[(5,File 1)])]))])])"},
      {D({{"b", {}}, {"a", {{-5, F(-2)}}}}), 0,
       "Dir (fromList [(\"a\",[(-5,File (-2))]),(\"b\",[])])"},
      {D({{"q\"\\\t\xC3\xA9", {}}}), 0, "Dir (fromList [(\"q\\\"\\\\\\t\\195\\169\",[])])"},
      {D({{"\xC8"
           "1",
           {}},
          {"", {}}}),
       0, "Dir (fromList [(\"\",[]),(\"\\200\\&1\",[])])"},
      {D({{"\x0EH", {}}}), 0, "Dir (fromList [(\"\\SO\\&H\",[])])"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(show(c.tree, c.prec), c.want);
}

TEST(StoryShow, StoriesAndLists) {
  std::string out;
  showStory(out, St{}, [](std::string &, int, const Tree &) {});
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(showStoryTreeList<int64_t>({}, showsIntPayload), "[]");
  EXPECT_EQ(showStoryTreeList<int64_t>({V(), F(1)}, showsIntPayload), "[Void,File 1]");
  Story<int64_t> ints{{2, -1}, {1, 0}};
  EXPECT_EQ(showStoryList<int64_t>({ints, {}}, showsIntPayload), "[[(2,-1),(1,0)],[]]");
}

} // namespace
} // namespace gvm
