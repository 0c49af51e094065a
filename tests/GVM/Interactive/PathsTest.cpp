// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Paths.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Checks path handling as text, with literal inputs and expected results: first joining a
// directory with a typed path, then splitting into components and back, then resolving against the
// directory held in an InteractionStatus. The last test covers the local join, which keeps ".."
// where joinDir folds it away.
TEST(ShellPaths, JoinDirTable) {
  struct Row {
    const char *base, *path, *joined;
  };
  const Row rows[] = {
      {"/a/b", "..", "/a"},
      {"/", "..", "/"},
      {"a/b", "..", "a"},
      {"/a/b", "../..", "/"},
      {"/a/b", "../../../c", "/c"},
      {"/a", "b/./c/", "/a/b/c"},
      {"/a", "b//c", "/a/b/c"},
      {"/a/b", "/x/../y", "/y"},
      {"/a/b", "/..", "/"},
      {"/a", "", "/a"},
      {"/", ".", "/"},
      {"", "", ""},
      // Beyond the table: an absolute path replaces the base, a leading
      // ".." of a relative list stays, two of them cancel out.
      {"/a/b", "/x", "/x"},
      {"/a/b/c", "../../d", "/a/d"},
      {"", "../x", "../x"},
      {"..", "..", ""},
      {"/a", "...", "/a/..."},
      {"/a", ".hidden", "/a/.hidden"},
  };
  // All rows fail at the same source line, so the message carries the two inputs.
  for (const Row &r : rows)
    EXPECT_EQ(joinDir(r.base, r.path), r.joined) << r.base << " + " << r.path;
}

TEST(ShellPaths, ComponentsAndJoin) {
  // The leading slashes collapse into one "/" component that marks the path absolute; empty parts
  // and "." vanish.
  EXPECT_EQ(pathComponents("//a//./b/"), (std::vector<Text>{"/", "a", "b"}));
  EXPECT_EQ(pathComponents(""), std::vector<Text>{});
  EXPECT_EQ(joinComponents({"/", "a", "b"}), "/a/b");
  EXPECT_EQ(joinComponents({"a", "b"}), "a/b");
  EXPECT_EQ(joinComponents({"/"}), "/");
  // A "/" in the middle starts the path over, so the "a" before it is lost.
  EXPECT_EQ(joinComponents({"/", "a", "/", "x"}), "/x");
  EXPECT_EQ(dropLeadingSlashes("//a/b"), "a/b");
  EXPECT_EQ(dropLeadingSlashes("/"), "");
  EXPECT_EQ(dropLeadingSlashes("a/"), "a/");
  EXPECT_EQ(markDirectoryName(std::vector<int>{}, "f"), "f");
  EXPECT_EQ(markDirectoryName(std::vector<int>{1}, "d"), "d/");
  // The value beside the components passes through unchanged.
  EXPECT_EQ(joinLeafPath({"a", "b"}, 7), (std::pair<Text, int>{"a/b", 7}));
}

TEST(ShellPaths, ResolveAgainstTheContextDirectory) {
  InteractionStatus s;
  // Directories are keyed by context, so switching _is_context alone selects another one.
  s._is_directories[Local{}] = "/home/u";
  s._is_context = InStorage{"S"};
  // A storage entered for the first time is at its root.
  EXPECT_EQ(resolveShellPath(s, "a/b"), "a/b");
  // Results carry no leading slash, which makes the root the empty text.
  EXPECT_EQ(resolveShellPath(s, "/"), "");
  EXPECT_EQ(resolveShellPath(s, ".."), "");
  s._is_directories[InStorage{"S"}] = "/a";
  EXPECT_EQ(resolveShellPath(s, "."), "a");
  EXPECT_EQ(resolveShellPath(s, ".."), "");
  EXPECT_EQ(resolveShellPath(s, "b"), "a/b");
  // Locally the same join runs on the local directory.
  s._is_context = Local{};
  // "/home/u" joined with "x" gives "/home/u/x", then the leading slash goes.
  EXPECT_EQ(resolveShellPath(s, "x"), "home/u/x");
}

TEST(ShellPaths, LocalJoin) {
  EXPECT_EQ(joinLocalPath("/home/u", "a"), "/home/u/a");
  EXPECT_EQ(joinLocalPath("/", "a"), "/a");
  EXPECT_EQ(joinLocalPath("/home/u", "/abs"), "/abs");
  // ".." stays because, if u is a symbolic link, "/home/u/.." need not be "/home".
  EXPECT_EQ(joinLocalPath("/home/u", "../v"), "/home/u/../v");
}

} // namespace
} // namespace gvm
