// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Ranking.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace gvm {
namespace {

// Checks the scoring and ordering of backup candidates down to the last bit of each float. Scores
// are compared as raw binary32 patterns, so a reordered multiplication that shifts the final
// rounding fails a test. The first tests call the score functions with plain numbers; the later
// ones fill a knowledge and a file id store through a small helper struct, then rank everything in
// them.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// A file data with `places` sightings and the given priorities.
FileData fileData(int64_t places, std::vector<PriorityMultiset::Entry> priorities) {
  FileData fd;
  std::vector<Sighting> seen;
  // Each sighting gets its own path, p0, p1 and so on, so no two are equal and the count stays at
  // the requested number.
  for (int64_t i = 0; i < places; ++i)
    seen.push_back(Sighting{SharedText("s"), PathKey("p" + std::to_string(i))});
  fd._fd_seen = Sightings::fromUnordered(std::move(seen));
  fd._fd_priorities = PriorityMultiset::fromEntries(std::move(priorities));
  return fd;
}

TEST(BackupRanking, ScoresAreExactBinary32) {
  const Priority def = Priority::defaultPriority();
  // The expected bits follow weight * 0.8 * 0.2^places / size rounded up to 4096-byte blocks. Size
  // 4097 gives 0.8 / 8192, half the score of 4096; numbered(1) weighs 10, giving 8 / 4096 =
  // 0x3B000000.
  struct Case {
    int64_t size, places;
    Priority p;
    uint32_t want;
  } cases[] = {
      {1, 0, def, 0x394CCCCD},
      {4096, 0, def, 0x394CCCCD}, // one block, like size 1
      {4097, 0, def, 0x38CCCCCD},
      {0, 0, def, 0x3F4CCCCD}, // size 0 is not divided
      {4096, 1, def, 0x3823D70B},
      {4096, 0, Priority::numbered(1), 0x3B000000},
      {4096, 0, Priority::numbered(10), 0x49EE6B28},
      {4096, 0, Priority::asManyAsPossible(), 0x49EE6B28},
      {0, 0, Priority::asManyAsPossible(), 0x4FEE6B28},
      {4096, 0, Priority::skip(), 0},
      {0, 3, Priority::skip(), 0},
      {4096, 0, Priority::numbered(0), 0x394CCCCD}, // weighs 1, like the default
      {4096, 0, Priority::numbered(-3), 0},         // below 0 weighs 0
      {-7, 0, def, 0x3F4CCCCD},                     // no whole block: not divided
  };
  for (const auto &c : cases)
    EXPECT_EQ(bits(backupScoreOf(c.size, c.places, c.p)), c.want)
        << c.size << " " << c.places << " " << showPriority(c.p);
  // Above 18 the weight stops growing instead of overflowing.
  EXPECT_EQ(priorityWeight(Priority::numbered(18)), 1000000000000000000);
  // 10^18 is the largest power of ten an int64_t holds, so larger priorities share its weight.
  EXPECT_EQ(priorityWeight(Priority::numbered(400)), 1000000000000000000);
  EXPECT_EQ(priorityWeight(Priority::numbered(INT64_MAX)), 1000000000000000000);
  EXPECT_EQ(priorityWeight(Priority::numbered(INT64_MIN)), 0);
}

TEST(BackupRanking, PowersOfOneFifthSquareInOrder) {
  const uint32_t want[] = {0x3F800000, 0x3E4CCCCD, 0x3D23D70B, 0x3C03126F, 0x3AD1B719,
                           0x39A7C5AE, 0x388637BF, 0x3756BF97, 0x362BCC7A};
  for (int64_t k = 0; k <= 8; ++k)
    EXPECT_EQ(bits(powerOfOneFifth(k)), want[k]) << k;
  // The left-to-right product differs in the last bit for k = 4.
  float x = 0.2f;
  EXPECT_NE(bits(x * x * x * x), want[4]);
  EXPECT_EQ(bits(powerOfOneFifth(10000)), 0u); // underflows to zero, no NaN
}

TEST(BackupRanking, EffectivePriorityIsTheGreatestPresent) {
  // The default priority occurs twice and 3 only once: the greatest value counts, not the most
  // frequent.
  FileData fd = fileData(0, {{Priority::defaultPriority(), 2}, {Priority::numbered(3), 1}});
  EXPECT_EQ(bits(backupScore(4096, fd)), bits(backupScoreOf(4096, 0, Priority::numbered(3))));
}

struct KnowledgeWith {
  KnowledgePtr k = knownDataKnowledge();
  FidStore fids;
  FileId add(int64_t n, int64_t size, FileData fd) {
    FileId f = fileIdFromInt(n);
    f.size = size;
    // The id must be in the store before the next line looks up its index, which keys the file
    // table.
    insertFileId(fids, f);
    kd_files(*k).freshEntry(lookupFileIdIndex(fids, f)) = std::move(fd);
    return f;
  }
};

TEST(BackupRanking, CandidatesBestFirstEqualScoresInIndexOrder) {
  KnowledgeWith w;
  const Priority def = Priority::defaultPriority();
  FileId skip = w.add(1, 10, fileData(0, {{Priority::skip(), 1}}));
  FileId twoPlaces = w.add(2, 10, fileData(2, {{def, 2}}));
  FileId big = w.add(3, 5000, fileData(0, {{def, 1}}));
  FileId small = w.add(4, 10, fileData(0, {{def, 1}}));
  FileId smallToo = w.add(5, 4000, fileData(0, {{def, 1}})); // the same single block
  // 100000 * 0.8 * 0.2 / 2^20 is about 0.015, against 0.8 / 4096, about 0.0002, for small:
  // priority outweighs both the size and the existing copy.
  FileId high = w.add(6, 1 << 20, fileData(1, {{Priority::numbered(5), 1}}));
  EXPECT_EQ(backupCandidates(*w.k, w.fids),
            (std::vector<FileId>{high, small, smallToo, big, twoPlaces, skip}));
  EXPECT_TRUE(backupCandidates(*knownDataKnowledge(), FidStore{}).empty());
  const FileData *hd = kd_files(*w.k).find(lookupFileIdIndex(w.fids, high));
  const FileData *sd = kd_files(*w.k).find(lookupFileIdIndex(w.fids, small));
  // Less means ranked earlier, so the higher score compares as less.
  EXPECT_EQ(compareBackupCandidates({high, hd}, {small, sd}), std::weak_ordering::less);
  EXPECT_EQ(compareBackupCandidates({small, sd}, {high, hd}), std::weak_ordering::greater);
  // Different ids with equal scores are equivalent here, so this comparison alone does not settle
  // the index order of ties.
  EXPECT_EQ(compareBackupCandidates({small, sd}, {smallToo, sd}), std::weak_ordering::equivalent);
}

TEST(BackupRanking, ContentWithoutPriorityStopsTheRanking) {
  KnowledgeWith w;
  w.add(1, 10, fileData(0, {{Priority::defaultPriority(), 1}}));
  // One file without priorities fails the whole call, although file 1 could be ranked.
  w.add(2, 10, fileData(1, {}));
  try {
    (void)backupCandidates(*w.k, w.fids);
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "File with no assigned priority: fromList []");
  }
}

} // namespace
} // namespace gvm
