// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Restore.hpp"

#include "GVM/Actions/Backup/DurableBatch.hpp"
#include "GVM/Actions/Backup/RestoreBatch.hpp"
#include "GVM/Actions/Backup/Temporaries.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/StoryTree.hpp"
#include "GVM/Utils/Descriptors.hpp"
#include "GVM/Utils/Parallel.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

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
    return fail(nothingKnownLine(sourcePath, sid));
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

// The storage path walk of a restore by copy (treeAtStoragePath), its
// copies written ahead on the workers where the file system can: each file
// the step will copy (its data known) is looked at, its directories made
// and its copy written by a worker, and the step takes them in its order.
std::vector<RestoreResult> walkCopyingAhead(ActionContext &ctx,
                                            const StorageWalkHandler<RestoreResult> &step,
                                            RestoreAhead &slot,
                                            const RestoreFoundInPlace *found,
                                            const TimeSpec &when, const Text &sid,
                                            const Text &sourcePath, const Text &destRoot,
                                            const Text &destPath) {
  auto walk = walk_detail::prepareWalk(ctx, when, sid, sourcePath, destPath);
  std::vector<RestoreResult> out;
  out.reserve(walk.leaves.size());
  std::optional<CopiesAhead> ahead;
  if (FileSystem *reader = ctx.aheadReader(); reader && aheadWorkers() > 0)
    ahead.emplace(*reader, aheadWorkers(), restoreGoesOnAfterLook, true, found != nullptr);
  size_t next = 0;
  // The places ahead: a place the walk names twice is left to the step.
  std::deque<std::pair<size_t, Text>> window;
  std::unordered_set<Text> inWindow;
  for (size_t k = 0; k < walk.leaves.size(); ++k) {
    if (ahead) {
      ahead->passBefore(k);
      while (!window.empty() && window.front().first < k) {
        inWindow.erase(window.front().second);
        window.pop_front();
      }
      for (next = std::max(next, k); next < walk.leaves.size() && ahead->hasRoom(); ++next) {
        const auto &leaf = walk.leaves[next];
        auto fd = walk.files.find(leaf.index);
        if (fd == walk.files.end())
          continue;
        PlaceBelow place = restorePlaceOf(destRoot, destPath, leaf.relPath);
        Text path = place.path();
        if (!inWindow.insert(path).second)
          continue;
        window.emplace_back(next, std::move(path));
        const bool readsPresent = found && !found->known(leaf.index, leaf.relPath);
        ahead->add(next, CopyAsked{leaf.fid, fileLocations(walk.roots, fd->second),
                                   std::move(place), readsPresent});
      }
      ahead->submit();
      slot.answers = ahead->take(k);
    }
    const auto &leaf = walk.leaves[k];
    out.push_back(step(walk.roots, walk.files, leaf.index, leaf.fid, destRoot, leaf.relPath));
    slot.answers = nullptr;
  }
  walk_detail::finishWalk(ctx);
  return out;
}

// Whether everything below the destination is the run's own: it makes the
// destination (`levels`), or finds it empty. Elsewhere an empty directory
// below it may be the user's.
bool ownsWhatIsBelow(FileSystem &fs, const Text &destination, const std::vector<Text> &levels) {
  if (!levels.empty())
    return true;
  auto names = fs.getDirectoryContents(destination);
  return names &&
         std::ranges::all_of(*names, [](const Text &n) { return n == "." || n == ".."; });
}

