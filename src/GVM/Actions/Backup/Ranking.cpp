// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Ranking.hpp"

#include "GVM/Knowledge/Accessors.hpp"

#include <algorithm>

namespace gvm {

namespace {

constexpr float kOneFifth = 0.2f;
constexpr float kFourFifths = 0.8f;
constexpr int kLargestExactPower = 18; // 10^18 is the largest power of ten in 64 bits

int64_t powerOfTen(int64_t n) {
  int64_t w = 1;
  for (int64_t i = 0; i < n; ++i)
    w *= 10;
  return w;
}

} // namespace

int64_t priorityWeight(Priority p) {
  switch (p.kind()) {
  case Priority::Kind::Skip:
    return 0;
  case Priority::Kind::DefaultPriority:
    return 1;
  case Priority::Kind::AsManyAsPossible:
    return powerOfTen(10);
  case Priority::Kind::Numbered:
    break;
  }
  int64_t n = p.number();
  if (n < 0)
    return 0;
  return powerOfTen(std::min<int64_t>(n, kLargestExactPower));
}

float powerOfOneFifth(int64_t k) {
  if (k <= 0)
    return 1.0f;
  // The squaring order matters for the last bit: 0.2f^4 differs from the
  // left-to-right product.
  float x = kOneFifth;
  int64_t n = k;
  while (n % 2 == 0) {
    x = x * x;
    n /= 2;
  }
  if (n == 1)
    return x;
  float z = x;
  x = x * x;
  n = (n - 1) / 2;
  for (;;) {
    while (n % 2 == 0) {
      x = x * x;
      n /= 2;
    }
    if (n == 1)
      return x * z;
    z = x * z;
    x = x * x;
    n = (n - 1) / 2;
  }
}

float backupScoreOf(int64_t size, int64_t places, Priority p) {
  float power = powerOfOneFifth(places);
  float weight = static_cast<float>(priorityWeight(p));
  float t = weight * power;
  t = t * kFourFifths;
  int64_t rounded = roundedFileSize(FileId{size, {}});
  if (rounded >= 1)
    return t / static_cast<float>(rounded);
  return t;
}

float backupScore(int64_t size, const FileData &fd) {
  return backupScoreOf(size, static_cast<int64_t>(fd._fd_seen.size()), fileWithPriority(fd));
}

std::weak_ordering compareBackupCandidates(const BackupCandidate &a, const BackupCandidate &b) {
  float sb = backupScore(b.fid.size, *b.data);
  float sa = backupScore(a.fid.size, *a.data);
  if (sb < sa)
    return std::weak_ordering::less;
  if (sb == sa)
    return std::weak_ordering::equivalent;
  return std::weak_ordering::greater;
}

std::vector<FileId> backupCandidates(const Knowledge &k, const FidStore &fids) {
  struct Scored {
    float score;
    const FileId *fid;
  };
  std::vector<Scored> scored;
  const auto &files = kd_files(k);
  scored.reserve(files.size());
  // Each score once, in ascending index order, so a fatal stop names the
  // first content that has no priority. A single content is never compared,
  // so it needs no score.
  bool score = files.size() >= 2;
  files.forEach([&](FidIndex i, const FileData &fd) {
    const FileId &f = lookupFidIndex(fids, i);
    scored.push_back({score ? backupScore(f.size, fd) : 0.0f, &f});
  });
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored &a, const Scored &b) { return b.score < a.score; });
  std::vector<FileId> out;
  out.reserve(scored.size());
  for (const auto &s : scored)
    out.push_back(*s.fid);
  return out;
}

} // namespace gvm
