// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Engine.hpp"

#include "GVM/Actions/Backup/DurableBatch.hpp"
#include "GVM/Actions/Backup/RestoreEngine.hpp"
#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/Actions/Backup/Temporaries.hpp"
#include "GVM/Actions/Files/CopiesAhead.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree.hpp"
#include "GVM/Utils/Descriptors.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

namespace gvm {

Text backupFailuresWarning(int64_t n) {
  return "Warning: " + std::to_string(n) + " files could not be backed up";
}

namespace {

// The run's view of the knowledge as it was at the start. The run's own
// recordings change the file data of the contents they record and nothing
// else it reads, so each such record is kept as it was before its first
// recording.
class FrozenFileData {
public:
  explicit FrozenFileData(const ActionContext &ctx) : ctx_(ctx) {}

  const FileData &at(FidIndex i) const {
    if (auto it = saved_.find(i); it != saved_.end())
      return it->second ? *it->second : emptyFileData();
    return fileDataOf(ctx_.state()._st_knowledge.get(), i);
  }
  void beforeRecording(FidIndex i) {
    if (saved_.contains(i))
      return;
    const FileData *fd = kd_files(ctx_.state()._st_knowledge.get()).find(i);
    saved_.emplace(i, fd ? std::optional<FileData>(*fd) : std::nullopt);
  }

private:
  const ActionContext &ctx_;
  std::map<FidIndex, std::optional<FileData>> saved_;
};

struct Loop {
  int64_t budget;
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t failures = 0;
  // The contents the budget left out, and the least rounded size among them.
  int64_t leftOut = 0;
  int64_t smallestLeftOut = 0;
};

void recordBackedUp(ActionContext &ctx, FrozenFileData &frozen, FidIndex i, const FileId &f) {
  recordHeldSetUps(ctx);
  frozen.beforeRecording(i);
  recordFid(ctx, f);
  recordOp(ctx, op::BackupPath{});
  recordOp(ctx, op::Seen{});
}

// The line of a content not backed up: the file it was to be copied from
// (or, once copied, its place in the backup) and why.
Text notBackedUpWarning(const Text &path, const std::string &why) {
  std::string reason = why;
  // The reason often names the same file first.
  if (reason.starts_with(path + ": "))
    reason.erase(0, path.size() + 2);
  return "Warning: not backed up: " + path + ": " + reason;
}

// The place of f's copy in the backup directory.
PlaceBelow copyPlace(const Text &target, const FileId &f) {
  auto [dir, name] = fileIdNames(f);
  std::vector<Text> names = splitPathTexts(dir);
  names.push_back(name);
  return PlaceBelow{target, std::move(names)};
}

struct PendingCopy {
  FidIndex index;
  FileId fid;
  Text dest;
  int64_t rounded;
};

// Copies are written and verified into temporaries and made durable a batch
// at a time (GVM/Actions/Backup/DurableBatch): the data flushed, the names
// given, the names flushed, and only then the records. A crash thus never
// leaves a half-written file under a final name, and nothing is recorded
// before its copy is on the disk.
class CopyBatch {
public:
  CopyBatch(ActionContext &ctx, FrozenFileData &frozen, Loop &loop, Text target)
      : ctx_(ctx), frozen_(frozen), loop_(loop), batch_(ctx, std::move(target)) {}
  CopyBatch(const CopyBatch &) = delete;
  CopyBatch &operator=(const CopyBatch &) = delete;
  // A run stopped on the way leaves no temporaries behind: the pending
  // copies are dropped with the batch.

  bool holds(const Text &dest) const { return dests_.contains(dest); }
  // The contents whose copies were not given their names.
  std::vector<FileId> &unfilled() { return unfilled_; }
  // Whether the run left a copy of its own under its name (recorded or
  // not) or recorded one it found in place.
  bool placedAny() const { return !recorded_.empty() || !unrecorded_.empty() || foundRecorded_; }

  // The verified copy in its temporary, for the place.
  void add(PendingCopy p, std::unique_ptr<PendingFile> temporary, const PlaceBelow &place) {
    bytes_ += p.rounded;
    dests_.insert(p.dest);
    batch_.add(std::move(temporary), place);
    pending_.push_back(std::move(p));
    if (pending_.size() >= kBackupBatchFiles || bytes_ >= kBatchBytes)
      flush();
  }

