// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' compositions: their names and folds, and the byte layouts of
// the stored ones that the knowledge layer's own tests leave out.
#include "GVM/Error.hpp"
#include "GVM/Knowledge/KnowledgeFixture.hpp"
#include "GVM/Knowledge/ShowKnowledge.hpp"
#include "GVM/Knowledge/TestBytes.hpp"
#include "GVM/Test/SeenFiles.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

// Checks the knowledge compositions the tests use: names, folding of facts, size reports and the
// byte layouts of stored forms. Compositions are nested pairs, so their names and encodings are
// built from those of their members. Facts are fed one at a time through a Folding, while the
// layout tests mostly set component fields directly and compare the encoded bytes with strings
// built by hand. Damaged or short input must fail with a message that tells what was being read.
TEST(KnowledgeStacksTest, Names) {
  KnowledgePtr app = appKnowledge();
  // The casts are unchecked and hold only while the composition nests to the right, with pairs as
  // the second member of the first two levels. The references point into app, which must stay
  // alive while they are used.
  const auto &second = static_cast<const KnowledgePair &>(*app).second();
  const auto &third = static_cast<const KnowledgePair &>(second).second();
  const auto &fourth = static_cast<const KnowledgePair &>(third).second();
  std::pair<Text, Text> cases[] = {
      {app->knowledgeName(), "Ck3_Cs_Ce_Cc_fDDDD"},
      {second.knowledgeName(), "Cs_Ce_Cc_fDDD"},
      {third.knowledgeName(), "Ce_Cc_fDD"},
      {fourth.knowledgeName(), "Cc_fD"},
      {storageDataKnowledge()->knowledgeName(), "Cs_k3D"},
      {seenFilesKnowledge()->knowledgeName(), "Ctest-seenfiles_cD"},
      {seenFilesAlone()->knowledgeName(), "test-seenfiles"},
      {makeComponent<FactCounter>()->knowledgeName(), "c"},
  };
  for (const auto &[got, want] : cases)
    EXPECT_EQ(got, want);
  // Learned facts do not alter the name.
  Folding filled(seenFilesKnowledge());
  filled.learn(FileSeen{1, content(3), "s", "a"});
  EXPECT_EQ(filled.k->knowledgeName(), "Ctest-seenfiles_cD");
}

TEST(KnowledgeStacksTest, SeenFilesTakesThePathsOfFileSeenOnly) {
  // Three of the nine facts are FileSeen, two of them with the same path, so two paths remain
  // while the counter reaches 9.
  const Fact facts[] = {
      FileSeen{1, content(3), "s1", "dir/7"},
      FileSeen{2, content(4), "s2", "dir/7"},
      FileMiss{3, "s1", "dir/7"},
      FileAttr{4, content(3), {tagFile("t")}},
      PathAttr{5, "s1", "dir", {tagPath("p")}},
      StorageSeen{6, "e", "s1", "/r"},
      LabelEnvironment{"e", "L"},
      LabelStorage{"s1", "M"},
      FileSeen{7, content(5), "s1", "dir/8"},
  };
  Folding f(seenFilesKnowledge());
  for (const Fact &fact : facts)
    f.learn(fact);
  EXPECT_EQ(seenFilePaths(*f.k), (std::set<Text>{"dir/7", "dir/8"}))
      << "one path for two sightings, kept after its FileMiss";
  EXPECT_EQ(factCounter(*f.k), 9) << "every fact counts";
  EXPECT_EQ(showKnowledge(*f.k),
            "(SeenFiles {sf_files = fromList [\"dir/7\",\"dir/8\"]},FactCounter {fc_c = 9})");

  Folding alone(seenFilesAlone());
  for (const Fact &fact : facts)
    alone.learn(fact);
  EXPECT_TRUE(static_cast<const SeenFilesKnowledge &>(*alone.k).value ==
              static_cast<const SeenFilesKnowledge &>(
                  static_cast<const KnowledgePair &>(*f.k).first())
                  .value)
      << "a pair's member folds as the component alone";
  EXPECT_FALSE(alone.k->equals(*seenFilesAlone()));
  EXPECT_TRUE(alone.k->clone()->equals(*alone.k));
}

TEST(KnowledgeStacksTest, SeenFilesReportsItsSizeAndHasNoStoredForm) {
  Folding f(seenFilesKnowledge());
  f.learn(FileSeen{1, content(3), "s", "a path longer than the inline capacity"});
  SizeReport r = f.k->knowledgeSizes();
  // The members come first and the pair that joins them last.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "test-seenfiles");
  EXPECT_EQ(r[1].first, "c");
  EXPECT_EQ(r[2].first, "Ctest-seenfiles_cD");
  // An empty component is the baseline, so the learned path must add to the reported size.
  EXPECT_GT(r[0].second, seenFilesAlone()->knowledgeSizes()[0].second);
  EXPECT_GE(r[2].second, r[0].second + r[1].second);
  EXPECT_FALSE(f.k->serializable());
  EXPECT_THROW(leEncodeKnowledge(*f.k), FatalError);
}

