// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/FileCommands.hpp"

#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Files/Locations.hpp"
#include "GVM/Actions/Info/Coverage.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Interactive/Listing.hpp"
#include "GVM/Interactive/Paths.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

namespace {
// Commands resolve the typed path against the shell status, turn it into one or more file
// identities, and print them through printFileReport or printFilesSummary. Storage paths reach
// identities through the knowledge's trees, whose leaves are indexes into the id store; local
// paths reach them by hashing, with LocalHasher walking directories. The same index links an
// identity to its sightings and file data. Restore and symlink resolve both ends, leave the work
// to the restore engine and share reportRestore for the outcome.
const FidStore &fidStore(const ActionContext &ctx) { return ctx.state()._st_opEnv->_openv_fids; }
} // namespace

void printFileReport(ActionContext &ctx, const FileId &fid) {
  ctx.putLine(OutputLine::printed(showFileId(fid)));
  // The digest alone is looked up; the index found is the key for both the local sightings and the
  // knowledge's file data below.
  auto found = lookupDigest(fidStore(ctx), fid.digest);
  if (!found) {
    ctx.putLine("No information on " + OutputLine::printed(showFileId(fid)));
    return;
  }
  FidIndex index = found->second;
  // The size is the only check: a copy is not read.
  std::vector<Text> local;
  for (const Text &path : fileSightings(ctx, index)) {
    auto size = ctx.fileSize(path);
    // A path whose size cannot be had counts as -1, which equals no real file length, so vanished
    // copies drop out without a message.
    if ((size ? *size : -1) == fid.size)
      local.push_back(path);
  }
  if (!local.empty()) {
    ctx.putLine("Locally at:");
    for (const Text &p : local)
      ctx.putLine(p);
  }
  // A content can be registered without file data in the knowledge; its report then ends after the
  // local copies.
  const FileData *data = kd_files(*ctx.state()._st_knowledge).find(index);
  if (!data)
    return;
  ctx.putLine("Priority: " + OutputLine::printed(showPriority(fileWithPriority(*data))));
  std::string attrs = "Attrs: ";
  // Attributes are joined as "Attrs: a - b"; with none, the line is just "Attrs: ".
  for (size_t i = 0; i < data->_fd_attrs.size(); ++i) {
    if (i)
      attrs += " - ";
    showsFilePathAttr(attrs, 0, data->_fd_attrs[i]);
  }
  ctx.putLine(OutputLine::printed(std::move(attrs)));
  std::vector<std::pair<Text, Text>> seen;
  // Paths are decoded before sorting, so the order by storage id and then path follows the text
  // that is shown.
  for (const Sighting &place : data->_fd_seen)
    seen.emplace_back(place.sid.str(), decodeTreeName(place.path.view()));
  std::stable_sort(seen.begin(), seen.end());
  for (const auto &[sid, path] : seen)
    ctx.putLine("Seen in " + sid + OutputLine::printed("\t") + path);
}

void printFilesSummary(ActionContext &ctx, const std::vector<FileId> &files) {
  for (const FileId &f : files)
    printFileReport(ctx, f);
  ctx.putLine("Summary:");
  const FidStore &fids = fidStore(ctx);
  // An identity missing from the store is passed on as having no index rather than being dropped
  // from the list here.
  auto rows = showCoverageOf<FileId>(
      ctx,
      [&](const FileId &f) -> std::optional<FidIndex> {
        auto found = lookupDigest(fids, f.digest);
        return found ? std::optional<FidIndex>(found->second) : std::nullopt;
      },
      std::span<const FileId>(files));
  // Rows are joined by commas without spaces inside brackets; no rows give "[]".
  std::string line = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i)
      line += ',';
    showsCoverageRow(line, rows[i]);
  }
  line += ']';
  ctx.putLine(OutputLine::printed(std::move(line)));
}

namespace {

// Hashes a local tree by mutual recursion: node decides what a path is, directory lists it and
// calls node for each entry. Failures become empty directories, which have no leaves, so one bad
// entry does not stop the walk.
struct LocalHasher {
  ActionContext &ctx;
  // The directories being walked, outermost first, to cut a loop of links.
  std::vector<std::pair<DeviceInode, Text>> descent;

  FileTree<FileId> node(const Text &q) {
    std::optional<IsFileOrDirectory> what = ctx.doesFileOrDirectoryExist(q);
    if (!what) {
      ctx.putStatus("File " + q + " not found");
      return FileTree<FileId>::Dir();
    }
    if (*what == IsFileOrDirectory::IsFile) {
      if (auto fid = warnOnErrorMaybe(ctx, localFileId(ctx, q)))
        return FileTree<FileId>::File(std::move(*fid));
      return FileTree<FileId>::Dir();
    }
    return directory(q);
  }

