// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Engine.hpp"

#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <map>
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
};

void recordBackedUp(ActionContext &ctx, FrozenFileData &frozen, FidIndex i, const FileId &f) {
  frozen.beforeRecording(i);
  recordFid(ctx, f);
  recordOp(ctx, op::BackupPath{});
  recordOp(ctx, op::Seen{});
}

// Whether the file at dest holds exactly f.
bool holdsContent(ActionContext &ctx, const Text &dest, const FileId &f) {
  auto size = ctx.fileSize(dest);
  if (!size || *size != f.size)
    return false;
  auto id = localFileId(ctx, dest);
  return id && *id == f;
}

} // namespace

void backupEngine(ActionContext &ctx, const std::vector<FileId> &fids, const Text &target,
                  int64_t budget) {
  ctx.state()._st_storages.clear();
  FrozenFileData frozen(ctx);
  ctx.sayAtLevel(VerbosityLevel::Timid, "Env: " + st_sessionEnvid(ctx.state()));
  EnvironmentRoots roots = showEnvironment(ctx);
  if (auto made = ctx.createDirectoryIfMissing(true, target); !made) {
    warnOnErrorUnit(ctx, made);
    return;
  }
  auto sid = storageIdOrInit(ctx, target);
  if (!sid) {
    warnOnErrorUnit(ctx, Result<void>(std::unexpected(sid.error())));
    return;
  }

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
  recordStorage(ctx, *sid, ctx.canonicalizePath(target));

  Loop loop{budget};
  std::vector<std::pair<FidIndex, FileId>> found;
  for (const FileId &wanted : fids) {
    const FidStore &registry = ctx.state()._st_opEnv->_openv_fids;
    auto hit = lookupDigest(registry, wanted.digest);
    // An identity the registry does not hold stops the program here.
    FidIndex i = hit ? hit->second : lookupFileIdIndex(registry, wanted);
    if (present.contains(i))
      continue;
    FileId f = lookupFidIndex(registry, i);
    int64_t rounded = roundedFileSize(f);
    if (rounded > loop.budget)
      continue;

    auto [dir, name] = fileIdNames(f);
    Text sub = joinDirName(target, dir);
    Text dest = joinDirName(sub, name);
    if (ctx.doesFileExist(dest)) {
      if (holdsContent(ctx, dest, f)) {
        ctx.sayAtLevel(VerbosityLevel::Timid, "Found " + dest + " already present; adding");
        found.emplace_back(i, std::move(f));
      } else {
        ctx.sayAtLevel(VerbosityLevel::Quiet,
                       "Skipping " + dest + " present with non-matching FileId");
        ++loop.failures;
      }
      continue;
    }
    warnOnErrorUnit(ctx, ctx.createDirectoryIfMissing(true, sub));
    Text prefix = showNumberGrouped(loop.files) + " " + showNumberGrouped(loop.bytes) + "\t";
    auto copied = verifiedCopy(ctx, f, fileLocations(roots, frozen.at(i)), dest, prefix);
    if (!copied) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping on error: " + copied.error());
      ++loop.failures;
      continue;
    }
    ++loop.files;
    loop.bytes += rounded;
    loop.budget -= rounded;
    recordBackedUp(ctx, frozen, i, f);
  }
  // A content found in place is recorded once the rest of the list is done,
  // the last found first.
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    recordBackedUp(ctx, frozen, it->first, it->second);

  ctx.clearStatusLine();
  ctx.state()._st_storages.clear();
  if (loop.failures > 0)
    ctx.sayAtLevel(VerbosityLevel::Quiet, backupFailuresWarning(loop.failures));
}

} // namespace gvm
