// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Views.hpp"

#include <algorithm>
#include <map>

namespace gvm {

// Builds and queries a sorted table of the files a scan expects, and resolves storage ids to root
// paths. A table is filled through add, whose entries are offsets into one byte block per storage,
// and must then go through finish, because lookups binary-search the sorted entries.
// knownFilesUnder walks each root's content tree twice, first to size the memory and then to add
// the leaves. Afterwards markSeen sets flags through find, and unseenSidPaths collects the entries
// whose flag is still false. Lookups share a per-storage position hint that moves even through a
// const table.
std::vector<std::pair<Text, Text>> storageRootPairs(const std::vector<RichPath> &richPaths) {
  std::vector<std::pair<Text, Text>> out;
  out.reserve(richPaths.size());
  for (const auto &rp : richPaths)
    out.emplace_back(rp.rp_sid, rp.rp_sPath);
  return out;
}

// insert_or_assign overwrites, so the pairs (s, /a), (s, /b) leave s mapped to /b; a plain insert
// would keep /a.
StorageRootMap storageRootMapOf(const std::vector<std::pair<Text, Text>> &pairs) {
  StorageRootMap m;
  for (const auto &[sid, root] : pairs)
    m.insert_or_assign(sid, root);
  return m;
}

ExpectedFiles::ExpectedFiles(std::vector<std::pair<SidPath, FidIndex>> entries) {
  for (const auto &[key, fid] : entries)
    add(key.first, key.second, fid);
  finish();
}

// Inserting at the lower bound keeps the ids ascending, which storage() relies on for its search.
// The returned reference holds only until another storage is inserted, since that can move the
// vector's elements.
ExpectedFiles::Storage &ExpectedFiles::storageToAdd(const Text &sid) {
  auto it = std::lower_bound(storages_.begin(), storages_.end(), sid,
                             [](const Storage &s, const Text &id) { return s.sid < id; });
  if (it == storages_.end() || it->sid != sid)
    it = storages_.insert(it, Storage{sid, {}, {}, 0});
  return *it;
}

void ExpectedFiles::reserve(const Text &sid, size_t entries, size_t pathBytes) {
  Storage &s = storageToAdd(sid);
  s.entries.reserve(s.entries.size() + entries);
  s.bytes.reserve(s.bytes.size() + pathBytes);
}

void ExpectedFiles::add(const Text &sid, std::string_view path, FidIndex fid) {
  Storage &s = storageToAdd(sid);
  // The offset is the block's size before the append, so the entry has to be made first: after
  // "a/b" alone the next path starts at 3.
  s.entries.push_back(
      Entry{s.bytes.size(), static_cast<uint32_t>(path.size()), ExpectedFile{fid, false}});
  s.bytes += path;
}

// Only the entries are reordered; the path bytes stay where add put them, and those of dropped
// duplicates remain in the block unused. The sort must be stable so that entries with equal paths
// keep their order of adding, which is what makes the last of a run the later one.
void ExpectedFiles::finish() {
  for (Storage &s : storages_) {
    auto less = [&](const Entry &a, const Entry &b) { return s.path(a) < s.path(b); };
    // A tree's files come out mostly in order already.
    if (!std::is_sorted(s.entries.begin(), s.entries.end(), less))
      std::stable_sort(s.entries.begin(), s.entries.end(), less);
    // Of equal keys the later: the last of each run.
    std::vector<Entry> &e = s.entries;
    size_t kept = 0;
    for (size_t i = 0; i < e.size(); ++i) {
      // With a→1, b→2, a→3 added, the sorted run is a→1, a→3, b→2: the first is skipped because
      // its neighbour has the same path, leaving a→3, b→2.
      if (i + 1 < e.size() && s.path(e[i]) == s.path(e[i + 1]))
        continue;
      e[kept++] = e[i];
    }
    e.resize(kept);
    e.shrink_to_fit();
    s.bytes.shrink_to_fit();
  }
}

// Paths are compared as text and not by offset, since equal tables filled in a different order lay
// out their bytes differently. The met flags count towards equality; the position hint does not.
bool ExpectedFiles::operator==(const ExpectedFiles &o) const {
  if (storages_.size() != o.storages_.size())
    return false;
  for (size_t k = 0; k < storages_.size(); ++k) {
    const Storage &a = storages_[k], &b = o.storages_[k];
    if (a.sid != b.sid || a.entries.size() != b.entries.size())
      return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
      if (a.path(a.entries[i]) != b.path(b.entries[i]) || a.entries[i].value != b.entries[i].value)
        return false;
  }
  return true;
}

ExpectedFiles::Storage *ExpectedFiles::storage(std::string_view sid) {
  // Nearly always one storage.
  if (storages_.size() == 1)
    return storages_.front().sid == sid ? &storages_.front() : nullptr;
  auto it = std::lower_bound(storages_.begin(), storages_.end(), sid,
                             [](const Storage &s, std::string_view id) { return s.sid < id; });
  return it != storages_.end() && it->sid == sid ? &*it : nullptr;
}

std::vector<ExpectedFiles::Entry>::iterator ExpectedFiles::lowerBound(Storage &s,
                                                                      std::string_view path) {
  return std::lower_bound(s.entries.begin(), s.entries.end(), path,
                          [&](const Entry &e, std::string_view p) { return s.path(e) < p; });
}

ExpectedFile *ExpectedFiles::find(SidPathView key) {
  Storage *s = storage(key.sid);
  if (!s)
    return nullptr;
  // After a hit at index 4, next is 5, so asking for the path at 5 needs one comparison and moves
  // next to 6. Asking for the same path twice misses here and falls through to the search. A
  // failed lookup leaves next alone, so an unknown file met on the way does not lose the walk's
  // position.
  if (s->next < s->entries.size() && s->path(s->entries[s->next]) == key.path)
    return &s->entries[s->next++].value;
  auto it = lowerBound(*s, key.path);
  if (it == s->entries.end() || s->path(*it) != key.path)
    return nullptr;
  s->next = static_cast<size_t>(it - s->entries.begin()) + 1;
  return &it->value;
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

// The files addLeaves adds for the node under a path of `length` bytes
// (ending in '/' or not), and the bytes of their paths: room taken before.
void countLeaves(size_t length, bool slash, const ContentTree &node, size_t &files, size_t &bytes) {
  if (node.isFile()) {
    ++files;
    bytes += length;
    return;
  }
  if (!node.isDir())
    return;
  for (const auto &[name, story] : node.children()) {
    const ContentTree *v = storyAt(latestStoryTime, story);
    if (!v || v->isVoid())
      continue;
    size_t childLength = length;
    bool childSlash = slash;
    // A separator is counted only after a non-empty path without one: below "a" (1), the child
    // "b.txt" gives 1 + 1 + 5 = 7, while below an empty root it gives 5.
    if (childLength > 0 && !childSlash) {
      ++childLength;
      childSlash = true;
    }
    std::string_view n = name.view();
    if (!n.empty()) {
      childLength += n.size();
      childSlash = n.back() == '/';
    }
    countLeaves(childLength, childSlash, *v, files, bytes);
  }
}

// Adds every file at or below the node, as it stands at the latest time,
// under `path` (the node's own key path).
void addLeaves(ExpectedFiles &out, const Text &sid, Text &path, const ContentTree &node,
               const FidStore &fids) {
  if (node.isFile()) {
    (void)lookupFidIndex(fids, node.payload()); // an index the registry lacks stops here
    out.add(sid, path, node.payload());
    return;
  }
  if (!node.isDir())
    return;
  // One buffer serves the whole recursion. Cutting it back to this length after each child removes
  // both the name and any slash added, so the next sibling starts from the parent's path.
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
  ExpectedFiles out;
  const auto &contents = kd_contents(knowledge);
  for (const auto &[sid, rel] : roots) {
    auto tree = contents.find(sid);
    if (tree == contents.end())
      continue;
    auto components = splitPathTexts(rel);
    const ContentTree *node =
        storyLookupPath(latestStoryTime, std::span<const Text>(components), tree->second);
    if (!node)
      continue;
    size_t files = 0, bytes = 0;
    // A root that is itself a file counts as one entry keyed by the root's own path. Overlapping
    // roots on one storage are counted and added twice, and finish then reduces them to one entry
    // per path.
    countLeaves(rel.size(), !rel.empty() && rel.back() == '/', *node, files, bytes);
    // Reserving creates the storage, and an empty one would make two tables with the same entries
    // compare unequal.
    if (files > 0) // no storage without entries
      out.reserve(sid, files, bytes);
    Text path = rel;
    addLeaves(out, sid, path, *node, fids);
  }
  out.finish();
  return out;
}

void markSeen(ExpectedFiles &m, SidPathView key) {
  if (ExpectedFile *e = m.find(key))
    e->met = true;
}

const FidIndex *lookupSidPath(const ExpectedFiles &m, SidPathView key) {
  const ExpectedFile *e = m.find(key);
  return e ? &e->fid : nullptr;
}

// The paths handed to the callback are views into the table's bytes, so each is copied into a Text
// and the result can outlive the table.
std::vector<SidPath> unseenSidPaths(const ExpectedFiles &m) {
  std::vector<SidPath> out;
  m.forEach([&](const Text &sid, std::string_view path, const ExpectedFile &v) {
    if (!v.met)
      out.emplace_back(sid, Text(path));
  });
  return out;
}

void abortUnknownStorage(std::string_view sid, const OutputLine &context) {
  fatalError("Aborted: unable to find storage " + Text(sid) + context);
}

// The list of roots is put together only once the lookup has failed. The last call does not
// return, which is why no value follows it.
const Text &storageRootOrAbort(const StorageRootMap &roots, const Text &sid) {
  auto it = roots.find(sid);
  if (it != roots.end())
    return it->second;
  // The roots' printed form, each name quoted as a name is.
  OutputLine context = " within fromList [";
  bool first = true;
  for (const auto &[s, root] : roots) {
    context += (first ? "(" : ",(") + OutputLine::quoted(s) + "," + OutputLine::quoted(root) + ")";
    first = false;
  }
  abortUnknownStorage(sid, context + "]");
}

} // namespace gvm
