// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/SidPath.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Containment needs the same sid and compares whole path components: "a" holds "a/b" but not "ab".
// Empty components drop out, so "photos/" equals "photos" and "" holds every path of its sid,
// while "." counts as an ordinary name.
TEST(FilesSidPath, Containment) {
  struct Case {
    SidPath outer, inner;
    bool contains;
  } cases[] = {
      {{"s1", "a"}, {"s2", "a/b"}, false},
      {{"s1", "a"}, {"s1", "a/b"}, true},
      {{"s1", "a/b"}, {"s1", "a"}, false},
      {{"s1", "a"}, {"s1", "ab"}, false},
      {{"s1", ""}, {"s1", "x/y"}, true},
      {{"s1", "."}, {"s1", "x"}, false},
      {{"s1", "a"}, {"s1", "a"}, true},
      {{"s1", "photos/"}, {"s1", "photos"}, true},
      {{"s1", "photos"}, {"s1", "photos/"}, true},
      {{"s1", "photos"}, {"s1", "photos-old/x"}, false},
      {{"s1", "a//b"}, {"s1", "a/b/c"}, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sidPathContains(c.outer, c.inner), c.contains)
        << c.outer.first << ":" << c.outer.second << " " << c.inner.first << ":" << c.inner.second;
}

// Only sid and rel show up in the expected results; rp("s1", "a") also fills in "/r/s1" and
// "/r/s1/a".
RichPath rp(Text sid, Text rel) { return RichPath{sid, "/r/" + sid, rel, "/r/" + sid + "/" + rel}; }

// A root equal to or below another is dropped, whatever the input order. Plain byte order would
// put "a-c" before "a/b", as '-' (0x2D) is less than '/' (0x2F).
TEST(FilesSidPath, RootsSortedAndDeNested) {
  struct Case {
    std::vector<RichPath> roots;
    std::vector<SidPath> want;
  } cases[] = {
      {{}, {}},
      {{rp("s1", "a/b"), rp("s1", "a")}, {{"s1", "a"}}},
      {{rp("s1", "a"), rp("s1", "a/b")}, {{"s1", "a"}}},
      {{rp("s1", "b"), rp("s1", "a"), rp("s0", "z")}, {{"s0", "z"}, {"s1", "a"}, {"s1", "b"}}},
      {{rp("s1", "x"), rp("s1", "x")}, {{"s1", "x"}}},
      // By components: a/b comes right after a, before a-c.
      {{rp("s1", "a-c"), rp("s1", "a/b"), rp("s1", "")}, {{"s1", ""}}},
      {{rp("s1", "a-c"), rp("s1", "a/b")}, {{"s1", "a/b"}, {"s1", "a-c"}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rootSidPaths(c.roots), c.want) << showSidPaths(c.want);
}

TEST(FilesSidPath, PrintedForms) {
  EXPECT_EQ(showSidPaths({}), "[]");
  EXPECT_EQ(showSidPaths({{"s1", "photos"}}), "[(\"s1\",\"photos\")]");
  // The second argument is appended after the closing parenthesis.
  EXPECT_EQ(showSidPath({"s", "a\"b\\c"}, "!"), "(\"s\",\"a\\\"b\\\\c\")!");
  // The UTF-8 pair decodes to U+00E9, printed in decimal as \233; the \& keeps the following digit
  // from reading as \2331. The input literal is split because \xa9 would otherwise take in the 1.
  EXPECT_EQ(showSidPath({"\t", "\xc3\xa9"
                               "1"}),
            "(\"\\t\",\"\\233\\&1\")");
  EXPECT_EQ(showSidPath({"", ""}), "(\"\",\"\")");
}

} // namespace
} // namespace gvm
