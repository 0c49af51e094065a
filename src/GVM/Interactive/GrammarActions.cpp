// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/GrammarActions.hpp"

#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Info/Coverage.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Resolve.hpp"
#include "GVM/Interactive/Listing.hpp"
#include "GVM/Interactive/Paths.hpp"
#include "GVM/StoryTree/Draw.hpp"

namespace gvm {

// The word is joined first and the result made canonical, so a relative word is resolved from the
// shell's directory.
Text canonicalLocalPath(const InteractionStatus &s, ActionContext &ctx, const Text &word) {
  return ctx.canonicalizePath(joinLocalPath(localDir(s), word));
}

void shellScan(const InteractionStatus &s, ActionContext &ctx, std::optional<Priority> priority,
               const std::vector<Text> &words) {
  // Every word is made canonical before addFiles is called, so if one of them throws, no scan has
  // started.
  std::vector<Text> roots;
  roots.reserve(words.size());
  for (const Text &w : words)
    roots.push_back(canonicalLocalPath(s, ctx, w));
  addFiles(ctx, priority, roots);
}

void shellShowCoverage(ActionContext &ctx) {
  for (const CoverageRow &row : showCoverage(ctx, allFileRecords))
    ctx.putLine(OutputLine::printed(showCoverageRow(row)));
}

void shellBackupSize(const InteractionStatus &s, ActionContext &ctx, int64_t budget,
                     const Text &localDir) {
  backupFiles(ctx, canonicalLocalPath(s, ctx, localDir), budget);
}

void shellBackupStoragePath(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                            const Text &path, const Text &localDir) {
  // The two paths are resolved differently: the source becomes a path relative to the storage's
  // root, through the shell's current position, while the target is a path on the local disk.
  Text rel = storedPath(*ctx.state()._st_knowledge, sid, resolveShellPath(s, path));
  Text target = canonicalLocalPath(s, ctx, localDir);
  backupTree(ctx, sid, rel, target);
}

void shellBackupLocalPath(const InteractionStatus &s, ActionContext &ctx, const Text &path,
                          const Text &localDir) {
  std::optional<RichPath> found = lookupRichPath(ctx, joinDir(contextDir(s), path));
  // Resolved before the lookup's result is tested, so an exception from a bad target comes ahead
  // of the "not contained" message.
  Text target = canonicalLocalPath(s, ctx, localDir);
  if (!found) {
    ctx.putLine("The path is not contained in a known storage. Scan it first");
    return;
  }
  // The files to back up are picked from what was recorded, not from the directory as it is now,
  // hence the warning. A path found as "a/b" in storage S is announced as "S:a/b", and that same
  // pair goes to backupTree.
  ctx.putLine("Warning: backup from " + found->rp_sid + ":" + found->rp_relPath +
              " as of last scan");
  ctx.putLine("To backup current contents, perform a scan first");
  backupTree(ctx, found->rp_sid, found->rp_relPath, target);
}

void shellSetRescan(ActionContext &ctx, bool rescan) { ctx.state()._st_withRescan = rescan; }

void shellSetVerbosity(ActionContext &ctx, VerbosityLevel level) {
  // Assigns the level alone instead of replacing the whole verbosity value, which would reset its
  // other settings.
  ctx.state()._st_verbosity._verb_level = level;
}

void shellLabelStorage(ActionContext &ctx, const Text &sid, const Text &label) {
  recordOp(ctx, op::AddStorageLabel{sid, label});
}

void shellLabelEnvironment(ActionContext &ctx, const Text &envid, const Text &label) {
  recordOp(ctx, op::AddEnvironmentLabel{envid, label});
}

Text showDebugStoryTree(const ContentTree &tree) {
  // The callback decides how a file appears in the drawing: it appends the bare index, so no file
  // id has to be looked up.
  return renderLabelledTree(
      drawStoryTree(tree, [](std::string &out, int prec, FidIndex i) { showsInt(out, prec, i); }));
}

} // namespace gvm
