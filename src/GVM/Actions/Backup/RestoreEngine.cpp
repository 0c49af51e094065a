// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

Text parentDirectory(const Text &path) {
  size_t slash = path.rfind('/');
  if (slash == Text::npos)
    return ".";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/')
    --end;
  return end == 0 ? Text("/") : path.substr(0, end);
}

PlaceBelow restorePlaceOf(const Text &destRoot, const Text &below, const Text &relPath) {
  // Below the destination directory, the names of its relative path after
  // those of `below`.
  std::vector<Text> names = splitPathTexts(relPath);
  size_t skip = std::min(names.size(), splitPath(below).size());
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(skip));
  return PlaceBelow{joinPosixPath(destRoot, below), std::move(names)};
}

namespace {

bool isFileThere(PlaceStatus::Kind k) {
  return k == PlaceStatus::Kind::RegularFile || k == PlaceStatus::Kind::Other;
}

} // namespace

bool restoreGoesOnAfterLook(const PlaceStatus &there) {
  return !there.blockedByLink && !isFileThere(there.reached);
}

StorageWalkHandler<RestoreResult> restoreEngine(ActionContext &ctx, RestoreTransfer transfer,
                                                RestoreRecord record, Text verb, Text below,
                                                const RestoreAhead *ahead) {
  return [&ctx, transfer = std::move(transfer), record = std::move(record), verb = std::move(verb),
          below = std::move(below),
          ahead](const EnvironmentRoots &roots, const FileDataTable &files, FidIndex index,
                 const FileId &fid, const Text &destRoot, const Text &relPath) {
    RestoreResult result{fid, relPath, std::nullopt};
    CopyAheadAnswers *done = ahead ? ahead->answers : nullptr;
    PlaceBelow place = restorePlaceOf(destRoot, below, relPath);
    Text dest = place.path();
    Text line = verb + " " + showFileId(fid) + " to " + dest;
    ctx.sayStatus(line);
    PlaceStatus there = takeLookBelow(ctx, done, place);
    if (there.blockedByLink) {
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     "Warning: Skipping " + showText(dest) + ": " + *there.blocked);
      result.outcome = false;
      return result;
    }
    if (isFileThere(there.reached)) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping " + dest + ": already present");
      return result;
    }
    result.outcome = false;
    auto notRestored = [&](const std::string &why) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: not restored: " + dest + ": " + why);
      return result;
    };
    auto fd = files.find(index);
    if (fd == files.end())
      return notRestored("not found anywhere");
    if (auto made = takeDirectoriesBelow(ctx, done, place.parent()); !made)
      return notRestored(made.error());
    auto moved = transfer(fid, fileLocations(roots, fd->second), place, "");
    if (!moved)
      return notRestored(transferFailureReason(moved.error()));
    // Said only for what was placed.
    ctx.sayAtLevel(VerbosityLevel::Timid, line);
    record(fid, relPath);
    result.outcome = true;
    return result;
  };
}

} // namespace gvm