  void flush() {
    std::vector<PendingCopy> batch = std::move(pending_);
    pending_.clear();
    dests_.clear();
    bytes_ = 0;
    batch_.flush(DurableBatch::Outcomes{
        .notPlaced = [&](size_t i, const std::string &failure) { abandon(batch[i], failure); },
        // The copies under their final names are whole and verified; when
        // their names may not be on the disk they are left unrecorded, and a
        // later run reads them back before taking them. They stay in the
        // directory, so their sizes stay taken from the budget.
        .namesNotDurable =
            [&](const Text &, const std::string &failure, const std::vector<size_t> &copies) {
              for (size_t i : copies) {
                abandon(batch[i], failure, false);
                unrecorded_.insert(batch[i].dest);
              }
            },
        .durable =
            [&](size_t i) {
              recordBackedUp(ctx_, frozen_, batch[i].index, batch[i].fid);
              recorded_.insert(batch[i].dest);
            },
    });
  }

  // The run's own copy is at dest, left unrecorded (said and counted
  // already): the same content listed again has nothing more to do there.
  bool leftUnrecorded(const Text &dest) const { return unrecorded_.contains(dest); }

  // Contents found in place (index, identity), recorded once the rest of
  // the list is done, the last found first, and only once their names are
  // known durable: a run killed between its names and their flush left
  // them there. Those left unrecorded are said once per file system, as a
  // restore says them, and counted as not backed up.
  // The run's own copies (the same content listed again) are durable
  // already.
  void recordFound(const std::vector<std::pair<FidIndex, FileId>> &found, const Text &target) {
    std::vector<Text> places;
    std::vector<size_t> placeOf(found.size(), 0);
    for (size_t k = 0; k < found.size(); ++k) {
      Text place = copyPlace(target, found[k].second).path();
      if (recorded_.contains(place))
        continue;
      placeOf[k] = places.size() + 1;
      places.push_back(std::move(place));
    }
    const auto notDurable = batch_.flushNamesOfFound(places);
    for (size_t k = found.size(); k-- > 0;) {
      if (placeOf[k] != 0 && notDurable[placeOf[k] - 1]) {
        batch_.sayNotRecorded(*notDurable[placeOf[k] - 1]);
        ++loop_.failures;
        continue;
      }
      recordBackedUp(ctx_, frozen_, found[k].first, found[k].second);
      foundRecorded_ = true;
    }
  }

private:
  // The copy did not happen after all: it is reported as a failed copy is,
  // and, when nothing of it stays (`gone`), its size goes back to the budget.
  void abandon(const PendingCopy &p, const std::string &failure, bool gone = true) {
    if (gone)
      unfilled_.push_back(p.fid);
    ctx_.sayAtLevel(VerbosityLevel::Quiet, notBackedUpWarning(p.dest, failure));
    ++loop_.failures;
    --loop_.files;
    loop_.bytes -= p.rounded;
    if (gone)
      loop_.budget += p.rounded;
  }