// At the end of a run: below a destination that is its own (`owned`) the
// directories it made for places and left empty go; where it placed nothing
// at all (`placed`), for whatever reason, so do the storage it set up
// (`hold`: its identity file, its records), into a directory that was there
// too, and the levels it made (the deepest first) where they are empty.
void removeWhatPlacedNothing(ActionContext &ctx, const std::vector<RestoreResult> &results,
                             const RichPath &dest, bool owned, const std::vector<Text> &levels,
                             bool placed, SetUpHold *hold) {
  if (owned) {
    std::vector<PlaceBelow> dirs;
    dirs.reserve(results.size());
    for (const RestoreResult &r : results)
      dirs.push_back(restorePlaceOf(dest.rp_sPath, dest.rp_relPath, r.relPath).parent());
    removeEmptyPlaceDirectories(ctx, dirs);
  }
  if (placed)
    return;
  if (hold && hold->holdsSetUp())
    hold->drop();
  removeEmptyDirectories(ctx, levels);
}

} // namespace

namespace {

// The opening of every restore: below the descriptors a restore needs it
// fails before it does anything, whichever way it came in (the command
// line stops, the shell says it and goes on); where nothing is known at
// the path it fails, and where no file lies below it, it places nothing.
// The answer of a restore that goes no further; nothing when it goes on.
std::optional<Result<std::vector<RestoreResult>>>
restoreGoesNoFurther(ActionContext &ctx, const TimeSpec &when, const Text &sid,
                     const Text &sourcePath) {
  if (auto tooFew = tooFewOpenFilesFor("A restore"))
    return std::unexpected(Failure(std::move(*tooFew)));
  ctx.state()._st_storages.clear();
  auto finds = findsFiles(ctx, when, sid, sourcePath);
  if (!finds)
    return std::unexpected(std::move(finds.error()));
  if (!*finds)
    return walkPlacingNothing(ctx, when, sid, sourcePath);
  return std::nullopt;
}

} // namespace

