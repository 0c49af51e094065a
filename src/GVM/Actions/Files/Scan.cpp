// SPDX-License-Identifier: GPL-3.0-or-later
// The scan run: its roots, its bookkeeping, its walk and its missing files.
#include "GVM/Actions/Files/Scan.hpp"

#include "GVM/Actions/Files/ScanAhead.hpp"
#include "GVM/Actions/Files/ScanRecorder.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Resolve.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Utils/Parallel.hpp"

#include <optional>

namespace gvm {

std::vector<RichPath> resolveScanRoots(ActionContext &ctx, const std::vector<Text> &roots) {
  std::vector<RichPath> resolved;
  std::vector<std::pair<Text, OutputLine>> failed;
  // The new storages' labels are recorded once every root's questions are
  // answered: a scan that the end of input stops at a later root's
  // question records nothing.
  std::vector<op::AddStorageLabel> labels;
  for (const Text &root : roots) {
    auto r = resolveExistingRichPath(ctx, root, labels);
    if (r)
      resolved.push_back(std::move(*r));
    else
      failed.emplace_back(root, r.error().line());
  }
  for (const op::AddStorageLabel &label : labels)
    recordOp(ctx, label);
  for (const auto &[root, error] : failed)
    ctx.sayAtLevel(VerbosityLevel::Quiet,
                   "Warning: error setting StorageId for " + root + ": " + error);
  return resolved;
}

bool scanRoot(ActionContext &ctx, bool rescan, std::optional<Priority> priority,
              const RichPath &root, ExpectedFiles &expected, ScanAhead *ahead,
              ScanRecorder *recorder) {
  bool whole = scanPath(ctx, rescan, root, expected, ahead, recorder);
  if (recorder)
    recorder->finish();
  markRootPriority(ctx, priority, root);
  return whole;
}

bool addFiles(ActionContext &ctx, std::optional<Priority> priority,
              const std::vector<Text> &roots) {
  resetScanStorages(ctx);
  const std::vector<RichPath> richPaths = resolveScanRoots(ctx, roots);
  const StorageRootMap storageRoots = storageRootMapOf(storageRootPairs(richPaths));
  const std::vector<SidPath> sidPaths = rootSidPaths(richPaths);
  if (VerbosityLevel::SayAll <= ctx.state()._st_verbosity._verb_level) {
    ctx.sayAtLevel(VerbosityLevel::SayAll,
                   "richPaths: " + OutputLine::printed(showRichPaths(richPaths)));
    ctx.sayAtLevel(VerbosityLevel::SayAll,
                   "rootSidPaths: " + OutputLine::printed(showSidPaths(sidPaths)));
  }
  const bool rescan = ctx.state()._st_withRescan;
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Adding files");

  ExpectedFiles expected = knownFilesUnder(sidPaths, ctx.state()._st_opEnv->_openv_fids,
                                           ctx.state()._st_knowledge.get());
  // The files are read and hashed ahead on worker threads where the file
  // system offers a reader for them; the walk takes the answers in its order,
  // and what it records is recorded on a thread of its own meanwhile.
  std::optional<ScanRecorder> recorder;
  std::optional<ScanAhead> ahead;
  if (FileSystem *reader = ctx.aheadReader(); reader && aheadWorkers() > 0) {
    recorder.emplace(ctx);
    ahead.emplace(*reader, aheadWorkers(), richPaths, expected, ctx.state(), rescan,
                  ctx.state()._st_withExif, &*recorder);
  }
  bool whole = richPaths.size() == roots.size();
  for (const RichPath &root : richPaths)
    whole = scanRoot(ctx, rescan, priority, root, expected, ahead ? &*ahead : nullptr,
                     recorder ? &*recorder : nullptr) &&
            whole;
  ahead.reset();
  recorder.reset();
  markMissingFiles(ctx, unseenSidPaths(expected), storageRoots);
  ctx.clearStatusLine();
  resetScanStorages(ctx);
  return whole;
}

} // namespace gvm