  ActionContext &ctx_;
  FrozenFileData &frozen_;
  Loop &loop_;
  DurableBatch batch_;
  std::vector<PendingCopy> pending_; // beside the batch's copies
  std::unordered_set<Text> dests_;
  // The places of the run's own copies, recorded or left unrecorded.
  std::unordered_set<Text> recorded_, unrecorded_;
  std::vector<FileId> unfilled_;
  int64_t bytes_ = 0;
  bool foundRecorded_ = false;
};

// The hidden temporaries that earlier versions wrote beside each copy,
// ".<digest>_<size>.<32 hexadecimal digits>.tmp".
bool isEarlierTemporary(const Text &name) {
  constexpr size_t kIdDigits = 32;
  if (name.size() < 2 + kIdDigits + 5 || name[0] != '.' || !name.ends_with(".tmp"))
    return false;
  size_t idStart = name.size() - 4 - kIdDigits;
  if (name[idStart - 1] != '.')
    return false;
  for (size_t i = idStart; i < idStart + kIdDigits; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'a' || name[i] > 'f'))
      return false;
  Text copyName = name.substr(1, idStart - 2);
  return copyName.size() > 4 &&
         parseFileIdName(copyName.substr(0, 2) + "/" + copyName.substr(2, 2) + "/" + copyName)
             .has_value();
}

// Removes the earlier temporaries beside the copies; true when every
// directory of copies was looked through.
bool removeEarlierTemporaries(ActionContext &ctx, const Text &target) {
  // The two levels of directories of copies; links are passed over.
  auto subdirectories = [&](const PlaceBelow &dir) {
    std::vector<Text> out;
    auto names = listDirectoryFS(ctx, dir.path());
    for (Text &n : names ? *names : std::vector<Text>{}) {
      PlaceBelow sub{dir.root, dir.names};
      sub.names.push_back(n);
      if (n.size() == 2 && ctx.statBelow(sub).kind == PlaceStatus::Kind::Directory)
        out.push_back(std::move(n));
    }
    return out;
  };
  bool removed = true;
  for (const Text &a : subdirectories(PlaceBelow{target, {}}))
    for (const Text &b : subdirectories(PlaceBelow{target, {a}})) {
      Result<void> r = ctx.removeTemporariesBelow(PlaceBelow{target, {a, b}}, isEarlierTemporary);
      warnOnErrorUnit(ctx, r);
      removed = removed && r.has_value();
    }
  return removed;
}

// Under the lock: what stopped runs left is nobody's. Named temporaries lie
// in the root, or at the tops of the mounts below it (Temporaries.hpp).
// Earlier versions locked a file at the root instead of the directory, and
// put their temporaries beside the copies: a lock file that is still empty
// says those were not looked for yet. The lock file goes once that is
// done, so that no file of ours but the identity file is taken for a
// content of the backup storage.
void removeLeftovers(ActionContext &ctx, const Text &target) {
  removeTemporariesOfStoppedRuns(ctx, target);
  const PlaceBelow lockFile{target, {Text(kEarlierLockName)}};
  if (ctx.statBelow(lockFile).kind != PlaceStatus::Kind::RegularFile)
    return;
  auto size = ctx.fileSize(lockFile.path());
  if (!size || (*size == 0 && !removeEarlierTemporaries(ctx, target)))
    return; // looked for again by the next run
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Removing " + OutputLine::quoted(lockFile.path()) +
                                             ", the lock file of an earlier version");
  warnOnErrorUnit(ctx, ctx.removeTemporariesBelow(PlaceBelow{target, {}}, [](const Text &n) {
    return n == kEarlierLockName;
  }));
}

// Why the regular file at dest is no copy of f; nothing when it holds
// exactly f.
std::optional<std::string> notACopyOf(ActionContext &ctx, const Text &dest, const FileId &f) {
  const std::string other = "present with non-matching FileId";
  auto size = ctx.fileSize(dest);
  if (!size)
    return size.error().text();
  if (*size != f.size)
    return other;
  auto id = localFileId(ctx, dest);
  if (!id)
    return id.error().text();
  if (*id != f)
    return other;
  return std::nullopt;
}

// Whether the run goes on to copy after what it found at the place: the
// place is free (or its way blocked by no link).
bool copiesAfterLook(const PlaceStatus &there) {
  if (there.blockedByLink || there.kind == PlaceStatus::Kind::SymbolicLink)
    return false;
  return there.kind == PlaceStatus::Kind::Absent || there.blocked.has_value();
}

// Chooses, ahead of the run, the contents it will copy, and hands them to
// the workers. The run's own choice depends on the budget left, which an
// earlier copy that fails (or finds its content in place) gives back; the
// planner counts every content it expects to be copied as taken, so the
// budget the run has is never less than the planner's, and each content
// the planner takes the run takes too. A content that the planner's budget
// leaves out is passed only while no copy of the planner is still to be
// taken (its budget is then the run's own); else the planner waits there
// for the run. A content listed again, whose first copy the run may still
// name, is left to the run.
class BackupPlanner {
public:
  BackupPlanner(CopiesAhead &ahead, const ActionContext &ctx, const std::vector<FileId> &fids,
                const std::unordered_set<FidIndex> &present, const EnvironmentRoots &roots,
                const FrozenFileData &frozen, const Text &target, const CopyBatch &batch)
      : ahead_(ahead), ctx_(ctx), fids_(fids), present_(present), roots_(roots), frozen_(frozen),
        target_(target), batch_(batch) {}

