// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/KnowledgeFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

const Priority kDef = Priority::defaultPriority();
Priority P(int64_t n) { return Priority::numbered(n); }

std::string prios(const FileData &fd) {
  std::string out;
  showsPriorityMultiset(out, fd._fd_priorities);
  return out;
}
std::vector<std::pair<Text, Bytes>> seen(const FileData &fd) {
  std::vector<std::pair<Text, Bytes>> out;
  for (const auto &s : fd._fd_seen)
    out.emplace_back(s.sid.str(), s.path.str());
  return out;
}
using Seen = std::vector<std::pair<Text, Bytes>>;

std::optional<FidIndex> fileAt(const KnownData &kd, const Text &storage, TimeStamp t,
                               std::string_view path) {
  auto it = kd._kd_contents.find(storage);
  if (it == kd._kd_contents.end())
    return std::nullopt;
  return storyLookupFile(t, path, it->second);
}

TEST(KnowledgeFold, SightingsAndTheirPriorities) {
  Folding f;
  FidIndex a = f.index(content(10)), b = f.index(content(20));
  f.learnAll({FileSeen{100, content(10), "s", "d/x"}, FileSeen{101, content(10), "s", "d/x"}});
  EXPECT_EQ(seen(f.file(10)), (Seen{{"s", "d/x"}}));
  EXPECT_EQ(prios(f.file(10)), "fromList [(DefaultPriority,2)]");
  // B recorded at A's path: A keeps its sighting and occurrences.
  f.learn(FileSeen{200, content(20), "s", "d/x"});
  EXPECT_EQ(seen(f.file(10)), (Seen{{"s", "d/x"}}));
  EXPECT_EQ(prios(f.file(10)), "fromList [(DefaultPriority,2)]");
  EXPECT_EQ(seen(f.file(20)), (Seen{{"s", "d/x"}}));
  EXPECT_EQ(fileAt(f.kd(), "s", 150, "d/x"), a);
  EXPECT_EQ(fileAt(f.kd(), "s", 200, "d/x"), b);
  // The same content at two paths, one spelt with doubled separators.
  f.learn(FileSeen{300, content(10), "t", "/m//y"});
  EXPECT_EQ(seen(f.file(10)), (Seen{{"s", "d/x"}, {"t", "/m//y"}}));
  EXPECT_EQ(fileAt(f.kd(), "t", 300, "/m/y"), a);
  // Sightings share one copy of the storage id.
  f.learn(FileSeen{301, content(30), "s", "d/z"});
  EXPECT_TRUE(f.file(10)._fd_seen.begin()->sid.sharesWith(f.file(30)._fd_seen.begin()->sid));
}

TEST(KnowledgeFold, PathPriorityOfASighting) {
  Folding f;
  f.learnAll({PathAttr{1, "s", "a", {requirePath(P(5))}},
              PathAttr{2, "s", "a/b/c/d", {requirePath(P(7))}},
              FileSeen{3, content(1), "s", "a/b/c"}, FileSeen{4, content(2), "s", "a/b/c/d/e"},
              FileSeen{5, content(3), "other", "a/b/c"}, FileSeen{6, content(4), "s", "b"}});
  EXPECT_EQ(prios(f.file(1)), "fromList [(Priority 5,1)]");
  EXPECT_EQ(prios(f.file(2)), "fromList [(Priority 7,1)]");
  EXPECT_EQ(prios(f.file(3)), "fromList [(DefaultPriority,1)]");
  EXPECT_EQ(prios(f.file(4)), "fromList [(DefaultPriority,1)]");
}