std::string beCache(const Knowledge &k) {
  return beEncode([&](BeWriter &w) { k.putKnowledge({}, w); });
}

TEST(KnowledgeStacksTest, BigEndianLayouts) {
  KnowledgePtr app = appKnowledge();
  factCounter(*app) = 5;
  fs_files(*app).insert(7);
  fs_files(*app).insert(3);
  fs_size(*app) = 10;
  // 48 zero bytes cover the untouched components, then come the counter 5, the set size 2, the
  // indexes 3 and 7, and the total 10: 48 + 5 * 8 = 88.
  std::string app88 = zeros(48) + be64(5) + be64(2) + be64(3) + be64(7) + be64(10);
  EXPECT_EQ(beCache(*app), app88) << "indexes ascending";

  KnowledgePtr scan = storageDataKnowledge();
  componentOf<SeenStorages>(*scan)._ss_storages["s1"] = {"a", "bc"};
  // 8 bytes for the storage count, 10 for s1, 8 for the label count, 9 for a and 10 for bc make
  // 45.
  std::string labels45 = be64(1) + beText("s1") + be64(2) + beText("a") + beText("bc");
  EXPECT_EQ(labels45.size(), 45u);
  EXPECT_EQ(beCache(*scan), labels45 + zeros(32));
  // The two bytes C3 A9 are one character, so the length word is 1 and the prefix is 8 + 10 + 8 +
  // 8 + 2 = 36 bytes.
  componentOf<SeenStorages>(*scan)._ss_storages["s1"] = {"\xC3\xA9"};
  EXPECT_EQ(beCache(*scan).substr(0, 36), be64(1) + beText("s1") + be64(1) + be64(1) + "\xC3\xA9")
      << "text lengths count characters";

  // Bytes after the stack are left to the caller.
  auto back = runBe(app88 + "tail", [&](BeReader &r) {
    auto v = app->getKnowledge({}, r);
    EXPECT_EQ(r.remaining(), 4u);
    return v;
  });
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)->equals(*app));
}

TEST(KnowledgeStacksTest, LittleEndianLayoutsAndStops) {
  KnowledgePtr scan = storageDataKnowledge();
  componentOf<SeenStorages>(*scan)._ss_storages["s1"] = {"a", "bc"};
  std::string labels64 = kMarker + le64(1) + leText("s1") + le64(2) + leText("a") + leText("bc");
  EXPECT_EQ(labels64.size(), 64u);
  EXPECT_EQ(leEncodeKnowledge(*scan).substr(0, 64), labels64);
  EXPECT_EQ(leEncodeKnowledge(*scan).size(), 64u + 48u);

  KnowledgePtr stats = statsKnowledge();
  auto peekStats = [&](std::string_view b) {
    return leDecode(b, [&](LeReader &r) { return stats->peek(r); });
  };
  // The counter is 1, the stored set claims three elements 5, 1, 5 and reads back as {1, 5}, and
  // the last word is the total.
  auto repeated = peekStats(le64(1) + le64(3) + le64(5) + le64(1) + le64(5) + le64(42));
  ASSERT_TRUE(repeated);
  const auto &files = fs_files(**repeated);
  EXPECT_EQ(std::vector<FidIndex>(files.begin(), files.end()), (std::vector<FidIndex>{1, 5}));
  EXPECT_EQ(fs_size(**repeated), 42) << "taken as stored";
  // One byte short of the first eight-byte word.
  auto seven = peekStats(zeros(7));
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error().peekExMessage,
            "Attempted to read too many bytes for Int. Needed 8, but only 7 remain.");
  // The set announces one element, but the input ends there.
  auto element = peekStats(le64(0) + le64(1));
  ASSERT_FALSE(element);
  EXPECT_NE(element.error().peekExMessage.find("Needed 8, but only 0 remain."), std::string::npos)
      << element.error().peekExMessage;

  // The known data reads; the storage labels' marker does not.
  KnowledgePtr app = appKnowledge();
  std::string good = leEncodeKnowledge(*app);
  std::string bad = good;
  // Replacing four bytes with four keeps the length, so the expected remainder can be worked out
  // from good.
  bad.replace(48, 4, "XXXX");
  auto r = leDecode(bad, [&](LeReader &in) { return app->peek(in); });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().peekExMessage.find("marker"), std::string::npos) << r.error().peekExMessage;
  // Reported where the marker word was read: past the known data and it.
  EXPECT_EQ(r.error().peekExBytesFromEnd, static_cast<int64_t>(good.size()) - 48 - 4);
}

} // namespace
} // namespace gvm