  // The run is at its file k with `budget` left.
  void fill(size_t k, int64_t budget) {
    ahead_.passBefore(k);
    while (!window_.empty() && window_.front().first < k) {
      inWindow_.erase(window_.front().second);
      window_.pop_front();
    }
    if (next_ <= k) {
      next_ = k;
      budget_ = budget;
      exact_ = true;
    }
    const FidStore &registry = ctx_.state()._st_opEnv->_openv_fids;
    while (!over_ && next_ < fids_.size() && ahead_.hasRoom()) {
      auto hit = lookupDigest(registry, fids_[next_].digest);
      if (!hit) {
        over_ = true; // the run stops there
        break;
      }
      const FidIndex i = hit->second;
      if (present_.contains(i)) {
        ++next_;
        continue;
      }
      const FileId &f = lookupFidIndex(registry, i);
      const int64_t rounded = roundedFileSize(f);
      if (rounded > budget_) {
        if (!exact_)
          break; // waits for the run
        ++next_;
        continue;
      }
      budget_ -= rounded;
      exact_ = false;
      PlaceBelow place = copyPlace(target_, f);
      if (!inWindow_.contains(i) && !batch_.holds(place.path())) {
        ahead_.add(next_, CopyAsked{f, fileLocations(roots_, frozen_.at(i)), std::move(place)});
        window_.emplace_back(next_, i);
        inWindow_.insert(i);
      }
      ++next_;
    }
    ahead_.submit();
  }

private:
  CopiesAhead &ahead_;
  const ActionContext &ctx_;
  const std::vector<FileId> &fids_;
  const std::unordered_set<FidIndex> &present_;
  const EnvironmentRoots &roots_;
  const FrozenFileData &frozen_;
  const Text &target_;
  const CopyBatch &batch_;
  size_t next_ = 0;
  int64_t budget_ = 0;
  bool exact_ = true;
  bool over_ = false;
  std::deque<std::pair<size_t, FidIndex>> window_; // added, not yet passed by the run
  std::unordered_set<FidIndex> inWindow_;
};

// At the end of the run: the directories of copies it may have made for
// places it did not fill go where they are empty.
void removeUnfilledDirectories(ActionContext &ctx, const Text &target,
                               const std::vector<FileId> &unfilled) {
  std::vector<PlaceBelow> dirs;
  dirs.reserve(unfilled.size());
  for (const FileId &f : unfilled)
    dirs.push_back(copyPlace(target, f).parent());
  removeEmptyPlaceDirectories(ctx, dirs);
}

// The line of a run that placed nothing and failed nothing, where that was
// not what it was asked: nothing to back up was known, or the budget held
// none of what was to be copied. Nothing where the backup holds every
// content of the list.
std::optional<Text> nothingDoneWarning(const std::vector<FileId> &fids, const Loop &loop,
                                       int64_t budget) {
  if (fids.empty())
    return Text("Warning: nothing backed up: no file to back up is known");
  if (loop.leftOut > 0)
    return "Warning: nothing backed up: no copy fits in the budget of " + std::to_string(budget) +
           " bytes (the smallest takes " + std::to_string(loop.smallestLeftOut) + ")";
  return std::nullopt;
}