TEST(KnowledgeFold, Misses) {
  // No tree for the storage: nothing changes.
  Folding none;
  none.learn(FileMiss{1, "s", "a"});
  EXPECT_TRUE(none.kd()._kd_contents.empty());

  Folding f;
  f.learnAll({FileSeen{10, content(1), "s", "a/b"}, FileSeen{10, content(2), "s", "d/e"},
              FileSeen{10, content(3), "s", "x"}});
  // A path never seen: Void recorded, no file changes.
  f.learn(FileMiss{20, "s", "nowhere/deep"});
  auto it = f.kd()._kd_contents.find("s");
  std::vector<Text> nowhere{"nowhere", "deep"};
  const ContentTree *n = storyLookupPath(20, std::span<const Text>(nowhere), it->second);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->isVoid());
  // Another spelling of the path: the tree entry is Void, the sighting stays.
  f.learn(FileMiss{21, "s", "a//b"});
  EXPECT_EQ(fileAt(f.kd(), "s", 21, "a/b"), std::nullopt);
  EXPECT_EQ(seen(f.file(1)), (Seen{{"s", "a/b"}}));
  // A directory: it becomes Void, no sighting is removed.
  f.learn(FileMiss{22, "s", "d"});
  EXPECT_EQ(fileAt(f.kd(), "s", 22, "d/e"), std::nullopt);
  EXPECT_EQ(seen(f.file(2)), (Seen{{"s", "d/e"}}));
  // The exact path: the sighting goes, the occurrence stays.
  f.learn(FileMiss{23, "s", "x"});
  EXPECT_EQ(seen(f.file(3)), Seen{});
  EXPECT_EQ(prios(f.file(3)), "fromList [(DefaultPriority,1)]");
  EXPECT_EQ(fileAt(f.kd(), "s", 22, "x"), f.index(content(3)));
  // Seen at two paths, missed at both, then seen at a third.
  f.learnAll({FileSeen{30, content(4), "s", "p"}, FileSeen{30, content(4), "s", "q"},
              FileMiss{31, "s", "p"}, FileMiss{31, "s", "q"}});
  EXPECT_EQ(seen(f.file(4)), Seen{});
  f.learn(FileSeen{32, content(4), "s", "r"});
  EXPECT_EQ(seen(f.file(4)), (Seen{{"s", "r"}}));
}

// A (content 1) seen at 5 and B (content 2) at 10 at one path, then a miss:
// the sighting removed is that of the content whose version the Void takes
// the place of (at the newest time on the path when the miss is older).
TEST(KnowledgeFold, MissesRemoveTheSightingOfTheContentTheyReplace) {
  struct Case {
    const char *name;
    std::vector<Fact> before;
    TimeStamp miss;
    Seen a, b;
  };
  const std::vector<Fact> ab{FileSeen{5, content(1), "s", "d/x"},
                             FileSeen{10, content(2), "s", "d/x"}};
  // The directory d is replaced by a file at 20, then made again at 30.
  const std::vector<Fact> abRemade{
      FileSeen{5, content(1), "s", "d/x"}, FileSeen{10, content(2), "s", "d/x"},
      FileSeen{20, content(3), "s", "d"}, FileSeen{30, content(1), "s", "d/x"}};
  const Seen there{{"s", "d/x"}};
  const Case cases[] = {
      {"after both", ab, 12, there, {}},
      {"at the newest", ab, 10, there, {}},
      {"between them", ab, 7, there, {}},
      {"before both", ab, 3, there, {}},
      {"older than a directory made again", abRemade, 25, {}, there},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Folding f;
    f.learnAll(c.before);
    f.learn(FileMiss{c.miss, "s", "d/x"});
    EXPECT_EQ(seen(f.file(1)), c.a);
    EXPECT_EQ(seen(f.file(2)), c.b);
    EXPECT_EQ(fileAt(f.kd(), "s", latestStoryTime, "d/x"), std::nullopt);
  }
}

TEST(KnowledgeFold, FileAttributes) {
  Folding f;
  f.learnAll({FileSeen{1, content(1), "s", "a"},
              FileAttr{2, content(1), {tagFile("x"), tagFile("y")}},
              FileAttr{3, content(1), {tagFile("z")}}, FileAttr{4, content(2), {tagFile("lost")}}});
  EXPECT_EQ(f.file(1)._fd_attrs, (FileAttrs{tagFile("z"), tagFile("x"), tagFile("y")}));
  EXPECT_EQ(f.kd()._kd_files.find(f.index(content(2))), nullptr);
  // The file set counts the attributed content all the same.
  EXPECT_EQ(fs_files(*f.k).size(), 2u);
  EXPECT_EQ(fs_size(*f.k), 3);
  // An identity the registry does not know.
  for (Fact unknown :
       {Fact{FileAttr{5, content(99), {}}}, Fact{FileSeen{5, content(99), "s", "q"}}}) {
    try {
      f.k->learnFact(f.fids, unknown);
      FAIL();
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), "Nothing: Unknown FileId " + showFileId(content(99)));
    }
  }
}

