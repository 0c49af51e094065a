// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Temporaries.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <vector>

namespace gvm {

namespace {

// The directories above the one at the canonical path, from "/" down: a
// run into any of them puts the temporaries for its places on a mount at
// or below that one at the mount's top.
std::vector<Text> directoriesAbove(const Text &canonical) {
  std::vector<Text> out;
  if (!canonical.starts_with('/'))
    return out;
  const std::vector<Text> names = splitPathTexts(canonical, PathSplit{.rootAsSlash = true});
  Text at;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    at = i == 0 ? names[0] : at == "/" ? "/" + names[i] : at + "/" + names[i];
    out.push_back(at);
  }
  return out;
}

// Removes them from a mount's top, unless a running run may own them.
void removeAtMountTop(ActionContext &ctx, const std::vector<Text> &above, const PlaceBelow &dir) {
  auto removed = ctx.removeTemporariesUnlessHeld(above, dir);
  if (!removed)
    ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + removed.error().line());
}

} // namespace

void removeTemporariesOfStoppedRuns(ActionContext &ctx, const Text &root) {
  auto mounted = ctx.mountedFileSystems();
  const Text canonical = ctx.canonicalizePath(root);
  const std::vector<Text> above = directoriesAbove(canonical);
  if (!mounted) {
    // The root may be a mount's top, where runs into directories above it
    // put theirs.
    removeAtMountTop(ctx, above, PlaceBelow{root, {}});
    ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + mounted.error().text() +
                                              "; temporaries below file systems mounted in " +
                                              root + " are not looked for");
    return;
  }
  const std::vector<std::vector<Text>> points = mountPointsBelow(canonical, *mounted);
  if (points.empty() || !points.front().empty())
    warnOnErrorUnit(ctx, ctx.removeTemporariesBelow(PlaceBelow{root, {}}, nullptr));
  for (const std::vector<Text> &names : points) {
    if (names.empty()) {
      removeAtMountTop(ctx, above, PlaceBelow{root, {}});
      continue;
    }
    // Reached as places are: a mount point that a symbolic link now stands
    // for, or hides the way to, is no place's.
    if (PlaceStatus top = ctx.statBelow(PlaceBelow{root, names});
        top.blocked || top.kind != PlaceStatus::Kind::Directory)
      continue;
    removeAtMountTop(ctx, above, PlaceBelow{root, names});
  }
}

} // namespace gvm
