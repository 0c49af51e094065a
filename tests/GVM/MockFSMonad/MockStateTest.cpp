// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/Overlay.hpp"
#include "GVM/MockFSMonad/VirtualFS.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace gvm {
namespace {

using Paths = std::vector<Text>;

TEST(MemFSTest, WritesDeletionsAndDirectoriesStayApart) {
  // A fresh state has no files, the clock at 0 and the root as its one recorded directory.
  MemFS m = emptyMemFS();
  EXPECT_EQ(m.mockListFiles(), Paths{});
  EXPECT_EQ(m.mockListDirs(), Paths{"/"});
  EXPECT_EQ(m.mockNow(), 0);

  m.mockWriteFile("/x/y", "one");
  // A second write replaces the content, and the path is still listed once.
  m.mockWriteFile("/x/y", "two");
  EXPECT_EQ(m.mockLookupFile("/x/y"), "two");
  EXPECT_EQ(m.mockListFiles(), Paths{"/x/y"});
  EXPECT_EQ(m.mockListDirs(), Paths{"/"}) << "a write records no directory";

  m.mockDeleteFile("/x/y");
  EXPECT_EQ(m.mockLookupFile("/x/y"), std::nullopt);
  EXPECT_EQ(m.mockListFiles(), Paths{});
  EXPECT_TRUE(m.mockIsDeleted("/x/y"));

  // Written again: found and listed, and still marked.
  m.mockWriteFile("/x/y", "three");
  EXPECT_EQ(m.mockLookupFile("/x/y"), "three");
  EXPECT_TRUE(m.mockIsDeleted("/x/y"));

  // Deleting a path that was never written still marks it, and the listing does not change.
  m.mockDeleteFile("/never");
  EXPECT_TRUE(m.mockIsDeleted("/never"));
  EXPECT_EQ(m.mockListFiles(), Paths{"/x/y"});

  // Only the exact path is recorded; /a and /a/b are not added, and making the root again does not
  // list it twice.
  m.mockMakeDir("/a/b/c");
  m.mockMakeDir("/");
  EXPECT_EQ(m.mockListDirs(), (Paths{"/", "/a/b/c"})) << "no ancestor, no duplicate";
  EXPECT_EQ(m.mockNow(), 0) << "nothing but the clock's own replace moves it";
}

TEST(MemFSTest, PathsAreTextsInCodeOrder) {
  MemFS m = emptyMemFS();
  // Each file holds its own path as content, so a lookup shows which entry it found.
  for (const char *p : {"/a0", "/a/b", "/a", "/B", "/a/"})
    m.mockWriteFile(p, p);
  // Order goes by character code: "B" before "a", and "/" just before "0", which puts /a/b ahead
  // of /a0.
  EXPECT_EQ(m.mockListFiles(), (Paths{"/B", "/a", "/a/", "/a/b", "/a0"}));
  EXPECT_EQ(m.mockLookupFile("/a/"), "/a/");
  EXPECT_EQ(m.mockLookupFile("/a/."), std::nullopt);
}

TEST(MemFSTest, CopiesAreIndependent) {
  MemFS older = emptyMemFS();
  older.mockWriteFile("/f", "a");
  MemFS newer = older;
  newer.mockSetNow(10);
  // The append extends the copy's own content: newer reads "ab" while older keeps "a".
  newer.mockAppendFile("/f", "b");
  newer.mockAppendFile("/g", "c");
  EXPECT_EQ(older.mockNow(), 0);
  EXPECT_EQ(older.mockLookupFile("/f"), "a");
  EXPECT_EQ(older.mockLookupFile("/g"), std::nullopt);
  EXPECT_EQ(newer.mockNow(), 10);
  EXPECT_EQ(newer.mockLookupFile("/f"), "ab");
  // Asks for 5 bytes from offset 1 of "ab"; the read is cut at the end of the content and gives
  // "b".
  EXPECT_EQ(newer.mockReadAt("/f", 1, 5), "b");
}

// The hashed index against an ordered map, through inserts, rewrites and
// deletions that grow the table and shift probe runs back.
TEST(MemFSTest, FileIndexAgreesWithAnOrderedMap) {
  std::mt19937 rng(5);
  MockFileTable table;
  std::map<Text, Bytes> want;
  for (int step = 0; step < 20000; ++step) {
    // 700 names over 20000 steps make each path come up many times, so it is rewritten, erased and
    // inserted again.
    Text path = "/p" + std::to_string(rng() % 700);
    switch (rng() % 3) {
    case 0:
      // Asking for a path that is absent creates it with empty content, as the map's operator[]
      // does.
      table.at(path).append("x");
      want[path] += "x";
      break;
    case 1:
      table.assign(path, MockContent(Bytes(path)));
      want[path] = path;
      break;
    default:
      // The path is often absent here, and erasing it must then change nothing.
      table.erase(path);
      want.erase(path);
    }
    // Replaces the table by a moved copy now and then, so that the later steps run on a copied
    // table.
    if (step % 997 == 0) {
      MockFileTable copy = table;
      table = std::move(copy);
    }
  }
  // Has to stop the test on a mismatch: the loop below advances the table's iterator once per map
  // entry and would run past the end of a shorter table.
  ASSERT_EQ(table.size(), want.size());
  auto it = table.ordered().begin();
  for (const auto &[path, content] : want) {
    EXPECT_EQ(it->first, path);
    ++it;
  }
  // Goes through every possible name, so that erased paths are shown to be gone as well.
  for (int k = 0; k < 700; ++k) {
    Text path = "/p" + std::to_string(k);
    const MockContent *c = table.find(path);
    auto w = want.find(path);
    ASSERT_EQ(c != nullptr, w != want.end()) << path;
    if (c) {
      EXPECT_EQ(c->bytes(), w->second) << path;
    }
  }
}

TEST(MemFSTest, LongContentsReadBackAcrossTheirBlocks) {
  MockContent c(Bytes(10, 'a'));
  Bytes want(10, 'a');
  for (int k = 0; k < 40; ++k) {
    // Piece lengths run from 5000 to 5039, so their ends do not fall at regular offsets; with the
    // first 10 bytes the content reaches 200790.
    Bytes piece(5000 + k, static_cast<char>('b' + k % 20));
    c.append(piece);
    want += piece;
  }
  // Taken before the last append, which must not show in the copy.
  MockContent copy = c;
  c.append("end");
  EXPECT_EQ(c.size(), static_cast<int64_t>(want.size()) + 3);
  EXPECT_EQ(copy.bytes(), want);
  want += "end";
  EXPECT_EQ(c.bytes(), want);
  // The offsets lie on both sides of 65536 and far into the content; from 150000 fewer than 70000
  // bytes are left, so that slice is cut at the end, as substr does.
  for (int64_t off : {int64_t{0}, int64_t{9}, int64_t{65535}, int64_t{65536}, int64_t{150000}})
    EXPECT_EQ(c.slice(off, 70000), want.substr(static_cast<size_t>(off), 70000)) << off;
  // Reading at the very end or from a negative offset gives an empty result, not an error.
  EXPECT_EQ(c.slice(static_cast<int64_t>(want.size()), 5), "");
  EXPECT_EQ(c.slice(-1, 5), "");
}

TEST(VirtualFSTest, LookupTakesTheRootSlashAndDigitsOnly) {
  VirtualFS v("/some/dir", 100);
  struct Case {
    const char *path;
    std::optional<Bytes> content;
  };
  // The digits are read as a number, so 007 finds "File 7" and a long run of leading zeros is
  // harmless. 0 and 101 are outside 1 to 100, and numbers too large for 64 bits must not wrap
  // round into that range.
  const Case cases[] = {
      {"/some/dir/1", "File 1"},
      {"/some/dir/100", "File 100"},
      {"/some/dir/007", "File 7"},
      {"/some/dir/0", std::nullopt},
      {"/some/dir/101", std::nullopt},
      {"/some/dir", std::nullopt},
      {"/some/dir/", std::nullopt},
      {"/some/dir//1", std::nullopt},
      {"/some/dir/1/", std::nullopt},
      {"/some/dir/1/2", std::nullopt},
      {"/some/dir/-1", std::nullopt},
      {"/some/dir/+1", std::nullopt},
      {"/some/dir/ 1", std::nullopt},
      {"/some/dir/x", std::nullopt},
      {"/some/dir2/1", std::nullopt},
      {"/some/other/1", std::nullopt},
      {"some/dir/1", std::nullopt},
      {"/some/dir/0000000000000000000000001", "File 1"},
      {"/some/dir/1000000000000000000000000", std::nullopt},
      {"/some/dir/99999999999999999999999999", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(v.mockLookupFile(c.path), c.content) << c.path;
    // The size is present exactly when the content is, and equals its length.
    EXPECT_EQ(v.mockFileSize(c.path),
              c.content ? std::optional<int64_t>(c.content->size()) : std::nullopt)
        << c.path;
    EXPECT_FALSE(v.mockIsDeleted(c.path));
  }
}

TEST(VirtualFSTest, ListsInNumericOrderAndKeepsItsDirectoriesWhenEmpty) {
  VirtualFS v("/some/dir", 10);
  // The tree by itself lists by number, 9 before 10; the overlay tests below expect text order for
  // the same files.
  Paths files = v.mockListFiles();
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(files.front(), "/some/dir/1");
  EXPECT_EQ(files[8], "/some/dir/9");
  EXPECT_EQ(files.back(), "/some/dir/10");
  EXPECT_EQ(v.mockListDirs(), (Paths{"/", "/some", "/some/dir"}));

  // A count of zero or less gives no files, but the root and its ancestors are still directories.
  for (int64_t n : {0, -3}) {
    VirtualFS none("/some/dir", n);
    EXPECT_EQ(none.mockListFiles(), Paths{});
    EXPECT_EQ(none.mockLookupFile("/some/dir/1"), std::nullopt);
    EXPECT_EQ(none.mockListDirs(), (Paths{"/", "/some", "/some/dir"}));
  }
  // A relative root has no "/" among its directories, and in the next case the doubled separator
  // at the front is kept while the one in the middle is joined.
  EXPECT_EQ(VirtualFS("a/b", 1).mockListDirs(), (Paths{"a", "a/b"}));
  EXPECT_EQ(VirtualFS("//x//y", 1).mockListDirs(), (Paths{"//", "//x", "//x/y"}));
}

TEST(VirtualFSTest, RootThatIsEmptyOrEndsWithSlashIsRefused) {
  // The refusal comes from the constructor, so no tree with such a root can exist.
  for (const char *root : {"", "/", "/some/dir/"})
    EXPECT_THROW(VirtualFS(root, 3), FatalError) << root;
}

TEST(VirtualFSTest, NumbersInTextOrder) {
  // The counts lie around changes in the number of digits; for 12 the order is 1, 10, 11, 12, 2
  // and on to 9.
  for (int64_t n : {0, 1, 9, 10, 12, 100, 1234}) {
    std::vector<Text> got;
    forEachNumberInTextOrder(n, [&](int64_t i) { got.push_back(std::to_string(i)); });
    std::vector<Text> want;
    for (int64_t i = 1; i <= n; ++i)
      want.push_back(std::to_string(i));
    // Sorting the numbers as texts gives the reference that the direct enumeration must match.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << n;
  }
}

Overlay someDir(int64_t n) { return Overlay(emptyMemFS(), VirtualFS("/some/dir", n)); }

TEST(OverlayTest, ListsBothLayersInTextOrderEachOnce) {
  Overlay o = someDir(10);
  EXPECT_EQ(o.mockListFiles(),
            (Paths{"/some/dir/1", "/some/dir/10", "/some/dir/2", "/some/dir/3", "/some/dir/4",
                   "/some/dir/5", "/some/dir/6", "/some/dir/7", "/some/dir/8", "/some/dir/9"}));
  EXPECT_EQ(o.mockListDirs(), (Paths{"/", "/some", "/some/dir"}));

  o.mockWriteFile("/some/new.txt", "n");
  o.mockWriteFile("/some/dir/.gvm-id", "id");
  Paths files = o.mockListFiles();
  EXPECT_EQ(files.front(), "/some/dir/.gvm-id") << "a full stop sorts before the digits";
  EXPECT_EQ(files.back(), "/some/new.txt");
  // Ten generated files and the two written ones.
  EXPECT_EQ(files.size(), 12u);
}

TEST(OverlayTest, WritesGoToTheTopAndOlderCopiesKeepTheirView) {
  Overlay older = someDir(10);
  // Copied before the write, so that older shows whether a change to one overlay reaches the
  // other.
  Overlay o = older;
  o.mockWriteFile("/some/dir/3", "new");
  o.mockSetNow(10);
  EXPECT_EQ(o.mockLookupFile("/some/dir/3"), "new");
  Paths files = o.mockListFiles();
  // Both layers now hold the path, and the listing must name it only once.
  EXPECT_EQ(std::count(files.begin(), files.end(), "/some/dir/3"), 1);
  EXPECT_EQ(o.mockNow(), 10);
  EXPECT_EQ(older.mockLookupFile("/some/dir/3"), "File 3");
  EXPECT_EQ(older.mockNow(), 0);
  EXPECT_EQ(&o.bottom(), &older.bottom()) << "the bottom is shared, never copied";
}

TEST(OverlayTest, DeletionHidesTheBottomFileFromListingsOnly) {
  Overlay o = someDir(10);
  o.mockDeleteFile("/some/dir/3");
  Paths files = o.mockListFiles();
  EXPECT_EQ(std::count(files.begin(), files.end(), "/some/dir/3"), 0);
  // The other nine generated files stay listed.
  EXPECT_EQ(files.size(), 9u);
  EXPECT_TRUE(o.mockIsDeleted("/some/dir/3"));
  // The lookup does not ask the marks: the bottom's file still reads.
  EXPECT_EQ(o.mockLookupFile("/some/dir/3"), "File 3");

  // Written again: the top's file is listed, the mark stays.
  o.mockWriteFile("/some/dir/3", "back");
  files = o.mockListFiles();
  EXPECT_EQ(std::count(files.begin(), files.end(), "/some/dir/3"), 1);
  EXPECT_TRUE(o.mockIsDeleted("/some/dir/3"));
}

TEST(OverlayTest, AppendToABottomFileCopiesItUp) {
  Overlay o = someDir(10);
  o.mockAppendFile("/some/dir/3", "x");
  EXPECT_EQ(o.mockLookupFile("/some/dir/3"), "File 3x");
  // The upper layer holds the whole content, not just the appended "x", while the lower file stays
  // as it was.
  EXPECT_EQ(o.top().mockLookupFile("/some/dir/3"), "File 3x");
  EXPECT_EQ(o.bottom().mockLookupFile("/some/dir/3"), "File 3");
  // Offset 5 of "File 3x" is the "3"; the request for 10 bytes is cut to the 2 that are left.
  EXPECT_EQ(o.mockReadAt("/some/dir/3", 5, 10), "3x");
}

TEST(OverlayTest, TwoTreesNestUnderAMemFS) {
  // The lower layer is itself an overlay of two trees, the second rooted inside the first.
  Overlay o(emptyMemFS(),
            ReadOnlyOverlay(VirtualFS("/some/dir", 10), VirtualFS("/some/dir/subdir", 10)));
  Paths files = o.mockListFiles();
  ASSERT_EQ(files.size(), 20u);
  // In text order 9 is the last of the numbers, and "subdir" follows because letters sort after
  // digits.
  EXPECT_EQ(files[9], "/some/dir/9");
  EXPECT_EQ(files[10], "/some/dir/subdir/1");
  // The two trees share their ancestors, and each directory is listed once.
  EXPECT_EQ(o.mockListDirs(), (Paths{"/", "/some", "/some/dir", "/some/dir/subdir"}));
  EXPECT_EQ(o.mockLookupFile("/some/dir/subdir/3"), "File 3");
}

} // namespace
} // namespace gvm
