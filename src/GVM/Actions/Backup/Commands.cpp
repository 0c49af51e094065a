// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Commands.hpp"

#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/Ranking.hpp"
#include "GVM/Actions/Backup/Walk.hpp"

namespace gvm {

bool backupFiles(ActionContext &ctx, const Text &target, int64_t budget) {
  const GVMState &s = ctx.state();
  auto fids = backupCandidates(s._st_knowledge.get(), s._st_opEnv->_openv_fids);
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
