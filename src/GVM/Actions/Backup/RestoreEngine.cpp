// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include "GVM/Actions/Files/Locations.hpp"
#include "GVM/Actions/Files/Transfers.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/SeenStorages.hpp"
#include "GVM/Show.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace gvm {

// Carries out one step of a restore for each file of a walk, and handles the directories around
// it. The handler from restoreEngine looks at the place, makes its directories, runs the given
// transfer and then the record, and turns a problem with one file into a warning and an outcome so
// that the walk goes on. newDirectoryLevels tells beforehand which directories a run would make,
// and removeEmptyPlaceDirectories clears empty ones afterwards. restorePlaceOf does the mapping
// from a walk's path to its place.
Text parentDirectory(const Text &path) {
  size_t slash = path.rfind('/');
  if (slash == Text::npos)
    return ".";
  size_t end = slash;
  // A run of slashes counts as one: "a//b" has its last slash at 2, end drops to 1 and "a" is
  // returned. For "/b" end is 0, which gives the root.
  while (end > 0 && path[end - 1] == '/')
    --end;
  return end == 0 ? Text("/") : path.substr(0, end);
}

// The missing levels, deepest first: for "x/y/z" where just "x" exists, "x/y/z" and "x/y". Empty
// when the path exists already, or when the nearest thing that exists above it is not a directory,
// since nothing could be made below that.
std::vector<Text> newDirectoryLevels(FileSystem &fs, const Text &path) {
  std::vector<Text> levels;
  // A path that holds a NUL names nothing, and nothing can be made there.
  if (path.find('\0') != Text::npos || fs.doesFileOrDirectoryExist(path))
    return levels;
  levels.push_back(path);
  for (Text p = path;;) {
    // parentDirectory returns "." and "/" unchanged, so the loop has to end here.
    if (p == "." || p == "/") {
      if (!fs.doesDirectoryExist(p))
        levels.clear();
      return levels;
    }
    p = parentDirectory(p);
    if (auto there = fs.doesFileOrDirectoryExist(p)) {
      if (*there != IsFileOrDirectory::IsDirectory)
        levels.clear();
      return levels;
    }
    levels.push_back(p);
  }
}

bool isNewDirectoryPath(FileSystem &fs, const Text &path) {
  return !newDirectoryLevels(fs, path).empty();
}

void removeEmptyPlaceDirectories(FileSystem &fs, const std::vector<PlaceBelow> &dirs) {
  // Each directory on the way below the root, once, the deepest first.
  std::map<std::pair<size_t, Text>, PlaceBelow, std::greater<>> ways;
  for (const PlaceBelow &dir : dirs)
    for (size_t k = 1; k <= dir.names.size(); ++k) {
      PlaceBelow way{dir.root, {dir.names.begin(), dir.names.begin() + static_cast<std::ptrdiff_t>(k)}};
      Text path = way.path();
      // The depth leads the key and std::greater reverses the order, so "a/b" (2) goes before "a"
      // (1), which may be empty by its turn. A directory shared by several places is kept once.
      ways.try_emplace({k, std::move(path)}, std::move(way));
    }
  for (const auto &[key, way] : ways) {
    // Reached as places are: a link on the way, or at the name, is passed.
    if (PlaceStatus st = fs.statBelow(way); st.blocked || st.kind != PlaceStatus::Kind::Directory)
      continue;
    (void)fs.removeEmptyDirectory(key.second);
  }
}

PlaceBelow restorePlaceOf(const Text &destRoot, const Text &below, const Text &relPath) {
  // Below the destination directory, the names of its relative path after
  // those of `below`.
  std::vector<Text> names = splitPathTexts(relPath);
  // With below "a/b" and relPath "a/b/c/d", two names are dropped and "c/d" remains below
  // destRoot/a/b. Names are dropped by count without being compared, so relPath has to begin with
  // below.
  size_t skip = std::min(names.size(), splitPath(below).size());
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(skip));
  return PlaceBelow{joinPosixPath(destRoot, below), std::move(names)};
}

namespace {

// A directory does not count, so one standing at the place lets the step go on to the transfer.
bool isFileThere(PlaceStatus::Kind k) {
  return k == PlaceStatus::Kind::RegularFile || k == PlaceStatus::Kind::Other;
}

} // namespace

