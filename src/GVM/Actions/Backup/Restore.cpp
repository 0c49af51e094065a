// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Restore.hpp"

#include "GVM/Actions/Backup/RestoreBatch.hpp"

#include <algorithm>

namespace gvm {

Text restoreFailuresWarning(int64_t n) {
  return "Warning: " + std::to_string(n) + " files could not be restored";
}

int64_t warnOfRestoreFailures(ActionContext &ctx, const std::vector<RestoreResult> &results) {
  const int64_t failed = std::ranges::count(results, std::optional<bool>(false),
                                            &RestoreResult::outcome);
  if (failed > 0)
    ctx.sayAtLevel(VerbosityLevel::Quiet, restoreFailuresWarning(failed));
  return failed;
}

namespace {

// Asked before anything is made: a failure when nothing is known at the
// path, else whether the walk finds a file to place. A walk that finds
// none is run with no destination (it only says what it passes over).
Result<bool> findsFiles(ActionContext &ctx, const TimeSpec &when, const Text &sid,
                        const Text &sourcePath) {
  switch (whatWalkFinds(ctx.state()._st_knowledge.get(), when, sid, sourcePath)) {
  case WalkFinds::NothingKnown:
    return fail(nothingKnownText(sourcePath, sid));
  case WalkFinds::NoFile:
    return false;
  case WalkFinds::Files:
    break;
  }
  return true;
}

std::vector<RestoreResult> walkPlacingNothing(ActionContext &ctx, const TimeSpec &when,
                                              const Text &sid, const Text &sourcePath) {
  StorageWalkHandler<RestoreResult> none = [](const EnvironmentRoots &, const FileDataTable &,
                                              FidIndex, const FileId &fid, const Text &,
                                              const Text &relPath) {
    return RestoreResult{fid, relPath, false};
  };
  return treeAtStoragePath(ctx, none, when, sid, sourcePath, "", "");
}

} // namespace

Result<std::vector<RestoreResult>> restoreByCopy(ActionContext &ctx, bool track,
                                                 const TimeSpec &when, const Text &sid,
                                                 const Text &sourcePath, const Text &destination) {
  ctx.state()._st_storages.clear();
  auto finds = findsFiles(ctx, when, sid, sourcePath);
  if (!finds)
    return fail(finds.error());
  if (!*finds)
    return walkPlacingNothing(ctx, when, sid, sourcePath);
  if (auto made = ctx.createDirectoryIfMissing(true, destination); !made)
    return fail(made.error());
  RichPath dest;
  if (track) {
    auto resolved = resolveRichPath(ctx, destination);
    if (!resolved)
      return fail(resolved.error());
    dest = std::move(*resolved);
    // The storage's own root, so that the paths recorded below it are found
    // again from anywhere.
    recordStorage(ctx, dest.rp_sid, dest.rp_sPath);
  } else {
    dest = localRichPath(ctx, destination);
  }
  // Each copy is recorded once it is durable under its name, with its batch.
  RestoreBatch batch(ctx, destination, [&ctx, track](const FileId &fid, const Text &relPath) {
    if (!track)
      return;
    recordFid(ctx, fid);
    recordPath(ctx, relPath);
    recordOp(ctx, op::Seen{});
  });
  RestoreRecord record = [&batch](const FileId &fid, const Text &relPath) {
    batch.placed(fid, relPath);
  };
  RestoreTransfer copy = [&ctx, &batch](const FileId &fid, const std::vector<Text> &candidates,
                                        const PlaceBelow &to, const Text &prefix) -> Result<void> {
    auto written = verifiedCopyToTemporary(ctx, fid, candidates, to, prefix);
    if (!written)
      return fail(std::move(written.error()));
    batch.add(std::move(*written), to, fid.size);
    return {};
  };
  auto step = restoreEngine(ctx, std::move(copy), std::move(record), "Copying", dest.rp_relPath);
  // Two restores into one directory take turns, so the temporaries that a
  // stopped one left there (where the file system has no unnamed files) are
  // known to be nobody's and are removed first.
  std::vector<RestoreResult> out;
  // Where the directory cannot be locked the restore goes on, said once,
  // and leaves the temporaries there alone: they may be a running one's.
  Result<void> locked = ctx.withDirectoryLock(destination, [&](const Result<void> &held) {
    if (held)
      warnOnErrorUnit(ctx,
                      ctx.removeTemporariesBelow(
                          PlaceBelow{joinPosixPath(dest.rp_sPath, dest.rp_relPath), {}}, nullptr));
    else
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     "Warning: " + held.error() + "; restoring without the lock");
    out = treeAtStoragePath(ctx, step, when, sid, sourcePath, dest.rp_sPath, dest.rp_relPath);
    batch.finish(out);
  });
  if (!locked)
    return fail(locked.error());
  return out;
}

Result<std::vector<RestoreResult>> restoreBySymlink(ActionContext &ctx, const TimeSpec &when,
                                                    const Text &sid, const Text &sourcePath,
                                                    const Text &destination) {
  ctx.state()._st_storages.clear();
  auto finds = findsFiles(ctx, when, sid, sourcePath);
  if (!finds)
    return fail(finds.error());
  if (!*finds)
    return walkPlacingNothing(ctx, when, sid, sourcePath);
  if (auto made = ctx.createDirectoryIfMissing(true, destination); !made)
    return fail(made.error());
  RichPath dest = localRichPath(ctx, destination);
  RestoreTransfer link = [&ctx](const FileId &fid, const std::vector<Text> &candidates,
                                const PlaceBelow &to, const Text &prefix) {
    return symlinkFromCandidates(ctx, fid, candidates, to, prefix);
  };
  auto step = restoreEngine(
      ctx, std::move(link), [](const FileId &, const Text &) {}, "Symlinking", "");
  return treeAtStoragePath(ctx, step, when, sid, sourcePath, dest.rp_sPath, "");
}

} // namespace gvm
