// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/FileIdTests.hpp"

#include "GVM/Knowledge/Fold.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gvm {
namespace {

// Checks the made-up file identities and the known data built from them. An identity is derived
// from a number alone, so the same number gives an equal identity wherever it is needed. The bench
// tests compare a counted text length with that of the text really printed, and the last test
// looks at the state left by a run of insertions.
TEST(FileIdTests, TestIdentityIsTheDigestOfTheDecimalText) {
  EXPECT_EQ(testFileId(1).size, 1);
  EXPECT_EQ(hexOfBytes(testFileId(1).digest), "356a192b7913b04c54574d18c28d46e6395428ab");
  EXPECT_EQ(hexOfBytes(testFileId(10000).digest), "8a12a315082a345f1a9d3ad14b214cd36d310cf8");
  EXPECT_EQ(testFileId(7), testFileId(7));
  EXPECT_NE(testFileId(7).digest, testFileId(8).digest);
  EXPECT_TRUE(testFidShow());
}

TEST(KnownDataBench, FactsOfTheFiles) {
  struct Case {
    int64_t i;
    const char *storage, *path;
  };
  // The storage name is the number followed by letters, cut to ten characters: 10 gives 10abcdefgh
  // and 10000 gives 10000abcde.
  for (const Case &c : {Case{1, "1abcdefghi", "/some/path/1"}, Case{10, "10abcdefgh", "/some/path/10"},
                        Case{10000, "10000abcde", "/some/path/10000"},
                        Case{1000000, "1000000abc", "/some/path/1000000"}}) {
    const FileSeen f = knownDataFact(c.i);
    EXPECT_EQ(f.fact_ts, 0);
    EXPECT_EQ(f.fact_file, testFileId(c.i));
    EXPECT_EQ(f.fact_storage, c.storage);
    EXPECT_EQ(f.fact_path, c.path);
  }
}

// Prints the pair in full, with its parentheses and comma, to get the length the counted one must
// match.
int64_t printedWhole(const FidStore &fids, const KnownData &kd) {
  std::string s = "(";
  showsPrecFidStore(s, 0, fids);
  s += ',';
  showsKnownData(s, 0, kd);
  s += ')';
  return static_cast<int64_t>(s.size());
}

TEST(KnownDataBench, TheCountedLengthIsThePrintersLength) {
  for (int64_t n : {0, 1, 30}) {
    const auto [fids, kd] = buildKnownData(n);
    EXPECT_EQ(printedPairLength(fids, kd), printedWhole(fids, kd)) << n;
  }
  // A file seen twice, a priority, a storage with two files.
  auto [fids, kd] = buildKnownData(3);
  learnKnownData(fids, Fact(PathAttr{5, "2abcdefghi", "/some", {{AttrRequire{Priority::numbered(3)}}}}),
                 kd);
  // File 2 was stored under 2abcdefghi, so learning file 1 there gives that storage a second file
  // and file 1 a second sighting.
  learnKnownData(fids, Fact(FileSeen{6, testFileId(1), "2abcdefghi", "/some/path/x"}), kd);
  // Without this the comparison below could pass with no priority in the text.
  ASSERT_FALSE(kd._kd_priorities.empty());
  EXPECT_EQ(printedPairLength(fids, kd), printedWhole(fids, kd));

  const gvm::Test t = benchKnownData(10);
  EXPECT_EQ(t.description, "Generating known data for 10 files ");
  std::string err;
  EXPECT_TRUE(t.action([&](std::string_view s) { err += s; }));
  const auto [f10, k10] = buildKnownData(10);
  EXPECT_EQ(err, std::to_string(printedWhole(f10, k10)));
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

TEST(FileIdTests, InsertionsRegisterEveryIdentityInOrder) {
  GVMState start;
  std::optional<GVMState> shown;
  // The callback stands in for showing the state and keeps a copy of it for the checks below.
  EXPECT_TRUE(testFidInsertionsFrom(start, [&](const GVMState &s) {
    shown = s;
    return Text("shown");
  }));
  ASSERT_TRUE(shown);
  const OpEnv &env = shown->_st_opEnv.get();
  EXPECT_EQ(env._openv_fids._fs_size, 10000);
  EXPECT_EQ(env._openv_fid, testFileId(10000));
  EXPECT_EQ(lookupFileIdIndex(env._openv_fids, testFileId(1)), 1);
  EXPECT_EQ(lookupFileIdIndex(env._openv_fids, testFileId(10000)), 10000);
  // Nothing else of the state changed.
  OpEnv rest = env;
  // Clearing the two fields that insertion fills must give back the starting environment.
  rest._openv_fid.reset();
  rest._openv_fids = FidStore();
  EXPECT_EQ(rest, start._st_opEnv.get());
}

} // namespace
} // namespace gvm
