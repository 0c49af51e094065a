// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Views.hpp"

#include <algorithm>
#include <map>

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

ExpectedFiles::ExpectedFiles(std::vector<std::pair<SidPath, FileId>> entries) {
  std::map<Text, std::vector<std::pair<Text, FileId>>> bySid;
  for (auto &[key, fid] : entries)
    bySid[std::move(key.first)].emplace_back(std::move(key.second), std::move(fid));
  for (auto &[sid, list] : bySid) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Storage s{sid, {}};
    s.entries.reserve(list.size());
    for (auto &[path, fid] : list) {
      if (!s.entries.empty() && s.entries.back().path == path)
        s.entries.back().value.fid = std::move(fid); // the later pair wins
      else
        s.entries.push_back(Entry{std::move(path), ExpectedFile{std::move(fid), false}});
    }
    storages_.push_back(std::move(s));
  }
}

ExpectedFiles::Storage *ExpectedFiles::storage(std::string_view sid) {
  for (auto &s : storages_)
    if (s.sid == sid)
      return &s;
  return nullptr;
}

std::vector<ExpectedFiles::Entry>::iterator ExpectedFiles::lowerBound(Storage &s,
                                                                      std::string_view path) {
  return std::lower_bound(s.entries.begin(), s.entries.end(), path,
                          [](const Entry &e, std::string_view p) { return e.path < p; });
}

ExpectedFile *ExpectedFiles::find(SidPathView key) {
  Storage *s = storage(key.sid);
  if (!s)
    return nullptr;
  auto it = lowerBound(*s, key.path);
  return it != s->entries.end() && it->path == key.path ? &it->value : nullptr;
}

const ExpectedFile *ExpectedFiles::find(SidPathView key) const {
  return const_cast<ExpectedFiles *>(this)->find(key);
}

size_t ExpectedFiles::size() const {
  size_t n = 0;
  for (const auto &s : storages_)
    n += s.entries.size();
  return n;
}

namespace {

// Adds every file at or below the node, as it stands at the latest time,
// under `path` (the node's own key path).
void addLeaves(std::vector<std::pair<SidPath, FileId>> &out, const Text &sid, Text &path,
               const ContentTree &node, const FidStore &fids) {
  if (node.isFile()) {
    out.emplace_back(SidPath{sid, path}, lookupFidIndex(fids, node.payload()));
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

ExpectedFiles knownFilesUnder(const std::vector<SidPath> &roots, const FidStore &fids,
                              const Knowledge &knowledge) {
  std::vector<std::pair<SidPath, FileId>> entries;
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
    addLeaves(entries, sid, path, *node, fids);
  }
  return ExpectedFiles(std::move(entries));
}

void markSeen(ExpectedFiles &m, SidPathView key) {
  if (ExpectedFile *e = m.find(key))
    e->met = true;
}

const FileId *lookupSidPath(const ExpectedFiles &m, SidPathView key) {
  const ExpectedFile *e = m.find(key);
  return e ? &e->fid : nullptr;
}

std::vector<SidPath> unseenSidPaths(const ExpectedFiles &m) {
  std::vector<SidPath> out;
  m.forEach([&](const Text &sid, const Text &path, const ExpectedFile &v) {
    if (!v.met)
      out.emplace_back(sid, path);
  });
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
