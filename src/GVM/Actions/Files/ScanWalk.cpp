// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's walk through directories, and what it records for its roots
// and for the files it did not meet.
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Files/ScanAhead.hpp"
#include "GVM/Actions/Files/ScanRecorder.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

namespace {

// One root's walk: the directories on the current descent, by the name the
// system gives them, with the path each was entered under. Its questions go
// to the reading ahead while that answers them, and to the file system
// otherwise.
struct Walk {
  ActionContext &ctx;
  bool rescan;
  ExpectedFiles &expected;
  ScanAhead *ahead;
  ScanRecorder *recorder;
  std::vector<std::pair<DeviceInode, Text>> descent;
  bool whole = true; // nothing failed to be read

  void path(const RichPath &rp) {
    AheadAnswers *a = ahead ? ahead->next(rp.rp_canPath) : nullptr;
    if (a)
      a->sameRichPath = a->rp.rp_sid == rp.rp_sid && a->rp.rp_relPath == rp.rp_relPath;
    path(rp, a);
  }

  // The path with what was found at it ahead (null: nothing).
  void path(const RichPath &rp, AheadAnswers *a) {
    // The directory test, and for anything else its size, in one look.
    DirectoryOrSize what;
    if (a) {
      ctx.takeAhead(AheadStep::DirectoryOrSize, rp.rp_canPath, a->look.directory);
      what = std::move(a->look);
    } else {
      what = ctx.directoryOrFileSize(rp.rp_canPath);
    }
    if (what.directory) {
      directory(rp, what, a);
      return;
    }
    const bool read = scanFile(ctx, rescan, rp, what, expected, a, recorder);
    whole = whole && read;
  }

  void directory(const RichPath &rp, const DirectoryOrSize &what, AheadAnswers *a) {
    std::optional<DeviceInode> id;
    if (what.stamp)
      id = DeviceInode{what.stamp->device, what.stamp->inode};
    else
      id = ctx.deviceInode(rp.rp_canPath);
    if (id) {
      auto again = std::find_if(descent.begin(), descent.end(),
                                [&](const auto &d) { return d.first == *id; });
      if (again != descent.end()) {
        ctx.sayAtLevel(VerbosityLevel::Quiet,
                       "Warning: symbolic-link cycle: " + OutputLine::quoted(rp.rp_canPath) +
                           " leads back to " + OutputLine::quoted(again->second) + ", not entered");
        return;
      }
    }
    if (VerbosityLevel::Timid <= ctx.state()._st_verbosity._verb_level)
      ctx.sayAtLevel(VerbosityLevel::Timid, "Descending into " + OutputLine::quoted(rp.rp_canPath));
    // A known file whose place is now this directory has gone.
    if (ExpectedFile *e = expected.find(sidPathViewOf(rp)); e && !e->met)
      recordReplacedFile(ctx, recorder, rp, *e);
    Result<std::vector<Text>> names = std::vector<Text>{};
    if (a && a->listing) {
      ctx.takeAhead(AheadStep::DirectoryContents, rp.rp_canPath, true);
      names = std::move(*a->listing);
    } else {
      names = listDirectoryFS(ctx, rp.rp_canPath);
    }
    if (!names) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + names.error().text());
      whole = whole && !isScanReadError(names.error());
      // What is below may well still be there: keep it known.
      expected.forEachBelow(rp.rp_sid, rp.rp_relPath,
                            [](const Text &, std::string_view, ExpectedFile &e) { e.met = true; });
      return;
    }
    if (id)
      descent.emplace_back(*id, rp.rp_canPath);
    for (const Text &name : *names) {
      if (isTemporaryName(name))
        continue; // the tool's own, as the reading ahead passes it over
      // The reading ahead made the child's rich path already.
      if (AheadAnswers *c = ahead ? ahead->nextChild(rp.rp_canPath, name) : nullptr) {
        c->sameRichPath = true;
        if (c->look.directory) {
          // Its walk asks for more answers, which fill these again.
          const RichPath child = std::move(c->rp);
          path(child, c);
        } else {
          path(c->rp, c);
        }
      } else {
        path(richPathChild(name, rp), nullptr);
      }
    }
    if (id)
      descent.pop_back();
  }
};

} // namespace

bool scanPath(ActionContext &ctx, bool rescan, const RichPath &rp, ExpectedFiles &expected,
              ScanAhead *ahead, ScanRecorder *recorder) {
  Walk walk{ctx, rescan, expected, ahead, recorder, {}};
  walk.path(rp);
  return walk.whole;
}

void markRootPriority(ActionContext &ctx, std::optional<Priority> priority, const RichPath &root) {
  if (!priority)
    return;
  recordStorage(ctx, root.rp_sid, root.rp_sPath);
  recordPath(ctx, root.rp_relPath);
  recordOp(ctx, op::WithPriority{*priority});
  recordOp(ctx, op::MarkPath{});
}

void markMissingFiles(ActionContext &ctx, std::vector<SidPath> missing,
                      const StorageRootMap &roots) {
  std::stable_sort(missing.begin(), missing.end(), SidPathLess{});
  for (const auto &[sid, path] : missing) {
    recordStorage(ctx, sid, storageRootOrAbort(roots, sid));
    recordPath(ctx, path);
    recordOp(ctx, op::Missing{});
  }
}

} // namespace gvm