// Whether every content of the list within the budget is on the backup
// now; `placed`: whether the run left a copy there (the storage it set up
// stays with it; else the caller takes what it made away).
bool backupUnderLock(ActionContext &ctx, FrozenFileData &frozen, const EnvironmentRoots &roots,
                     const std::vector<FileId> &fids, const Text &target, int64_t budget,
                     bool &placed) {
  auto sid = storageIdOrInit(ctx, target);
  if (!sid) {
    warnOnErrorUnit(ctx, Result<void>(std::unexpected(sid.error())));
    return false;
  }
  removeLeftovers(ctx, target);

  std::unordered_set<FidIndex> present;
  std::vector<FidIndex> presentSorted;
  {
    const auto &contents = kd_contents(ctx.state()._st_knowledge.get());
    if (auto it = contents.find(*sid); it != contents.end())
      presentSorted = treeFiles(storyChildrenAt(latestStoryTime, it->second));
    std::sort(presentSorted.begin(), presentSorted.end());
    presentSorted.erase(std::unique(presentSorted.begin(), presentSorted.end()),
                        presentSorted.end());
    present.insert(presentSorted.begin(), presentSorted.end());
  }
  Text seen = "Seen fid indices: fromList ";
  showsList(seen, presentSorted, [](std::string &o, FidIndex i) { showsInt(o, i); });
  ctx.sayAtLevel(VerbosityLevel::SayAll, seen);

  // The backup is found again from any directory by its canonical root.
  recordStorageAfterSetUps(ctx, *sid, ctx.canonicalizePath(target));

  Loop loop{budget};
  std::vector<std::pair<FidIndex, FileId>> found;
  CopyBatch batch(ctx, frozen, loop, target);
  // The copies are written ahead on the workers; the run takes each where
  // it gets to it. Declared after the batch: gone (joined, its copies not
  // taken dropped) before it.
  std::optional<CopiesAhead> ahead;
  std::optional<BackupPlanner> planner;
  if (FileSystem *reader = ctx.aheadReader(); reader && aheadWorkers() > 0) {
    ahead.emplace(*reader, aheadWorkers(), copiesAfterLook, true);
    planner.emplace(*ahead, ctx, fids, present, roots, frozen, target, batch);
  }
  for (size_t k = 0; k < fids.size(); ++k) {
    if (planner)
      planner->fill(k, loop.budget);
    const FileId &wanted = fids[k];
    const FidStore &registry = ctx.state()._st_opEnv->_openv_fids;
    auto hit = lookupDigest(registry, wanted.digest);
    // An identity the registry does not hold stops the program here.
    FidIndex i = hit ? hit->second : lookupFileIdIndex(registry, wanted);
    if (present.contains(i))
      continue;
    FileId f = lookupFidIndex(registry, i);
    int64_t rounded = roundedFileSize(f);
    if (rounded > loop.budget) {
      if (loop.leftOut++ == 0 || rounded < loop.smallestLeftOut)
        loop.smallestLeftOut = rounded;
      continue;
    }

    PlaceBelow place = copyPlace(target, f);
    Text dest = place.path();
    // The same content listed again finds its first copy in place.
    if (batch.holds(dest))
      batch.flush();
    CopyAheadAnswers *done = ahead ? ahead->take(k) : nullptr;
    PlaceStatus there = takeLookBelow(ctx, done, place);
    // Whatever stands at the place is left there, and only a regular file
    // can be a copy; a link, at the place or on the way, is neither written
    // through nor taken for one.
    std::optional<std::string> inTheWay;
    if (there.blockedByLink) {
      inTheWay = there.blocked ? there.blocked->text() : "a link in the way";
    } else if (there.blocked || there.kind == PlaceStatus::Kind::Absent) {
      // copied to below
    } else if (there.kind == PlaceStatus::Kind::SymbolicLink) {
      inTheWay = "a link in the way";
    } else if (there.kind != PlaceStatus::Kind::RegularFile) {
      inTheWay = "not a regular file in the way";
    } else if (inTheWay = notACopyOf(ctx, dest, f); !inTheWay) {
      if (batch.leftUnrecorded(dest))
        continue;
      ctx.sayAtLevel(VerbosityLevel::Timid, "Found " + dest + " already present; adding");
      found.emplace_back(i, std::move(f));
      continue;
    }
    if (inTheWay) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, notBackedUpWarning(dest, *inTheWay));
      ++loop.failures;
      continue;
    }
    std::vector<Text> sources = fileLocations(roots, frozen.at(i));
    // Where the place's directories cannot be made nothing can go: that is
    // the content's one reason.
    if (auto made = takeDirectoriesBelow(ctx, done, place.parent()); !made) {
      batch.unfilled().push_back(f); // the first of its two may have been made
      ctx.sayAtLevel(
          VerbosityLevel::Quiet,
          notBackedUpWarning(sources.empty() ? showFileId(f) : sources.front(), made.error().text()));
      ++loop.failures;
      continue;
    }
    Text prefix = showNumberGrouped(loop.files) + " " + showNumberGrouped(loop.bytes) + "\t";
    auto copied = takeVerifiedCopy(ctx, done, f, sources, place, prefix);
    if (!copied) {
      batch.unfilled().push_back(f);
      std::string why = transferFailureReason(copied.error());
      if (sources.empty())
        if (auto failed = failedLookFor(roots, frozen.at(i)))
          why = std::move(*failed);
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     notBackedUpWarning(sources.empty() ? showFileId(f) : sources.front(), why));
      ++loop.failures;
      continue;
    }
    ++loop.files;
    loop.bytes += rounded;
    loop.budget -= rounded;
    batch.add(PendingCopy{i, std::move(f), std::move(dest), rounded}, std::move(*copied), place);
  }
  batch.flush();
  batch.recordFound(found, target);

  removeUnfilledDirectories(ctx, target, batch.unfilled());
  placed = batch.placedAny();
  ctx.clearStatusLine();
  ctx.state()._st_storages.clear();
  if (loop.failures > 0) {
    ctx.sayAtLevel(VerbosityLevel::Quiet, backupFailuresWarning(loop.failures));
    return false;
  }
  if (placed)
    return true;
  auto nothingDone = nothingDoneWarning(fids, loop, budget);
  if (nothingDone)
    ctx.sayAtLevel(VerbosityLevel::Quiet, *nothingDone);
  return !nothingDone;
}

} // namespace

