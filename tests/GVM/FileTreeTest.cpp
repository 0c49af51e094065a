// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FileTree.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using Tree = FileTree<int>;
using Leaves = std::vector<std::pair<TreePath, int>>;

// The order of the children in the list carries no meaning; the walks return them sorted by name.
Tree dir(std::initializer_list<std::pair<const Bytes, Tree>> children) {
  return Tree::Dir(FileTreeChildren<int>(children));
}
Tree file(int p) { return Tree::File(p); }

// b: File 2; a: Dir {c: File 1}.
Tree small() { return dir({{"b", file(2)}, {"a", dir({{"c", file(1)}})}}); }

TEST(FileTree, EmptyAndRootFile) {
  EXPECT_TRUE(treeFiles(emptyFileTree<int>()).empty());
  EXPECT_TRUE(treeLeaves(emptyFileTree<int>()).empty());
  EXPECT_TRUE(treeDirNames(emptyFileTree<int>()).empty());
  // A File at the root is a leaf of its own, reached by the empty path, and it adds no directory
  // name.
  EXPECT_EQ(treeFiles(file(7)), std::vector<int>{7});
  EXPECT_EQ(treeLeaves(file(7)), (Leaves{{{}, 7}}));
  EXPECT_TRUE(treeDirNames(file(7)).empty());
}

TEST(FileTree, WalksGoDepthFirstInByteOrder) {
  Tree t = small();
  EXPECT_EQ(treeFiles(t), (std::vector<int>{1, 2}));
  // Walking the root's children directly must give the same files as walking the tree.
  EXPECT_EQ(treeFiles(*t.dir()), (std::vector<int>{1, 2}));
  EXPECT_EQ(treeLeaves(t), (Leaves{{{"a", "c"}, 1}, {{"b"}, 2}}));

  // Listed in reverse of the expected order. B is 42, a is 61 and the last name starts with C3, so
  // capitals come first and bytes must compare as unsigned for C3 to come last.
  Tree names = dir({{"\xC3\xA9", file(4)}, {"ab", file(3)}, {"a", file(2)}, {"B", file(1)}});
  EXPECT_EQ(treeFiles(names), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(treeLeaves(names)[3].first, TreePath{"\xC3\xA9"});
}

TEST(FileTree, EmptyDirectoriesContributeOnlyTheirNames) {
  Tree t = dir({{"d", dir({{"e", dir({})}})}, {"f", file(1)}, {"g", dir({})}});
  EXPECT_EQ(treeFiles(t), std::vector<int>{1});
  EXPECT_EQ(treeLeaves(t), (Leaves{{{"f"}, 1}}));
  // Only directories directly under the root are named: e lies inside d and f is a File, so both
  // are left out.
  EXPECT_EQ(treeDirNames(t), (std::vector<Text>{"d", "g"}));
}

TEST(FileTree, LookupTreePathTakesComponentsLiterally) {
  // The empty name, the dot and a name with a slash are ordinary keys here; nothing is split or
  // normalised.
  Tree t = dir({{"", file(1)}, {".", file(2)}, {"x", file(3)}, {"a", small()}, {"s/t", file(4)}});
  struct Case {
    std::vector<Text> path;
    const Tree *expected;
  };
  // The expected values are addresses inside t, so the lookup must return the node itself and not
  // an equal copy, and t must not change while the table is in use.
  const Tree &a = t.dir()->at("a");
  std::vector<Case> cases = {
      {{}, &t},
      {{""}, &t.dir()->at("")},
      {{"."}, &t.dir()->at(".")},
      {{"a"}, &a},
      {{"a", "a", "c"}, &a.dir()->at("a").dir()->at("c")},
      {{"x", "y"}, nullptr}, // a File has no children
      {{"a", "z"}, nullptr},
      {{".."}, nullptr},
      {{"s/t"}, &t.dir()->at("s/t")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(lookupTreePath<int>(c.path, t), c.expected);
  }
  Tree leaf = file(9);
  EXPECT_EQ(lookupTreePath<int>(TreePath{}, leaf), &leaf);
}

TEST(FileTree, LookupFileTreePathSplitsTheText) {
  // Repeated and trailing slashes after a name are dropped, so "a//b" and "a/b/" both reach File
  // 5. Leading slashes form a component of their own: "/r" looks in the child "/" and "//r" in the
  // child "//". "/a/b" fails because "/" has no child a, and "a/d" because it ends at a directory.
  Tree t = dir({{"a", dir({{"b", file(5)}, {"d", dir({})}})},
                {"/", dir({{"r", file(6)}})},
                {"//", dir({{"r", file(7)}})}});
  struct Case {
    const char *path;
    std::optional<int> expected;
  };
  std::vector<Case> cases = {
      {"a/b", 5},         {"a/b/", 5}, {"a//b", 5}, {"a/d", std::nullopt},  {"a", std::nullopt},
      {"", std::nullopt}, {"/r", 6},   {"//r", 7},  {"/a/b", std::nullopt}, {"a/b/c", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lookupFileTreePath(c.path, t), c.expected);
  }
  // An empty text is the empty path, which gives a value only when the root is a File.
  EXPECT_EQ(lookupFileTreePath("", file(3)), 3);
}

TEST(FileTree, TreeLeavesAt) {
  Tree t = small();
  // Leaf paths are relative to the node that was looked up: c is listed without its parent a, and
  // a File has the empty path.
  EXPECT_EQ(treeLeavesAt<int>(TreePath{"a"}, t), (Leaves{{{"c"}, 1}}));
  EXPECT_EQ(treeLeavesAt<int>(TreePath{"b"}, t), (Leaves{{{}, 2}}));
  EXPECT_TRUE(treeLeavesAt<int>(TreePath{"q"}, t).empty());
  EXPECT_EQ(treeLeavesAt<int>(TreePath{}, t), treeLeaves(t));
}

TEST(FileTree, NamesShowAsTheDisksNameOfTheirBytes) {
  const Text ff = fromOsBytes("\xFF");
  struct Case {
    const char *what;
    Text name;
    Text shown;
  };
  // The NUL row passes its length, 3, since a plain C string would end after the a. In the last
  // two rows the name holds surrogate code points: the pair standing for C3 and A9 shows as the
  // character those bytes encode, and D800 shows as its three bytes ED A0 80.
  std::vector<Case> cases = {
      {"ASCII", "abc", "abc"},
      {"NUL", Text("a\0b", 3), Text("a\0b", 3)},
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"U+FFFD itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"a byte that is no UTF-8", "f" + ff, "f" + ff},
      {"two such bytes", fromOsBytes("\xC3\xFF"), fromOsBytes("\xC3\xFF")},
      // Held in another form of the same bytes: shown as the disk names them.
      {"raw bytes that make UTF-8", fromCodePoints(U"\xDCC3\xDCA9"), "\xC3\xA9"},
      {"a surrogate of no byte", fromCodePoints(U"x\xD800"), fromOsBytes("x\xED\xA0\x80")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeTreeName(c.name), c.shown);
    // Whatever form is shown, it must turn back into the same bytes, or the name would denote
    // another file on disk.
    EXPECT_EQ(toOsBytes(decodeTreeName(c.name)), toOsBytes(c.name));
  }
  // The walks must carry such a name through at both levels, in the leaf's path and in the
  // directory list.
  Tree t = dir({{"f" + ff, dir({{"g" + ff, file(1)}})}});
  EXPECT_EQ(treeLeaves(t), (Leaves{{{"f" + ff, "g" + ff}, 1}}));
  EXPECT_EQ(treeDirNames(t), std::vector<Text>{"f" + ff});
}

} // namespace
} // namespace gvm
