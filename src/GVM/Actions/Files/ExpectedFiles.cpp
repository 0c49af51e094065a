// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Views.hpp"

namespace gvm {

std::vector<std::pair<Text, Text>> storageRootPairs(const std::vector<RichPath> &richPaths) {
  std::vector<std::pair<Text, Text>> out;
  out.reserve(richPaths.size());
  for (const auto &rp : richPaths)
    out.emplace_back(rp.rp_sid, rp.rp_sPath);
  return out;
}

StorageRootMap storageRootMapOf(const std::vector<std::pair<Text, Text>> &pairs) {
  StorageRootMap m;
  for (const auto &[sid, root] : pairs)
    m.insert_or_assign(sid, root);
  return m;
}

namespace {

// Adds every file at or below the node, as it stands at the latest time,
// under `path` (the node's own key path).
void addLeaves(ExpectedFiles &out, const Text &sid, Text &path, const ContentTree &node,
               const FidStore &fids) {
  if (node.isFile()) {
    out.insert_or_assign(SidPath{sid, path},
                         ExpectedFile{lookupFidIndex(fids, node.payload()), false});
    return;
  }
  if (!node.isDir())
    return;
  const size_t keep = path.size();
  for (const auto &[name, story] : node.children()) {
    const ContentTree *v = storyAt(latestStoryTime, story);
    if (!v || v->isVoid())
      continue;
    if (!path.empty() && path.back() != '/')
      path += '/';
    path += name.view();
    addLeaves(out, sid, path, *v, fids);
    path.resize(keep);
  }
}

} // namespace

ExpectedFiles expectedFilesUnder(const std::vector<SidPath> &roots, const FidStore &fids,
                                 const Knowledge &knowledge) {
  ExpectedFiles out;
  const auto &contents = kd_contents(knowledge);
  for (const auto &[sid, rel] : roots) {
    auto tree = contents.find(sid);
    if (tree == contents.end())
      continue;
    auto components = splitPathComponents(rel);
    const ContentTree *node =
        storyLookupPath(latestStoryTime, std::span<const Text>(components), tree->second);
    if (!node)
      continue;
    Text path = rel;
    addLeaves(out, sid, path, *node, fids);
  }
  return out;
}

void markSeen(ExpectedFiles &m, SidPathView key) {
  if (auto it = m.find(key); it != m.end())
    it->second.met = true;
}

const FileId *lookupSidPath(const ExpectedFiles &m, SidPathView key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second.fid;
}

std::vector<SidPath> unseenSidPaths(const ExpectedFiles &m) {
  std::vector<SidPath> out;
  for (const auto &[k, v] : m)
    if (isUnseen(k, v))
      out.push_back(k);
  return out;
}

void abortUnknownStorage(std::string_view sid, std::string_view context) {
  std::string message = "Aborted: unable to find storage ";
  message += sid;
  message += context;
  fatalError(std::move(message));
}

const Text &storageRootOrAbort(const StorageRootMap &roots, const Text &sid) {
  auto it = roots.find(sid);
  if (it != roots.end())
    return it->second;
  std::string context = " within ";
  showsMap(context, 0, roots, showsText, showsText);
  abortUnknownStorage(sid, context);
}

} // namespace gvm