bool backupEngine(ActionContext &ctx, const std::vector<FileId> &fids, const Text &target,
                  int64_t budget) {
  // Below the descriptors a backup needs it does nothing, whichever way it
  // came in (the command line stops before it gets here): refused as a
  // restore is.
  if (auto tooFew = tooFewOpenFilesFor("A backup")) {
    ctx.sayAtLevel(VerbosityLevel::Quiet, "Error: " + *tooFew);
    return false;
  }
  ctx.state()._st_storages.clear();
  FrozenFileData frozen(ctx);
  ctx.sayAtLevel(VerbosityLevel::Timid, "Env: " + st_sessionEnvid(ctx.state()));
  EnvironmentRoots roots = showEnvironment(ctx);
  // A directory that is not there yet is made once its storage is set up
  // (its label asked for): a run stopped at the question leaves nothing.
  // A run that then places nothing, for whatever reason, takes away what it
  // made: the storage it set up (its records wait for the first copy's) and
  // the directory's new levels.
  const std::vector<Text> levels = newDirectoryLevels(ctx, target);
  SetUpHold hold(ctx, true);
  bool placed = false;
  auto placedNothing = [&] {
    // Under the lock where there is one: a run that takes it next sets the
    // directory up anew.
    if (!placed && hold.holdsSetUp())
      hold.drop();
  };
  auto removeLevels = [&] {
    if (!placed)
      removeEmptyDirectories(ctx, levels);
  };
  if (!levels.empty())
    if (auto sid = storageIdOrInit(ctx, target); !sid) {
      warnOnErrorUnit(ctx, Result<void>(std::unexpected(sid.error())));
      return false;
    }
  if (auto made = ctx.createDirectoryIfMissing(true, target); !made) {
    warnOnErrorUnit(ctx, made);
    placedNothing();
    removeLevels();
    return false;
  }
  // Two backups into one directory take turns: one lock of the directory
  // for the whole run. Without it the leftovers could be another run's.
  bool whole = false;
  auto run = ctx.withDirectoryLock(target, [&](const Result<void> &locked) {
    if (locked)
      whole = backupUnderLock(ctx, frozen, roots, fids, target, budget, placed);
    else
      warnOnErrorUnit(ctx, locked);
    placedNothing();
  });
  if (!run)
    placedNothing(); // the lock was never taken
  removeLevels();
  warnOnErrorUnit(ctx, run);
  return whole && run.has_value();
}

} // namespace gvm
