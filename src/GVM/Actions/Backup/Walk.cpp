// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Walk.hpp"

#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"

namespace gvm {

// Resolves a source path in a storage's recorded tree and prepares the files that the walk hands
// to its handlers. The tree for the reference time is looked up by path components, flattened
// depth first, and filtered by name in prepareWalk, which also copies the data the handlers will
// see. whatWalkFinds answers ahead of a walk by applying the same name rules directly to the tree,
// so a change to the filter in one has to be made in the other.
ContentFileTree storageTreeAt(const Knowledge &k, const TimeSpec &when, const Text &sid) {
  const auto &contents = kd_contents(k);
  auto it = contents.find(sid);
  if (it == contents.end())
    return ContentFileTree::Dir();
  if (when.isMerged())
    return ContentFileTree::Dir(storyRootChildrenMerged(it->second));
  return ContentFileTree::Dir(storyChildrenAt(when.at(), it->second));
}

bool isKnownStorage(const Knowledge &k, const Text &sid) { return kd_contents(k).contains(sid); }

namespace {

// treeLeaves, keeping each name as the Text it is (a name read from the
// system that is not UTF-8 keeps its own bytes).
void leavesInto(std::vector<StorageLeaf> &out, std::vector<Text> &path,
                const ContentFileTree &node) {
  // When the source path itself names a file, this is reached with an empty path; prepareWalk
  // later fills in the name.
  if (const FidIndex *i = node.file()) {
    out.emplace_back(path, *i);
    return;
  }
  // One path buffer serves the whole recursion, so each push needs its pop before the next sibling
  // is visited.
  for (const auto &[name, child] : *node.dir()) {
    path.push_back(name);
    leavesInto(out, path, child);
    path.pop_back();
  }
}

// A path without components gives an empty text, which isUnsafeName then rejects.
Text lastComponent(const Text &path) {
  auto components = splitPath(path);
  return components.empty() ? Text() : Text(components.back());
}

// These names would break the joining of destination paths: joinPosixPath("dst", "/x") gives "/x",
// dropping the destination, and an empty name gives "dst" itself.
bool isUnsafeName(const Text &name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != Text::npos ||
         name.find('\0') != Text::npos;
}

} // namespace

std::vector<StorageLeaf> storageLeavesAt(const ContentFileTree &tree, const Text &sourcePath) {
  auto components = splitPathTexts(sourcePath);
  const ContentFileTree *node = lookupTreePath<FidIndex>(components, tree);
  std::vector<StorageLeaf> out;
  if (!node)
    return out;
  std::vector<Text> path;
  leavesInto(out, path, *node);
  return out;
}

namespace {

// Whether the walk would hand on a file of the node (the walk's own rules
// for leaving files out), stopping at the first.
bool handsOnAFile(std::vector<Text> &path, const ContentFileTree &node, const Text &sourcePath) {
  // An empty path means the source path names this file, so it is judged by its last component,
  // the name prepareWalk would give it.
  if (node.file()) {
    if (path.empty())
      return !isUnsafeName(lastComponent(sourcePath)) &&
             lastComponent(sourcePath) != storageMarkerName;
    return !unsafeLeafName(path) && path.back() != storageMarkerName;
  }
  for (const auto &[name, child] : *node.dir()) {
    path.push_back(name);
    bool found = handsOnAFile(path, child, sourcePath);
    path.pop_back();
    // Tested after the pop, so the buffer is balanced on an early return too.
    if (found)
      return true;
  }
  return false;
}

} // namespace

WalkFinds whatWalkFinds(const Knowledge &k, const TimeSpec &when, const Text &sid,
                        const Text &sourcePath) {
  // Asked first because storageTreeAt gives an empty directory for an unknown storage, which could
  // otherwise pass for a known place without files.
  if (!isKnownStorage(k, sid))
    return WalkFinds::NothingKnown;
  ContentFileTree tree = storageTreeAt(k, when, sid);
  auto components = splitPathTexts(sourcePath);
  const ContentFileTree *node = lookupTreePath<FidIndex>(components, tree);
  if (!node)
    return WalkFinds::NothingKnown;
  std::vector<Text> path;
  return handsOnAFile(path, *node, sourcePath) ? WalkFinds::Files : WalkFinds::NoFile;
}

Text nothingKnownText(const Text &sourcePath, const Text &sid) {
  return nothingKnownLine(sourcePath, sid).pipeForm();
}

OutputLine nothingKnownLine(const Text &sourcePath, const Text &sid) {
  return "Nothing known at " + OutputLine::quoted(sourcePath) + " on storage " + sid;
}

bool isNothingKnownFailure(const Failure &failure, const Text &sourcePath, const Text &sid) {
  // The refusal is recognised by its exact text, so whoever raises it must build it with
  // nothingKnownText.
  return !failure.ioKind() && failure.text() == nothingKnownText(sourcePath, sid);
}

Text showStorageLeaves(const std::vector<StorageLeaf> &leaves) {
  Text out;
  showsList(out, leaves, [](std::string &o, const StorageLeaf &leaf) {
    o += '(';
    showsList(o, leaf.first, [](std::string &p, const Text &name) { showsText(p, name); });
    o += ',';
    showsInt(o, leaf.second);
    o += ')';
  });
  return out;
}

std::optional<Text> unsafeLeafName(const std::vector<Text> &components) {
  for (const Text &c : components)
    if (isUnsafeName(c))
      return c;
  return std::nullopt;
}

namespace walk_detail {

PreparedWalk prepareWalk(ActionContext &ctx, const TimeSpec &when, const Text &sid,
                         const Text &sourcePath, const Text &destPath) {
  PreparedWalk walk;
  walk.roots = showEnvironment(ctx);
  const GVMState &s = ctx.state();
  auto leaves = storageLeavesAt(storageTreeAt(s._st_knowledge.get(), when, sid), sourcePath);
  // Printed before the filter below, so the list includes files that are then skipped, and a file
  // named by the source path itself appears with an empty name list.
  ctx.sayAtLevel(VerbosityLevel::Timid, OutputLine::printed(showStorageLeaves(leaves)));

  const Knowledge &k = s._st_knowledge.get();
  const FidStore &fids = s._st_opEnv->_openv_fids;
  walk.leaves.reserve(leaves.size());
  for (auto &[components, index] : leaves) {
    // A file named by the source path itself goes under its own name.
    if (components.empty())
      components.push_back(lastComponent(sourcePath));
    // Used for messages only. No second slash follows a name that ends in one: "/", "a", "b" gives
    // "/a/b".
    Text where;
    for (const Text &c : components)
      where += (where.empty() || where.back() == '/' ? "" : "/") + c;
    if (auto bad = unsafeLeafName(components)) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: Skipping " + OutputLine::quoted(where) +
                                                ": the stored name " + OutputLine::quoted(*bad) +
                                                " would leave the destination");
      continue;
    }
    // A copy of the identity file would make the destination claim the
    // source storage: its files would be recorded there when scanned.
    if (components.back() == storageMarkerName) {
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping " + OutputLine::quoted(where) +
                                                 ": a storage identity file is not restored");
      continue;
    }
    // Joining is done only after the name check, since an absolute component would replace
    // everything before it. With destPath "dst", the components "a" and "b" give "dst/a/b".
    Text rel = destPath;
    for (const Text &c : components)
      rel = joinPosixPath(rel, c);
    // The same content can lie at several paths; the first copy is kept and later leaves share it
    // through their index.
    if (const FileData *fd = kd_files(k).find(index))
      walk.files.try_emplace(index, *fd);
    walk.leaves.push_back({index, lookupFidIndex(fids, index), std::move(rel)});
  }
  return walk;
}

void finishWalk(ActionContext &ctx) {
  ctx.clearStatusLine();
  ctx.state()._st_storages.clear();
}

} // namespace walk_detail

} // namespace gvm
