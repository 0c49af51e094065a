// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Reports.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Info/Stats.hpp"
#include "GVM/Actions/Info/Unreachable.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Interactive/GrammarActions.hpp"
#include "GVM/Interactive/Listing.hpp"
#include "GVM/Interactive/Paths.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>

namespace gvm {

// Prints the shell's reports about directories, storages, sessions and settings. The actions read
// the application state through the ActionContext and send their lines to putLine; those that
// depend on the current context or the reference time also take the InteractionStatus. Storage
// contents come from the knowledge's trees at that time, local ones from the file system.
// Directory entries of both kinds take one common form, so that a single routine marks, sorts and
// prints them.
Text shortenText(std::string_view text, size_t n) {
  // Count code points: a character's continuation bytes stay with it.
  size_t end = 0, chars = 0;
  // "né!" with n = 2: "n" ends at byte 1, "é" takes bytes 1 and 2, so the cut falls at byte 3 and
  // gives "né...".
  while (end < text.size() && chars < n) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      ++end;
    ++chars;
  }
  // The dots are added even when the whole text fits: "ab" with n = 5 gives "ab...".
  return Text(text.substr(0, end)) + "...";
}

namespace {

using DirEntries = std::vector<std::pair<bool, Text>>;

// The names of a local directory, "." and ".." included, each with whether
// it is a directory (one level, no descent).
Result<DirEntries> flaggedDirectoryContents(FileSystem &fs, const Text &dir) {
  auto entries = fs.getDirectoryEntries(dir);
  if (!entries)
    return fail(entries.error());
  DirEntries out;
  out.reserve(entries->size());
  for (DirectoryEntry &e : *entries) {
    // What the directory read tells is not asked again; a link is followed.
    bool isDir =
        e.kind == EntryKind::Directory ||
        (e.kind == EntryKind::Unknown && fs.doesDirectoryExist(joinLocalPath(dir, e.name)));
    // The name is moved out only here, after the directory test above has used it.
    out.emplace_back(isDir, std::move(e.name));
  }
  return out;
}

// The storage counterpart of flaggedDirectoryContents. A path that names nothing at the reference
// time gives an empty list, so "ls" prints nothing for it.
DirEntries storageDirEntries(const InteractionStatus &s, ActionContext &ctx, const Text &sid,
                             const Text &path) {
  std::vector<Text> components = storagePathComponents(joinDir(contextDir(s), path));
  // The lookup gets a copy of the components converted to stored names; `components` itself keeps
  // the names as typed for the file case below.
  auto node = storageEntriesAt(*ctx.state()._st_knowledge, s._is_time, sid,
                               storedPathComponents(*ctx.state()._st_knowledge, sid, components));
  DirEntries out;
  if (!node)
    return out;
  if (node->isFile) {
    // A file lists as itself, by its path below the storage root without a leading "/": components
    // a and b give "a/b".
    Text joined;
    for (const Text &c : components)
      joined += (joined.empty() ? "" : "/") + c;
    out.emplace_back(false, std::move(joined));
    return out;
  }
  out.reserve(node->entries.size());
  for (auto &[name, isDir] : node->entries)
    out.emplace_back(isDir, std::move(name));
  return out;
}

} // namespace

void shellListDirectory(const InteractionStatus &s, ActionContext &ctx, const Text &path) {
  DirEntries entries;
  if (std::optional<Text> sid = currentStorage(s)) {
    entries = storageDirEntries(s, ctx, *sid, path);
  } else {
    Text target = ctx.canonicalizePath(joinLocalPath(contextDir(s), path));
    // A directory that cannot be read falls back to the empty list, so no names follow.
    entries = warnOnError<DirEntries>(ctx, {}, flaggedDirectoryContents(ctx, target));
  }
  // The "/" is added before the sort and so takes part in the order: directory "a" and file "a.b"
  // print as "a.b", "a/", since "." sorts below "/".
  std::vector<Text> lines;
  lines.reserve(entries.size());
  for (auto &[isDir, name] : entries)
    lines.push_back(isDir ? name + "/" : name);
  // Sorted as the names are, shown as the output takes them.
  std::sort(lines.begin(), lines.end());
  for (const Text &l : lines)
    ctx.putLine(l);
}

void shellShowKnowledgeSize(ActionContext &ctx) {
  // Every part is measured before the first line.
  SizeReport sizes = ctx.state()._st_knowledge->knowledgeSizes();
  for (const auto &[name, bytes] : sizes)
    ctx.putLine("(\"" + name + "\"," + std::to_string(bytes) + ")");
}

void shellShowStorages(ActionContext &ctx) {
  for (const auto &[sid, labels] : seenStorages(*ctx.state()._st_knowledge)) {
    Text id = shortenId(sid);
    // Only the first label is shown; shellInfoStorage prints them all.
    ctx.putLine(labels.empty() ? id : id + " " + labels.front());
  }
}

void shellShowUnreachable(ActionContext &ctx) {
  // Each heading is printed only with entries under it, so nothing is printed when both lists are
  // empty.
  UnreachableFiles u = showUnreachableFiles(ctx);
  if (!u.files.empty()) {
    ctx.putLine("File IDs currently unreachable:");
    for (FidIndex i : u.files)
      ctx.putLine(std::to_string(i));
  }
  if (!u.storages.empty()) {
    ctx.putLine("Previous files are contained in storages:");
    for (const Text &sid : u.storages)
      ctx.putLine(shortenId(sid));
  }
}