  FileTree<FileId> directory(const Text &q) {
    std::optional<DeviceInode> id = ctx.deviceInode(q);
    if (id) {
      // Only the directories above this one are compared, by device and inode, not by name. With
      // /a/b/up linking to /a, the descent holds /a and /a/b when "up" is reached, and the match
      // with /a cuts it. A directory reached through two sibling links is no loop and is walked
      // both times.
      auto again = std::find_if(descent.begin(), descent.end(),
                                [&](const auto &d) { return d.first == *id; });
      if (again != descent.end()) {
        ctx.sayAtLevel(VerbosityLevel::Quiet,
                       "Warning: symbolic-link cycle: " + OutputLine::quoted(q) +
                           " leads back to " + OutputLine::quoted(again->second) + ", not entered");
        return FileTree<FileId>::Dir();
      }
    }
    // If listing fails, the warning is given and the empty fallback makes this an empty directory.
    auto names = warnOnError<std::vector<Text>>(ctx, {}, listDirectoryFS(ctx, q));
    // Pushed before the children are visited and popped after them, both under the same condition,
    // so the descent holds exactly the identified ancestors of the path being examined.
    if (id)
      descent.emplace_back(*id, q);
    FileTreeChildren<FileId> children;
    for (const Text &name : names)
      children.insert_or_assign(name, node(joinLocalPath(q, name)));
    if (id)
      descent.pop_back();
    return FileTree<FileId>::Dir(std::move(children));
  }
};

std::vector<FileId> leafIds(const FileTree<FileId> &tree) {
  std::vector<FileId> out;
  for (auto &[path, fid] : treeLeaves(tree))
    out.push_back(std::move(fid));
  return out;
}

} // namespace

FileTree<FileId> hashLocalTree(ActionContext &ctx, const Text &path) {
  LocalHasher h{ctx, {}};
  return h.node(path);
}

void shellInfoFid(ActionContext &ctx, const Text &prefix) {
  // A prefix can match several contents, each with its own report; when none matches, nothing is
  // printed.
  for (const FileId &f : findByPartialHash(prefix, fidStore(ctx)))
    printFileReport(ctx, f);
}

void shellInfoStorageFile(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                          const Text &path) {
  const Knowledge &k = *ctx.state()._st_knowledge;
  // An unknown storage id ends the command without output.
  if (!kd_contents(k).contains(sid))
    return;
  Text rel = resolveShellPath(s, path);
  // The typed path is first made absolute against the status, then matched to the names as stored,
  // and only then looked up in the tree at the reference time.
  auto node = storageTreeAt(k, s._is_time, sid,
                            storedPathComponents(k, sid, storagePathComponents(rel)));
  if (!node)
    return;
  const FidStore &fids = fidStore(ctx);
  if (const FidIndex *i = node->file()) {
    printFileReport(ctx, lookupFidIndex(fids, *i));
    return;
  }
  std::vector<FileId> files;
  for (const auto &[components, i] : treeLeaves(*node))
    files.push_back(lookupFidIndex(fids, i));
  printFilesSummary(ctx, files);
}

void shellInfoLocalFile(const InteractionStatus &s, ActionContext &ctx, const Text &path) {
  Text p = ctx.canonicalizePath(joinLocalPath(localDir(s), path));
  std::optional<IsFileOrDirectory> what = ctx.doesFileOrDirectoryExist(p);
  if (!what) {
    ctx.putLine(path + " not found");
    return;
  }
  if (*what == IsFileOrDirectory::IsFile) {
    // A file that cannot be hashed leaves only the warning, with no report after it.
    if (auto fid = warnOnErrorMaybe(ctx, localFileId(ctx, p)))
      printFileReport(ctx, *fid);
    return;
  }
  // The whole tree is hashed before the first report is printed, so warnings from the walk come
  // ahead of all reports.
  printFilesSummary(ctx, leafIds(hashLocalTree(ctx, p)));
}

RestoreCounts countRestoreOutcomes(const std::vector<RestoreResult> &results) {
  RestoreCounts c;
  for (const RestoreResult &r : results) {
    // The outcome has three states: empty means already present, true restored, false not found.
    // Outcomes of empty, true, false, true count as 1 present, 2 restored and 1 not found.
    if (!r.outcome)
      ++c.alreadyPresent;
    else if (*r.outcome)
      ++c.restored;
    else
      ++c.notFound;
  }
  return c;
}

namespace {

// The restore's refusal of a path that names nothing is said as it is;
// any other failure after "Error: ".
void reportRestore(ActionContext &ctx, const Result<std::vector<RestoreResult>> &r,
                   const char *doneText, const Text &sid, const Text &source) {
  if (!r) {
    const Failure &failure = r.error();
    // The refusal is recognised by the source and storage id, so callers must pass the same
    // resolved source that they gave to the restore, not the path as typed.
    ctx.putLine(isNothingKnownFailure(failure, source, sid) ? failure.line()
                                                            : "Error: " + failure.line());
    return;
  }
  RestoreCounts c = countRestoreOutcomes(*r);
  // doneText carries its own leading space, as in "3" followed by " files restored".
  ctx.putLine(std::to_string(c.restored) + doneText);
  ctx.putLine(std::to_string(c.alreadyPresent) + " files already present");
  ctx.putLine(std::to_string(c.notFound) + " files not found");
}

} // namespace

void shellRestore(const InteractionStatus &s, ActionContext &ctx, bool track, const Text &sid,
                  const Text &path, const Text &localPath) {
  // The source is resolved inside the storage and the destination against the local directory; the
  // two relative paths have different starting points.
  Text source = storedPath(*ctx.state()._st_knowledge, sid, resolveShellPath(s, path));
  Text destination = ctx.canonicalizePath(joinLocalPath(localDir(s), localPath));
  reportRestore(ctx, restoreByCopy(ctx, track, s._is_time, sid, source, destination),
                " files restored", sid, source);
}

void shellSymlink(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                  const Text &path, const Text &localPath) {
  Text source = storedPath(*ctx.state()._st_knowledge, sid, resolveShellPath(s, path));
  Text destination = ctx.canonicalizePath(joinLocalPath(localDir(s), localPath));
  // Unlike the copying restore, this takes no track choice; the steps are otherwise the same.
  reportRestore(ctx, restoreBySymlink(ctx, s._is_time, sid, source, destination),
                " files symlinked", sid, source);
}

} // namespace gvm
