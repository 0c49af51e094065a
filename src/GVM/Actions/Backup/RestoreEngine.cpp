// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/RestoreEngine.hpp"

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

StorageWalkHandler<RestoreResult> restoreEngine(ActionContext &ctx, RestoreTransfer transfer,
                                                RestoreRecord record, Text verb) {
  return [&ctx, transfer = std::move(transfer), record = std::move(record), verb = std::move(verb)](
             const EnvironmentRoots &roots, const FileDataTable &files, FidIndex index,
             const FileId &fid, const Text &destRoot, const Text &relPath) {
    RestoreResult result{fid, relPath, std::nullopt};
    Text dest = joinPosixPath(destRoot, relPath);
    Text line = verb + " " + showFileId(fid) + " to " + dest;
    ctx.sayAtLevel(VerbosityLevel::Timid, line);
    ctx.sayStatus(line);
    if (ctx.doesFileExist(dest)) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping");
      return result;
    }
    result.outcome = false;
    if (!ctx.createDirectoryIfMissing(true, parentDirectory(dest)))
      return result;
    auto fd = files.find(index);
    if (fd == files.end()) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping: not found anywhere");
      return result;
    }
    auto moved = transfer(fid, fileLocations(roots, fd->second), dest, "");
    if (!moved) {
      ctx.sayAtLevel(VerbosityLevel::Chatty,
                     "Skipping: not found anywhere (" + moved.error() + ")");
      return result;
    }
    record(fid, relPath);
    result.outcome = true;
    return result;
  };
}

} // namespace gvm