void shellShowSessions(ActionContext &ctx) {
  ctx.putLine("Warning: uncommited data will not appear");
  const Text db = ctx.state()._conf_db.mdb_file;
  // The result is kept unreported until the check below has told a missing database from an
  // unreadable one.
  Result<Bytes> read = readWholeFile(ctx, db);
  // A database not made yet (the shell has appended nothing) holds no
  // session, as the knowledge the shell opened says: nothing to warn of.
  if (!read && !ctx.doesFileOrDirectoryExist(db))
    return;
  std::optional<Bytes> log = warnOnErrorMaybe(ctx, std::move(read));
  if (!log)
    return;
  refuseIfNoDatabase(db, *log);
  // Only the headers are decoded, each line printed as its session is cut;
  // damage stops the program after the lines before it.
  SessionSplitter sessions(*log);
  while (auto slice = sessions.next())
    ctx.putLine(formatSessionData(slice->header));
  // Checked after the loop, so the warning follows the sessions that could be printed.
  if (sessions.cutHeaderBytes() > 0)
    ctx.putLine(cutOffReadWarning(db, sessions.cutHeaderBytes()));
}

void shellShowSettings(ActionContext &ctx) {
  const GVMState &st = ctx.state();
  ctx.putLine(Text("Rescan: ") + (st._st_withRescan ? "True" : "False"));
  ctx.putLine("Verbosity level: " + showVerbosityLevel(st._st_verbosity._verb_level));
  ctx.putLine(Text("Tracing: ") + (st._st_verbosity._verb_tracing ? "True" : "False"));
}

void shellShowStats(ActionContext &ctx) {
  for (const auto &[label, value] : statsReport(ctx))
    ctx.putLine(label + OutputLine::printed("\t") + value);
}

void shellInfoStorage(const InteractionStatus &s, ActionContext &ctx, const Text &sid) {
  const Knowledge &k = *ctx.state()._st_knowledge;
  const FidStore &fids = ctx.state()._st_opEnv->_openv_fids;
  ctx.putLine("Info for storage " + sid);
  const auto &labels = seenStorages(k);
  if (auto it = labels.find(sid); it != labels.end())
    for (const Text &l : it->second)
      ctx.putLine(l);
  const auto &sightings = kd_storages(k);
  // `seen` is a reference and needs an object that outlives the conditional. A storage without
  // sightings shares this empty one, and the loops over it do nothing.
  static const StorageSightings none;
  auto found = sightings.find(sid);
  const StorageSightings &seen = found == sightings.end() ? none : found->second;
  for (const auto &[env, path] : seen)
    ctx.putLine("Seen on env " + env + " in " + path);
  // Only paths seen in this session's environment are candidates; one recorded elsewhere says
  // nothing about the file system here.
  const Text &here = st_sessionEnvid(ctx.state());
  std::vector<Text> candidates;
  for (const auto &[env, path] : seen)
    if (env == here)
      candidates.push_back(path);
  for (const Text &path : readStorageIds(ctx, sid, candidates).roots)
    ctx.putLine("Currently on " + path);
  // Counted per path: one content at two paths counts twice.
  auto root = storageTreeAt(k, s._is_time, sid, {});
  // The totals follow the shell's reference time, unlike the labels and sightings above: with
  // Merged, every file that ever existed counts.
  int64_t files = 0, bytes = 0;
  if (root)
    for (FidIndex i : treeFiles(*root)) {
      ++files;
      bytes += lookupFidIndex(fids, i).size;
    }
  ctx.putLine(showNumberGrouped(files) + " files");
  ctx.putLine(showNumberGrouped(bytes) + " bytes");
}

void shellDebugDump(const InteractionStatus &s, ActionContext &ctx) {
  const Knowledge &k = *ctx.state()._st_knowledge;
  const auto &contents = kd_contents(k);
  // All leaves of all storages are rendered into one list, of which only the length is printed.
  std::string leaves = "[";
  bool first = true;
  for (const auto &[sid, tree] : contents) {
    // Dereferenced below without a test: with no components storageTreeAt gives the root, which is
    // always present.
    auto root = storageTreeAt(k, s._is_time, sid, {});
    for (const auto &[components, index] : treeLeaves(*root)) {
      // `first` spans the storages, so their leaves form one list and a storage without leaves
      // adds no stray comma.
      if (!first)
        leaves += ',';
      first = false;
      // Components a and b with index 7 render as (["a","b"],7), 13 characters; as the only leaf,
      // the list's brackets make the printed length 15.
      leaves += "([";
      for (size_t i = 0; i < components.size(); ++i) {
        if (i)
          leaves += ',';
        showsQuoted(leaves, components[i]);
      }
      leaves += "],";
      showsInt(leaves, index);
      leaves += ')';
    }
  }
  leaves += ']';
  // The rendering is ASCII (every other character is escaped), so its
  // bytes are its characters.
  ctx.putLine(std::to_string(leaves.size()));
  // The empty word has an empty name prefix, so the whole current directory is listed.
  Listing entries = listContextDirectory(s, ctx, "");
  // The stored trees are shown as they are, with no reference time applied, unlike the leaves
  // counted above.
  for (const auto &[sid, tree] : contents)
    ctx.putLine(OutputLine::printed(showDebugStoryTree(tree)));
  ctx.putLine(OutputLine::printed(showListing(entries)));
}

} // namespace gvm