Result<std::vector<RestoreResult>> restoreByCopy(ActionContext &ctx, bool track,
                                                 const TimeSpec &when, const Text &sid,
                                                 const Text &sourcePath, const Text &destination) {
  if (auto done = restoreGoesNoFurther(ctx, when, sid, sourcePath))
    return std::move(*done);
  // A destination that is not there yet is made once the questions of its
  // storage are answered: a run stopped at one leaves nothing behind. A run
  // that then places nothing takes away what it made: the storage set up
  // for it (its records wait for the first copy's), into a directory that
  // was there too, and the levels it made.
  const std::vector<Text> levels = newDirectoryLevels(ctx, destination);
  const bool owned = ownsWhatIsBelow(ctx, destination, levels);
  const bool makeFirst = !track || levels.empty();
  SetUpHold hold(ctx, track);
  auto makeDestination = [&] { return ctx.createDirectoryIfMissing(true, destination); };
  auto undoSetUp = [&](const Failure &failure) {
    if (hold.holdsSetUp())
      hold.drop();
    removeEmptyDirectories(ctx, levels);
    return fail(failure);
  };
  if (makeFirst)
    if (auto made = makeDestination(); !made)
      return undoSetUp(made.error());
  RichPath dest;
  if (track) {
    auto resolved = resolveRichPath(ctx, destination);
    if (!resolved)
      return undoSetUp(resolved.error());
    if (!makeFirst)
      if (auto made = makeDestination(); !made)
        return undoSetUp(made.error());
    dest = std::move(*resolved);
    // The storage's own root, so that the paths recorded below it are found
    // again from anywhere.
    recordStorageAfterSetUps(ctx, dest.rp_sid, dest.rp_sPath);
  } else {
    dest = localRichPath(ctx, destination);
  }
  RestoreRecord recordCopy = [&ctx, track](const FileId &fid, const Text &relPath) {
    if (!track)
      return;
    recordHeldSetUps(ctx);
    recordFid(ctx, fid);
    recordPath(ctx, relPath);
    recordOp(ctx, op::Seen{});
  };
  // Each copy is recorded once it is durable under its name, with its batch.
  RestoreBatch batch(ctx, destination, recordCopy);
  RestoreRecord record = [&batch](const FileId &fid, const Text &relPath) {
    batch.placed(fid, relPath);
  };
  RestoreAhead ahead;
  RestoreTransfer copy = [&ctx, &batch, &ahead](const FileId &fid,
                                                const std::vector<Text> &candidates,
                                                const PlaceBelow &to,
                                                const Text &prefix) -> Result<void> {
    auto written = takeVerifiedCopy(ctx, ahead.answers, fid, candidates, to, prefix);
    if (!written)
      return fail(std::move(written.error()));
    batch.add(std::move(*written), to, fid.size);
    return {};
  };
  // What a tracked restore finds in place holding the content it would
  // have put there is recorded too, unless it is known there already: a
  // stopped run's copies are counted.
  std::vector<RestoreBatch::FoundInPlace> found;
  RestoreFoundInPlace inPlace{
      [&ctx, &dest](FidIndex index, const Text &relPath) {
        const auto &contents = kd_contents(ctx.state()._st_knowledge.get());
        auto tree = contents.find(dest.rp_sid);
        return tree != contents.end() &&
               storyLookupFile(latestStoryTime, relPath, tree->second) == index;
      },
      [&found, &dest](const FileId &fid, const Text &relPath) {
        found.push_back({fid, relPath, joinPosixPath(dest.rp_sPath, relPath)});
      }};
  const RestoreFoundInPlace *foundInPlace = track ? &inPlace : nullptr;
  auto step = restoreEngine(ctx, std::move(copy), std::move(record), "Copying", dest.rp_relPath,
                            &ahead, foundInPlace);
  // Two restores into one directory take turns, so the temporaries that a
  // stopped one left there (where the file system has no unnamed files, or
  // past the share of descriptors for them) are known to be nobody's and
  // are removed first: those in the root, and those at the tops of the
  // mounts below it, whatever path the stopped run restored.
  std::vector<RestoreResult> out;
  // Where the directory cannot be locked the restore goes on, said once,
  // and leaves the temporaries there alone: they may be a running one's.
  Result<void> locked = ctx.withDirectoryLock(destination, [&](const Result<void> &held) {
    if (held)
      removeTemporariesOfStoppedRuns(ctx, joinPosixPath(dest.rp_sPath, dest.rp_relPath));
    else
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     "Warning: " + held.error().text() + "; restoring without the lock");
    out = walkCopyingAhead(ctx, step, ahead, foundInPlace, when, sid, sourcePath, dest.rp_sPath,
                           dest.rp_relPath);
    batch.finish(out, found);
    removeWhatPlacedNothing(ctx, out, dest, owned, levels, batch.placedAny(), &hold);
  });
  if (!locked)
    return fail(locked.error());
  return out;
}

Result<std::vector<RestoreResult>> restoreBySymlink(ActionContext &ctx, const TimeSpec &when,
                                                    const Text &sid, const Text &sourcePath,
                                                    const Text &destination) {
  if (auto done = restoreGoesNoFurther(ctx, when, sid, sourcePath))
    return std::move(*done);
  const std::vector<Text> levels = newDirectoryLevels(ctx, destination);
  const bool owned = ownsWhatIsBelow(ctx, destination, levels);
  if (auto made = ctx.createDirectoryIfMissing(true, destination); !made) {
    removeEmptyDirectories(ctx, levels);
    return fail(made.error());
  }
  RichPath dest = localRichPath(ctx, destination);
  RestoreTransfer link = [&ctx](const FileId &fid, const std::vector<Text> &candidates,
                                const PlaceBelow &to, const Text &prefix) {
    return symlinkFromCandidates(ctx, fid, candidates, to, prefix);
  };
  auto step = restoreEngine(
      ctx, std::move(link), [](const FileId &, const Text &) {}, "Symlinking", "");
  auto out = treeAtStoragePath(ctx, step, when, sid, sourcePath, dest.rp_sPath, "");
  const bool linked = std::ranges::any_of(
      out, [](const RestoreResult &r) { return r.outcome == std::optional<bool>(true); });
  removeWhatPlacedNothing(ctx, out, dest, owned, levels, linked, nullptr);
  return out;
}

} // namespace gvm
