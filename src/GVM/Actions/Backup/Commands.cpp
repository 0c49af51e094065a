// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Commands.hpp"

#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/Ranking.hpp"
#include "GVM/Actions/Backup/Walk.hpp"
#include "GVM/Knowledge/Accessors.hpp"

#include <algorithm>

namespace gvm {

bool backupFiles(ActionContext &ctx, const Text &target, int64_t budget) {
  const GVMState &s = ctx.state();
  const Knowledge &k = s._st_knowledge.get();
  const FidStore &registry = s._st_opEnv->_openv_fids;
  auto fids = backupCandidates(k, registry);
  // A content recorded nowhere any more (its last place now holds another)
  // has nothing to be copied from: it is no candidate, and no failure.
  std::vector<FileId> nowhere;
  kd_files(k).forEach([&](FidIndex i, const FileData &fd) {
    if (fd._fd_seen.empty())
      nowhere.push_back(lookupFidIndex(registry, i));
  });
  if (!nowhere.empty()) {
    std::sort(nowhere.begin(), nowhere.end());
    std::erase_if(fids, [&](const FileId &f) {
      return std::binary_search(nowhere.begin(), nowhere.end(), f);
    });
  }
  return backupEngine(ctx, fids, target, budget);
}

bool backupTree(ActionContext &ctx, const Text &sid, const Text &path, const Text &target) {
  const GVMState &s = ctx.state();
  auto tree = storageTreeAt(s._st_knowledge.get(), TimeSpec::At(latestStoryTime), sid);
  std::vector<FileId> fids;
  const FidStore &registry = s._st_opEnv->_openv_fids;
  for (const auto &leaf : storageLeavesAt(tree, path))
    fids.push_back(lookupFidIndex(registry, leaf.second));
  return backupEngine(ctx, fids, target, kTreeBackupBudget);
}

} // namespace gvm
