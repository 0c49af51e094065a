// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of many file records: file sets as stored (in order or not),
// counts that promise more than the input holds, and a known data large
// enough for the file array to be one big block.
#include "GVM/Knowledge/FileSet.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

std::string leSet(std::initializer_list<int64_t> xs, int64_t size, int64_t count) {
  std::string s = le64(count);
  for (int64_t x : xs)
    s += le64(x);
  return s + le64(size);
}
std::string beSet(std::initializer_list<int64_t> xs, int64_t size, int64_t count) {
  std::string s = be64(count);
  for (int64_t x : xs)
    s += be64(x);
  return s + be64(size);
}

TEST(KnowledgeFileReaders, FileSetsInAnyOrder) {
  struct Case {
    std::initializer_list<int64_t> stored;
    std::vector<FidIndex> expected;
  } cases[] = {
      {{}, {}},
      {{3}, {3}},
      {{1, 2, 9}, {1, 2, 9}},
      {{9, 1, 2}, {1, 2, 9}},
      {{2, 2, 1, 2}, {1, 2}},
      {{4, 4}, {4}},
  };
  for (const auto &c : cases) {
    auto n = static_cast<int64_t>(c.stored.size());
    auto le = leDecode(leSet(c.stored, 77, n), [](LeReader &r) { return getLe<FileSet>(r); });
    auto be = runBe(beSet(c.stored, 77, n), [](BeReader &r) { return getBe<FileSet>(r); });
    ASSERT_TRUE(le);
    ASSERT_TRUE(be);
    for (const FileSet *fs : {&*le, &*be}) {
      EXPECT_EQ(std::vector<FidIndex>(fs->_fs_files.begin(), fs->_fs_files.end()), c.expected);
      EXPECT_EQ(fs->_fs_size, 77);
    }
  }
}

TEST(KnowledgeFileReaders, CountsBeyondTheInputFailAsCutInput) {
  // A count of 2^62 over two stored indexes: the read runs out of bytes.
  int64_t huge = int64_t{1} << 62;
  auto le = leDecode(leSet({1, 2}, 5, huge), [](LeReader &r) { return getLe<FileSet>(r); });
  ASSERT_FALSE(le);
  EXPECT_EQ(le.error().peekExMessage,
            "Attempted to read too many bytes for Int. Needed 8, but only 0 remain.");
  auto be = runBe(beSet({1, 2}, 5, huge), [](BeReader &r) { return getBe<FileSet>(r); });
  ASSERT_FALSE(be);
  EXPECT_EQ(be.error().message, "not enough bytes");
  // The same for the file records of a known data.
  std::string kd = bytes({0x0A, 0x4B, 0x94, 0x48}) + le64(huge) + le64(1);
  auto k = leDecode(kd, [](LeReader &r) { return peekKnownData(r); });
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().peekExMessage,
            "Attempted to read too many bytes for Int. Needed 8, but only 0 remain.");
}

TEST(KnowledgeFileReaders, ManyFilesRoundTrip) {
  // Enough records that the file array is one large block, with a record
  // of several sightings and priorities and a gap in the indexes.
  KnownData kd;
  for (FidIndex i = 0; i < 60000; ++i) {
    if (i == 100)
      continue;
    FileData &fd = kd._kd_files.freshEntry(i);
    fd._fd_seen.insert(Sighting{kd.storageIds.intern(i % 2 ? "s1" : "s2"),
                                PathKey("dir/file-" + std::to_string(i))});
    fd._fd_priorities.add(Priority::numbered(i % 3));
  }
  FileData &many = kd._kd_files.freshEntry(70000);
  many._fd_seen.insert(Sighting{kd.storageIds.intern("s2"), "b"});
  many._fd_seen.insert(Sighting{kd.storageIds.intern("s1"), "a"});
  many._fd_priorities.add(Priority::asManyAsPossible());
  many._fd_priorities.add(Priority::numbered(2));

  std::string le = leEncode([&](LeWriter &w) { pokeKnownData(w, kd); });
  auto backLe = leDecode(le, [](LeReader &r) { return peekKnownData(r); });
  ASSERT_TRUE(backLe);
  EXPECT_EQ(*backLe, kd);
  EXPECT_EQ(backLe->_kd_files.size(), 60000u);
  EXPECT_EQ(backLe->_kd_files.find(100), nullptr);
  ASSERT_NE(backLe->_kd_files.find(70000), nullptr);
  EXPECT_EQ(*backLe->_kd_files.find(70000), many);

  std::string be = beEncode([&](BeWriter &w) { putKnownData(w, kd); });
  auto backBe = runBe(be, [](BeReader &r) { return getKnownData(r); });
  ASSERT_TRUE(backBe);
  EXPECT_EQ(*backBe, kd);
}

} // namespace
} // namespace gvm
