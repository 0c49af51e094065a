// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/StoryTreeTests.hpp"

#include "GVM/StoryTree/BeCodec.hpp"
#include "GVM/StoryTree/Views.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gvm {
namespace {

// Checks the fixtures and the benchmark that the StoryTree tests rest on, by pinning hand-computed
// values. Identity and path builders come first, then trees built from them are viewed at chosen
// times through storyChildrenAt and storyLookupFile. The benchmark part compares the computed
// encoded length with the bytes the encoder really writes.
TEST(StoryTreeFixtures, NumberedIdentitiesAndPaths) {
  // The number is the file size and also the start of the 20 digest bytes, lowest byte first: 256
  // gives 00 01 and then 18 zeros. The explicit lengths keep the literals from ending at their
  // first zero byte.
  EXPECT_EQ(numberedFileId(256), (FileId{256, std::string("\x00\x01", 2) + std::string(18, '\0')}));
  EXPECT_EQ(numberedFileId(65536),
            (FileId{65536, std::string("\x00\x00\x01", 3) + std::string(17, '\0')}));
  EXPECT_EQ(numberedFileIds(0).size(), 0u);
  for (auto [t, path] : {std::pair{1, "1/1"}, {10, "1/10"}, {42, "4/42"}, {100, "1/100"}, {0, "0/0"}})
    EXPECT_EQ(leadingDigitPath(t), path);
  // The directories are the growing decimal prefixes of the number, so 123 lies at 1/12/123.
  for (auto [i, path] : {std::pair{7, "7"}, {42, "4/42"}, {123, "1/12/123"},
                         {1000000, "1/10/100/1000/10000/100000/1000000"}})
    EXPECT_EQ(prefixChainPath(i), path);
  EXPECT_TRUE(buildTestStoryTree({}).isVoid());
}

TEST(StoryTreeFixtures, TheHundredFileTreeGrowsOneFileATime) {
  const auto &tree = testStoryTree100();
  const auto at9 = storyChildrenAt(9, tree);
  EXPECT_EQ(at9.size(), 9u);
  EXPECT_EQ(countViewFiles(at9), 9);
  // File 10 arrives at time 10, so a lookup at time 9 must find nothing at its path.
  EXPECT_FALSE(storyLookupFile(9, "1/10", tree));
  EXPECT_EQ(storyLookupFile(10, "1/10", tree), numberedFileId(10));
  EXPECT_EQ(storyLookupFile(10, "1/1", tree), numberedFileId(1));
  EXPECT_EQ(countViewFiles(storyChildrenAt(100, tree)), 100);
  EXPECT_TRUE(testStoryTreeChange());
  EXPECT_TRUE(testMergedStoryTree());
}

TEST(StoryTreeFixtures, OverlayTree) {
  const auto tree = buildOverlayTree(100);
  const auto at15 = storyChildrenAt(15, tree);
  // Paths go by the last digit, so later files replace earlier ones. At time 15, files 11 to 15
  // cover 1 to 5 while 6 to 10 are still visible, which leaves ten.
  EXPECT_EQ(countViewFiles(at15), 10);
  EXPECT_EQ(storyLookupFile(15, "5/5", tree), numberedFileId(15));
  EXPECT_EQ(storyLookupFile(15, "6/6", tree), numberedFileId(6));
  EXPECT_EQ(storyLookupFile(15, "0/0", tree), numberedFileId(10));
  EXPECT_TRUE(checkOverlayTree(0));
  EXPECT_TRUE(checkOverlayTree(100));
}

TEST(StoryTreeBench, TheEncodedLengthIsTheEncodersAndIsPrinted) {
  // Large enough that the count drains its buffer on the way.
  for (int64_t n : {0, 1, 100, 3000}) {
    const auto tree = buildBenchStoryTree(n);
    std::string whole;
    BeWriter w(whole);
    putStoryTree(w, tree, [](BeWriter &x, const FileId &f) { putFileId(x, f); });
    EXPECT_EQ(encodedStoryTreeLength(tree), static_cast<int64_t>(whole.size())) << n;
  }
  const auto tree = buildBenchStoryTree(100);
  EXPECT_EQ(storyLookupFile(9, "1", tree), numberedFileId(1));
  EXPECT_EQ(storyLookupFile(99, "1/10", tree), numberedFileId(10));
  EXPECT_EQ(storyLookupFile(100, "1/10/100", tree), numberedFileId(100));

  struct Case {
    int64_t n;
    std::string description, printed;
  };
  // An empty printed text means that the exact length is not pinned and only the prefix is
  // checked.
  for (const Case &c : {Case{0, "Generating StoryTree with 0 files", " computing length 1"},
                        Case{1, "Generating StoryTree with 1 files", " computing length 59"},
                        Case{10000, "Generating StoryTree with 10,000 files", ""}}) {
    const gvm::Test t = benchStoryTree(c.n);
    EXPECT_EQ(t.description, c.description);
    std::string err;
    EXPECT_TRUE(t.action([&](std::string_view s) { err += s; }));
    if (!c.printed.empty()) {
      EXPECT_EQ(err, c.printed);
    }
    EXPECT_TRUE(err.starts_with(" computing length ")) << err;
  }
}

} // namespace
} // namespace gvm
