// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ranking file contents for a backup: how much a content wants another copy.
//
// The score grows by a power of ten with the content's effective priority,
// falls by a factor of five for every place the content is already recorded
// at, and is spread over the content's size in whole 4096-byte blocks. Every
// step is one single-precision (binary32) operation rounded to nearest, in a
// fixed order, so the scores (and therefore the order of equal-looking
// candidates) are the same on every machine. Pure: no file system, no
// output.

#include "GVM.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/Knowledge.hpp"

#include <compare>
#include <cstdint>
#include <vector>

namespace gvm {

// The weight of a priority: Skip 0, DefaultPriority 1, Priority n 10^n
// (n <= 0 weighs 1 for 0 and 0 below it; above 18 the weight stays 10^18),
// AsManyAsPossible 10^10.
int64_t priorityWeight(Priority p);

// 0.2f raised to k (k >= 0) by repeated squaring, each product rounded to
// binary32.
float powerOfOneFifth(int64_t k);

// The score of a content of `size` bytes recorded at `places` places whose
// effective priority is `p`. A size of 0 (or less) is not divided.
float backupScoreOf(int64_t size, int64_t places, Priority p);

// The score of one content from its file data (effective priority by
// fileWithPriority: a content without any priority is a fatal stop).
float backupScore(int64_t size, const FileData &fd);

// A content with its file data.
struct BackupCandidate {
  FileId fid;
  const FileData *data;
};

// less when a is to come before b: a's score is the higher.
std::weak_ordering compareBackupCandidates(const BackupCandidate &a, const BackupCandidate &b);

// Every content of the knowledge's known data, highest score first; equal
// scores keep ascending file-index order. Fatal stops: a content without a
// priority, a file index the registry does not hold.
std::vector<FileId> backupCandidates(const Knowledge &k, const FidStore &fids);

} // namespace gvm
