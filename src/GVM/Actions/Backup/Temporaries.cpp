// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Temporaries.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <map>
#include <utility>
#include <vector>

namespace gvm {

void removeTemporariesOfStoppedRuns(ActionContext &ctx, const Text &root) {
  warnOnErrorUnit(ctx, ctx.removeTemporariesBelow(PlaceBelow{root, {}}, nullptr));
  auto mounted = ctx.mountedFileSystems();
  if (!mounted) {
    ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + mounted.error().text() +
                                              "; temporaries below file systems mounted in " +
                                              root + " are not looked for");
    return;
  }
  // The mount points below the root, by their names below it: the table
  // names them by their real paths. Of two at one point the later one is
  // the one seen.
  const Text canonical = ctx.canonicalizePath(root);
  const Text prefix = canonical.ends_with('/') ? canonical : canonical + "/";
  std::map<std::vector<Text>, bool> below;
  for (const MountedFileSystem &m : *mounted)
    if (m.mountPoint.size() > prefix.size() && m.mountPoint.starts_with(prefix))
      below.insert_or_assign(splitPathTexts(std::string_view(m.mountPoint).substr(prefix.size())),
                             m.holdsFiles);
  for (const auto &[names, holdsFiles] : below) {
    if (!holdsFiles || names.empty())
      continue;
    // Reached as places are: a mount point that a symbolic link now stands
    // for, or hides the way to, is not entered.
    if (PlaceStatus top = ctx.statBelow(PlaceBelow{root, names});
        top.blocked || top.kind != PlaceStatus::Kind::Directory)
      continue;
    std::vector<std::vector<Text>> ahead{names};
    while (!ahead.empty()) {
      std::vector<Text> dir = std::move(ahead.back());
      ahead.pop_back();
      auto directories = ctx.removeTemporariesListingDirectories(PlaceBelow{root, dir});
      if (!directories) {
        ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + directories.error().text());
        continue;
      }
      // Taken from the back: the walk goes in code-point order.
      for (auto d = directories->rbegin(); d != directories->rend(); ++d) {
        std::vector<Text> sub = dir;
        sub.push_back(std::move(*d));
        if (!below.contains(sub))
          ahead.push_back(std::move(sub));
      }
    }
  }
}

} // namespace gvm
