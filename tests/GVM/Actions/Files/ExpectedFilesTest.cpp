// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include "GVM/Knowledge/KnowledgeFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using test::content;
using test::Folding;

TEST(FilesExpected, StorageRootsLaterRootWins) {
  std::vector<RichPath> roots = {{"s1", "/mnt/a", "x", "/mnt/a/x"},
                                 {"s0", "/z", "", "/z"},
                                 {"s1", "/media/a", "", "/media/a"}};
  auto m = storageRootMapOf(storageRootPairs(roots));
  EXPECT_EQ(m, (StorageRootMap{{"s0", "/z"}, {"s1", "/media/a"}}));
  EXPECT_TRUE(storageRootMapOf(storageRootPairs({})).empty());
}

TEST(FilesExpected, MarkingAndUnseenInKeyOrder) {
  ExpectedFiles m;
  for (const char *p : {"b", "a/x", "a-c", "a/b/c", "a/b"})
    m[{"s1", p}] = ExpectedFile{content(1), false};
  m[{"s0", "z"}] = ExpectedFile{content(2), false};
  const ExpectedFiles before = m;

  markSeen(m, {"s1", "nothing"});
  EXPECT_EQ(m, before);
  EXPECT_EQ(
      unseenSidPaths(m),
      (std::vector<SidPath>{
          {"s0", "z"}, {"s1", "a-c"}, {"s1", "a/b"}, {"s1", "a/b/c"}, {"s1", "a/x"}, {"s1", "b"}}));
  markSeen(m, {"s1", "a/b"});
  markSeen(m, {"s1", "a/b"});
  EXPECT_EQ(m.at({"s1", "a/b"}), (ExpectedFile{content(1), true}));
  EXPECT_EQ(m.size(), before.size());
  ASSERT_NE(lookupSidPath(m, {"s0", "z"}), nullptr);
  EXPECT_EQ(*lookupSidPath(m, {"s0", "z"}), content(2));
  EXPECT_EQ(lookupSidPath(m, {"s0", "y"}), nullptr);

  std::vector<Text> below;
  forEachExpectedBelow(m, "s1", "a",
                       [&](const SidPath &k, ExpectedFile &) { below.push_back(k.second); });
  EXPECT_EQ(below, (std::vector<Text>{"a/b", "a/b/c", "a/x"}));
  below.clear();
  forEachExpectedBelow(m, "s1", "", [&](const SidPath &k, ExpectedFile &v) {
    below.push_back(k.second);
    v.met = true;
  });
  EXPECT_EQ(below.size(), 5u);
  EXPECT_EQ(unseenSidPaths(m), (std::vector<SidPath>{{"s0", "z"}}));
}

TEST(FilesExpected, UnknownStorageStop) {
  auto messageOf = [](const StorageRootMap &roots) {
    try {
      storageRootOrAbort(roots, "X");
    } catch (const FatalError &e) {
      EXPECT_NE(std::string(e.where().file_name()).find("src/GVM/Actions/Files"),
                std::string::npos);
      return e.message();
    }
    return std::string("no stop");
  };
  EXPECT_EQ(messageOf({}), "Aborted: unable to find storage X within fromList []");
  EXPECT_EQ(messageOf({{"s1", "r"}}),
            "Aborted: unable to find storage X within fromList [(\"s1\",\"r\")]");
  StorageRootMap one{{"s1", "/r"}};
  EXPECT_EQ(storageRootOrAbort(one, "s1"), "/r");
}

FileSeen seen(TimeStamp t, int64_t n, Text sid, Text path) {
  return FileSeen{t, content(n), std::move(sid), std::move(path)};
}

TEST(FilesExpected, BuiltFromTheNewestTrees) {
  Folding f;
  f.learnAll({seen(1, 1, "s1", "photos/a.jpg"), seen(1, 2, "s1", "photos/2019/b.jpg"),
              seen(1, 3, "s1", "photos-old/c"), seen(1, 4, "s1", "top"),
              seen(1, 5, "s2", "photos/d"), seen(1, 6, "s1", "photos/gone"),
              FileMiss{2, "s1", "photos/gone"}});
  auto e = [](int64_t n) { return ExpectedFile{content(n), false}; };
  struct Case {
    const char *name;
    std::vector<SidPath> roots;
    ExpectedFiles want;
  } cases[] = {
      {"directory",
       {{"s1", "photos"}},
       {{{"s1", "photos/2019/b.jpg"}, e(2)}, {{"s1", "photos/a.jpg"}, e(1)}}},
      {"trailing separator",
       {{"s1", "photos/"}},
       {{{"s1", "photos/2019/b.jpg"}, e(2)}, {{"s1", "photos/a.jpg"}, e(1)}}},
      {"a single file", {{"s1", "photos/a.jpg"}}, {{{"s1", "photos/a.jpg"}, e(1)}}},
      {"storage root", {{"s2", ""}}, {{{"s2", "photos/d"}, e(5)}}},
      {"unknown storage", {{"s9", ""}}, {}},
      {"unknown directory", {{"s1", "videos"}}, {}},
      {"missing file", {{"s1", "photos/gone"}}, {}},
      {"below a file", {{"s1", "top/x"}}, {}},
      {"two roots",
       {{"s1", "top"}, {"s2", "photos"}},
       {{{"s1", "top"}, e(4)}, {{"s2", "photos/d"}, e(5)}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(expectedFilesUnder(c.roots, f.fids, *f.k), c.want) << c.name;
}

} // namespace
} // namespace gvm