TEST(KnowledgeFold, PathPrioritiesMoveOccurrences) {
  Folding f;
  f.learnAll({FileSeen{1, content(1), "s", "a/b/x"}, FileSeen{1, content(2), "s", "a/b/y"},
              FileSeen{1, content(3), "s", "a/c"}, FileSeen{1, content(4), "s", "top"},
              FileSeen{1, content(1), "s", "z/x"}});
  // Only Tag / Property: nothing at all, not even a trie.
  f.learn(PathAttr{2, "s", "a", {tagPath("t")}});
  EXPECT_TRUE(f.kd()._kd_priorities.empty());
  // The first Require counts.
  f.learn(PathAttr{3, "s", "a/b", {tagPath("t"), requirePath(P(4)), requirePath(P(9))}});
  EXPECT_EQ(prios(f.file(1)), "fromList [(DefaultPriority,1),(Priority 4,1)]");
  EXPECT_EQ(prios(f.file(2)), "fromList [(Priority 4,1)]");
  EXPECT_EQ(prios(f.file(3)), "fromList [(DefaultPriority,1)]");
  // A priority on "a" moves the files under a/b from 4 and discards a/b's node.
  f.learn(PathAttr{4, "s", "a", {requirePath(P(6))}});
  EXPECT_EQ(prios(f.file(1)), "fromList [(DefaultPriority,1),(Priority 6,1)]");
  EXPECT_EQ(prios(f.file(2)), "fromList [(Priority 6,1)]");
  EXPECT_EQ(prios(f.file(3)), "fromList [(Priority 6,1)]");
  const PriorityTrie &trie = f.kd()._kd_priorities.at("s");
  EXPECT_TRUE(trie._pn_children.at("a")._pn_children.empty());
  f.learn(FileSeen{5, content(5), "s", "a/b/new"});
  EXPECT_EQ(prios(f.file(5)), "fromList [(Priority 6,1)]");
  // A path outside the latest view changes only the trie.
  f.learn(PathAttr{6, "s", "nothing/here", {requirePath(P(2))}});
  EXPECT_EQ(prios(f.file(4)), "fromList [(DefaultPriority,1)]");
  EXPECT_EQ(lookupPathValue(false, std::string_view("nothing/here"), f.kd()._kd_priorities.at("s")),
            P(2));
  // A missing file does not count.
  f.learn(FileMiss{7, "s", "top"});
  // The empty path: one occurrence per file of the storage, the trie replaced.
  f.learn(PathAttr{8, "s", "", {requirePath(Priority::asManyAsPossible())}});
  EXPECT_EQ(prios(f.file(1)), "fromList [(AsManyAsPossible,2)]");
  EXPECT_EQ(prios(f.file(4)), "fromList [(DefaultPriority,1)]");
  EXPECT_EQ(f.kd()._kd_priorities.at("s"), (PriorityTrie{Priority::asManyAsPossible(), {}}));
  EXPECT_EQ(fileWithPriority(f.file(3)), Priority::asManyAsPossible());
}

TEST(KnowledgeFold, StorageSightingsAndLabels) {
  Folding f;
  f.learnAll({StorageSeen{1, "e1", "s", "/p1"}, StorageSeen{2, "e2", "s", "/p2"},
              StorageSeen{3, "e1", "s", "/p1"}, StorageSeen{4, "e1", "t", "/q"}});
  EXPECT_EQ(f.kd()._kd_storages.at("s"), (StorageSightings{{"e1", "/p1"}, {"e2", "/p2"}}));
  KnownData before = f.kd();
  f.learnAll({LabelStorage{"s", "L"}, LabelEnvironment{"e1", "M"}});
  EXPECT_EQ(f.kd(), before);
  auto paths = storagePathsFrom("e1", f.kd()._kd_storages);
  EXPECT_EQ(paths, (std::map<Text, std::vector<Text>, std::less<>>{{"s", {"/p1"}}, {"t", {"/q"}}}));
  EXPECT_EQ(storagePathsFrom("e9", f.kd()._kd_storages),
            (std::map<Text, std::vector<Text>, std::less<>>{{"s", {}}, {"t", {}}}));
  f.learn(StorageSeen{5, "e1", "s", "/other"});
  EXPECT_EQ(storagePathsFrom("e1", f.kd()._kd_storages).at("s"),
            (std::vector<Text>{"/other", "/p1"}));
}

} // namespace
} // namespace gvm