OutputLine unreachableCopiesText(const Knowledge &k, const FileData &data) {
  const SeenStorages *seen = findComponent<SeenStorages>(k);
  OutputLine out = "no reachable copy; copies on ";
  std::string_view last;
  bool first = true;
  // Only neighbouring repeats are merged: sightings on A, A, B read "A, B", but A, B, A would name
  // A twice.
  for (const Sighting &s : data._fd_seen) {
    const std::string_view sid = s.sid.str();
    if (!first && sid == last)
      continue;
    if (!first)
      out += ", ";
    first = false;
    last = sid;
    const LabelList *labels = nullptr;
    if (seen)
      if (auto it = seen->_ss_storages.find(Text(sid)); it != seen->_ss_storages.end())
        labels = &it->second;
    if (labels && !labels->empty())
      out += OutputLine::quoted(labels->front()) + " (" + Text(sid) + ")";
    else
      out += Text(sid);
  }
  return out;
}

// Has to agree with the two early returns of the step in restoreEngine; otherwise copies would be
// written ahead for files the step passes over.
bool restoreGoesOnAfterLook(const PlaceStatus &there) {
  return !there.blockedByLink && !isFileThere(there.reached);
}

StorageWalkHandler<RestoreResult> restoreEngine(ActionContext &ctx, RestoreTransfer transfer,
                                                RestoreRecord record, Text verb, Text below,
                                                const RestoreAhead *ahead,
                                                const RestoreFoundInPlace *found) {
  // ctx is held by reference and ahead and found as pointers, so all three must outlive the
  // returned handler.
  return [&ctx, transfer = std::move(transfer), record = std::move(record), verb = std::move(verb),
          below = std::move(below), ahead,
          found](const EnvironmentRoots &roots, const FileDataTable &files, FidIndex index,
                 const FileId &fid, const Text &destRoot, const Text &relPath) {
    RestoreResult result{fid, relPath, std::nullopt};
    // Read anew for each file, because the walk fills the slot before the step and clears it
    // afterwards.
    CopyAheadAnswers *done = ahead ? ahead->answers : nullptr;
    PlaceBelow place = restorePlaceOf(destRoot, below, relPath);
    Text dest = place.path();
    Text line = verb + " " + showFileId(fid) + " to " + dest;
    ctx.sayStatus(line);
    PlaceStatus there = takeLookBelow(ctx, done, place);
    if (there.blockedByLink) {
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     "Warning: Skipping " + OutputLine::quoted(dest) + ": " + there.blocked->text());
      result.outcome = false;
      return result;
    }
    if (isFileThere(there.reached)) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping " + dest + ": already present");
      // A copy an earlier run put there (and was stopped before recording)
      // counts once it is read back whole; only a regular file is a copy.
      if (found && there.kind == PlaceStatus::Kind::RegularFile && !found->known(index, relPath) &&
          takeHoldsContent(ctx, done, dest, fid))
        found->record(fid, relPath);
      // The outcome is still empty here, which means already present and is not counted as a
      // failure.
      return result;
    }
    // From here on each return reports a failure unless the transfer succeeds.
    result.outcome = false;
    auto notRestored = [&](const OutputLine &why) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: not restored: " + dest + ": " + why);
      return result;
    };
    auto fd = files.find(index);
    if (fd == files.end())
      return notRestored("not found anywhere");
    if (auto made = takeDirectoriesBelow(ctx, done, place.parent()); !made)
      return notRestored(made.error().line());
    // The directories are made before the candidates are known, so a file without a copy can leave
    // empty ones for the cleanup at the end of the run.
    std::vector<Text> candidates = fileLocations(roots, fd->second);
    const bool reachable = !candidates.empty();
    auto moved = transfer(fid, candidates, place, "");
    if (!moved) {
      // The storages are named just when there was no candidate to try although sightings are
      // known; otherwise the transfer's own reason is given.
      if (!reachable && !fd->second._fd_seen.empty() && isNoCandidate(moved.error())) {
        // Out of reach only where every look at its storages succeeded.
        if (auto failed = failedLookFor(roots, fd->second))
          return notRestored(*failed);
        return notRestored(unreachableCopiesText(ctx.state()._st_knowledge.get(), fd->second));
      }
      return notRestored(transferFailureReason(moved.error()));
    }
    // Said only for what was placed.
    ctx.sayAtLevel(VerbosityLevel::Timid, line);
    // Must follow the transfer: in a restore by copy this fills in the batch entry which the
    // transfer has just added.
    record(fid, relPath);
    result.outcome = true;
    return result;
  };
}

} // namespace gvm
