// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Restore.hpp"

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

Result<std::vector<RestoreResult>> restoreByCopy(ActionContext &ctx, bool track,
                                                 const TimeSpec &when, const Text &sid,
                                                 const Text &sourcePath, const Text &destination) {
  ctx.state()._st_storages.clear();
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
  RestoreRecord record = [&ctx, track](const FileId &fid, const Text &relPath) {
    if (!track)
      return;
    recordFid(ctx, fid);
    recordPath(ctx, relPath);
    recordOp(ctx, op::Seen{});
  };
  RestoreTransfer copy = [&ctx](const FileId &fid, const std::vector<Text> &candidates,
                                const PlaceBelow &to, const Text &prefix) {
    return verifiedCopy(ctx, fid, candidates, to, prefix);
  };
  auto step = restoreEngine(ctx, std::move(copy), std::move(record), "Copying", dest.rp_relPath);
  // Two restores into one directory take turns, so the temporaries that a
  // stopped one left there (where the file system has no unnamed files) are
  // known to be nobody's and are removed first.
  std::vector<RestoreResult> out;
  Result<void> locked = ctx.withDirectoryLock(destination, [&](bool held) {
    if (held)
      warnOnErrorUnit(ctx,
                      ctx.removeTemporariesBelow(
                          PlaceBelow{joinPosixPath(dest.rp_sPath, dest.rp_relPath), {}}, nullptr));
    out = treeAtStoragePath(ctx, step, when, sid, sourcePath, dest.rp_sPath, dest.rp_relPath);
  });
  if (!locked)
    return fail(locked.error());
  return out;
}

Result<std::vector<RestoreResult>> restoreBySymlink(ActionContext &ctx, const TimeSpec &when,
                                                    const Text &sid, const Text &sourcePath,
                                                    const Text &destination) {
  ctx.state()._st_storages.clear();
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
