// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/PathSplit.hpp"

#include "GVM/Interactive/Paths.hpp"
#include "GVM/PathNode.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using V = std::vector<Text>;

// One path, its components under each rule the callers use: as written (the
// story tree, the path trie, the registry's keys, the actions' rich paths),
// the root as "/" (the backup names), and the shell's (root as "/", no ".").
struct Row {
  std::string_view path;
  V asWritten, rootAsSlash, shell;
};
const Row kRows[] = {
    {"", {}, {}, {}},
    {"/", {"/"}, {"/"}, {"/"}},
    {"///", {"///"}, {"/"}, {"/"}},
    {"//a//b/", {"//", "a", "b"}, {"/", "a", "b"}, {"/", "a", "b"}},
    {"a/./../b", {"a", ".", "..", "b"}, {"a", ".", "..", "b"}, {"a", "..", "b"}},
    {"./", {"."}, {"."}, {}},
    {"/./.x/...", {"/", ".", ".x", "..."}, {"/", ".", ".x", "..."}, {"/", ".x", "..."}},
    {"a\\b/\xC3\xA9", {"a\\b", "\xC3\xA9"}, {"a\\b", "\xC3\xA9"}, {"a\\b", "\xC3\xA9"}},
};

V texts(const std::vector<std::string_view> &v) { return V(v.begin(), v.end()); }

TEST(PathSplit, EachRuleOnTheSamePaths) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(texts(splitPath(r.path)), r.asWritten);
    EXPECT_EQ(splitPathTexts(r.path), r.asWritten);
    EXPECT_EQ(texts(splitPath(r.path, {.rootAsSlash = true})), r.rootAsSlash);
    EXPECT_EQ(splitPathTexts(r.path, {.rootAsSlash = true, .dropDot = true}), r.shell);
  }
}

TEST(PathSplit, CallersKeepTheirRule) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(pathNodeKeys(r.path), r.asWritten);
    EXPECT_EQ(storyKeys(r.path), r.asWritten);
    EXPECT_EQ(pathComponents(r.path), r.shell);
  }
}

TEST(PathSplit, IntoReusesTheVectorAndClearsIt) {
  std::vector<std::string_view> out{"stale"};
  Text path = "/x//y";
  splitPathInto(path, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "/");
  EXPECT_EQ(out[2], "y");
  EXPECT_EQ(out[2].data(), path.data() + 4); // a view into the path, not a copy
  splitPathInto("", out);
  EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace gvm
