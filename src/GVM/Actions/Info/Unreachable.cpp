// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Unreachable.hpp"

#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Knowledge/Accessors.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace gvm {

// Gathers the contents that have no sighting on a storage with a root in the current environment,
// and the ids of the storages that do hold them.
UnreachableFiles showUnreachableFiles(ActionContext &ctx) {
  EnvironmentRoots roots = showEnvironment(ctx);
  std::set<Text, std::less<>> present;
  for (const auto &[sid, paths] : roots)
    if (!paths.empty())
      present.insert(sid);

  UnreachableFiles out;
  std::set<Text, std::less<>> holding;
  std::vector<std::string_view> holders;
  kd_files(ctx.state()._st_knowledge.get()).forEach([&](FidIndex i, const FileData &fd) {
    // Sightings are ordered by storage id, so equal ids are neighbours.
    holders.clear();
    for (const Sighting &s : fd._fd_seen) {
      std::string_view sid = s.sid;
      if (holders.empty() || holders.back() != sid)
        holders.push_back(sid);
    }
    // One present holder is enough to skip the content. Without sightings there is no holder, so
    // the content is listed but adds no storage.
    if (std::any_of(holders.begin(), holders.end(),
                    [&](std::string_view sid) { return present.contains(sid); }))
      return;
    out.files.push_back(i);
    for (std::string_view sid : holders)
      holding.emplace(sid);
  });
  // The walk runs in ascending index order, so this puts the highest index first.
  std::reverse(out.files.begin(), out.files.end());
  out.storages.assign(holding.begin(), holding.end());
  return out;
}

} // namespace gvm
