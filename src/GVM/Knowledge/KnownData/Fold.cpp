// SPDX-License-Identifier: GPL-3.0-or-later
// The known-data fact step.
//
// Some consequences are deliberate and relied on by the caches and the
// built-in tests: a content seen at a path keeps its sighting when another
// content is later recorded there; a miss removes only the sighting written
// exactly as the path of the miss, and never a priority occurrence; a new
// path priority moves one occurrence per file under the path.
#include "GVM/Knowledge/Fold.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <limits>
#include <span>

namespace gvm {

namespace {

std::vector<Bytes> ownedKeys(std::span<const std::string_view> keys) {
  return std::vector<Bytes>(keys.begin(), keys.end());
}

// The priority of a path: the value of the deepest node on it holding one.
Priority pathPriority(const PriorityTrie *trie, std::span<const std::string_view> keys) {
  if (!trie)
    return Priority::defaultPriority();
  std::optional<Priority> p = lookupPathValue(true, keys, *trie);
  return p ? *p : Priority::defaultPriority();
}

// The storage's tree (made empty when absent) and priorities, through the
// memo of the storage before.
StorageMemo &storageEntries(KnownData &kd, const Text &storage) {
  StorageMemo &m = kd.lastStorage;
  if (m.holds(storage))
    return m;
  auto tree = kd._kd_contents.try_emplace(storage).first;
  auto trie = kd._kd_priorities.find(storage);
  m.key = tree->first;
  m.tree = &tree->second;
  m.trie = trie == kd._kd_priorities.end() ? nullptr : &trie->second;
  m.dirKnown = false;
  m.treeDirKnown = false;
  return m;
}

// applyStoryChange of the sighting's file into the memo's tree. The change
// walks down through the newest version of each entry; where each on the way
// to the directory is a directory, the walk changes nothing above it and only
// raises the time to the newest met, so a sighting in the same directory as
// the one before starts at that directory with that time.
void recordSighting(StorageMemo &m, std::string_view path, std::span<const std::string_view> keys,
                    FidIndex i, TimeStamp ts) {
  std::string_view dir;
  if (keys.size() >= 2)
    dir = path.substr(0, static_cast<size_t>(keys.back().data() - path.data()));
  if (keys.size() >= 2 && m.treeDirKnown && dir == m.treeDir) {
    ContentTree &at = *m.treeDirNode;
    at = applyStoryChange(std::move(at), ContentTree::File(i), keys.last(1),
                          std::max(ts, m.treeDirTime));
    return;
  }
  m.treeDirKnown = false;
  ContentTree &tree = *m.tree;
  tree = applyStoryChange(std::move(tree), ContentTree::File(i), keys, ts);
  if (keys.size() < 2)
    return;
  ContentTree *node = &tree;
  TimeStamp newest = std::numeric_limits<TimeStamp>::min();
  for (std::string_view k : keys.first(keys.size() - 1)) {
    if (!node->isDir())
      return;
    auto &story = storyEntry<FidIndex>(node->children(), k);
    if (story.empty() || !story.newest().value.isDir())
      return;
    newest = std::max(newest, story.newest().time);
    node = &story.newest().value;
  }
  m.treeDir.assign(dir);
  m.treeDirNode = node;
  m.treeDirTime = newest;
  m.treeDirKnown = true;
}

// pathPriority for a sighting of the memo's storage: the walk down to the
// path's directory is the one of the sighting before when the directory is
// written the same (files come directory by directory), so only the last
// key is looked up.
Priority sightingPriority(StorageMemo &m, std::string_view path,
                          std::span<const std::string_view> keys) {
  if (!m.trie || keys.empty())
    return pathPriority(m.trie, keys);
  thread_local Bytes scratch;
  auto dirLength = static_cast<size_t>(keys.back().data() - path.data());
  std::string_view dir = path.substr(0, dirLength);
  if (!m.dirKnown || dir != m.dir) {
    const PriorityTrie *node = m.trie;
    std::optional<Priority> found = node->_pn_val;
    for (std::string_view k : keys.first(keys.size() - 1)) {
      scratch.assign(k);
      auto it = node->_pn_children.find(scratch);
      if (it == node->_pn_children.end()) {
        node = nullptr;
        break;
      }
      node = &it->second;
      if (node->_pn_val)
        found = node->_pn_val;
    }
    m.dir.assign(dir);
    m.dirNode = node;
    m.dirFound = found;
    m.dirKnown = true;
  }
  std::optional<Priority> found = m.dirFound;
  if (m.dirNode) {
    scratch.assign(keys.back());
    auto it = m.dirNode->_pn_children.find(scratch);
    if (it != m.dirNode->_pn_children.end() && it->second._pn_val)
      found = it->second._pn_val;
  }
  return found ? *found : Priority::defaultPriority();
}

void learnFileSeen(const FactContext &c, const FileSeen &f, KnownData &kd) {
  FidIndex i = c.fileIndex(f.fact_file);
  // The keys of a path are its components as written. Nothing below learns
  // another fact, so one buffer serves every sighting.
  thread_local std::vector<std::string_view> keysBuffer;
  splitPathInto(f.fact_path, keysBuffer);
  std::span<const std::string_view> keys(keysBuffer);
  StorageMemo &entries = storageEntries(kd, f.fact_storage);
  recordSighting(entries, f.fact_path, keys, i, f.fact_ts);
  Priority p = sightingPriority(entries, f.fact_path, keys);
  bool created = false;
  FileData &fd = kd._kd_files.obtain(i, created);
  fd._fd_seen.insert(Sighting{kd.storageIds.intern(f.fact_storage), PathKey(f.fact_path)});
  fd._fd_priorities.add(p);
}

void learnFileMiss(const FileMiss &m, KnownData &kd) {
  auto it = kd._kd_contents.find(m.fact_storage);
  if (it == kd._kd_contents.end())
    return;
  kd.lastStorage.forget(); // the tree changes
  auto keys = splitPath(m.fact_path);
  std::vector<Text> components(keys.begin(), keys.end());
  // A miss older than the newest version on its path lands at that
  // version's time: the content it replaces is the one shown there.
  TimeStamp lands = storyChangeTime(it->second, std::span<const std::string_view>(keys), m.fact_ts);
  std::optional<FidIndex> was;
  if (const ContentTree *node =
          storyLookupPath(lands, std::span<const Text>(components), it->second))
    if (node->isFile())
      was = node->payload();
  it->second = applyStoryChange(std::move(it->second), ContentTree::Void(),
                                std::span<const std::string_view>(keys), m.fact_ts);
  if (!was)
    return;
  if (FileData *fd = kd._kd_files.find(*was))
    fd->_fd_seen.erase(Sighting{kd.storageIds.intern(m.fact_storage), PathKey(m.fact_path)});
}

void learnFileAttr(const FactContext &c, const FileAttr &a, KnownData &kd) {
  FidIndex i = c.fileIndex(a.fact_file);
  if (FileData *fd = kd._kd_files.find(i))
    fd->_fd_attrs.insert(fd->_fd_attrs.begin(), a.fact_file_attrs.begin(), a.fact_file_attrs.end());
}

// Calls f(index, old priority) for every file of the latest view at or below
// the path, in ascending name order depth first; the old priority is the one
// the trie (may be null) gives the file's path.
template <class F>
void forEachFileUnder(const ContentTree &tree, std::span<const std::string_view> keys,
                      const PriorityTrie *trie, F &&f) {
  std::optional<Priority> inherited = trie ? trie->_pn_val : std::nullopt;
  const ContentTree *node = &tree;
  for (std::string_view k : keys) {
    if (!node->isDir())
      return;
    const auto *story = lookupChild<FidIndex>(k, node->children());
    if (!story)
      return;
    node = storyAt(latestStoryTime, *story);
    if (!node)
      return;
    if (trie) {
      auto c = trie->_pn_children.find(Bytes(k));
      trie = c == trie->_pn_children.end() ? nullptr : &c->second;
      if (trie && trie->_pn_val)
        inherited = trie->_pn_val;
    }
  }
  auto prio = [](const std::optional<Priority> &p) { return p ? *p : Priority::defaultPriority(); };
  // The view's root is always a directory: a root that is not one lists
  // nothing.
  if (node->isFile() && !keys.empty()) {
    f(node->payload(), prio(inherited));
    return;
  }
  if (!node->isDir())
    return;
  // Depth first without recursion: one frame per open directory.
  struct Frame {
    ContentTree::Map::const_iterator it, end;
    const PriorityTrie *trie;
    std::optional<Priority> inherited;
  };
  std::vector<Frame> stack{{node->children().begin(), node->children().end(), trie, inherited}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.it == top.end) {
      stack.pop_back();
      continue;
    }
    const auto &[name, story] = *top.it++;
    const ContentTree *v = storyAt(latestStoryTime, story);
    if (!v || v->isVoid())
      continue;
    const PriorityTrie *t = nullptr;
    std::optional<Priority> inh = top.inherited;
    if (top.trie) {
      auto c = top.trie->_pn_children.find(Bytes(name.view()));
      if (c != top.trie->_pn_children.end()) {
        t = &c->second;
        if (t->_pn_val)
          inh = t->_pn_val;
      }
    }
    if (v->isFile())
      f(v->payload(), prio(inh));
    else
      stack.push_back(Frame{v->children().begin(), v->children().end(), t, inh});
  }
}

void learnPathAttr(const PathAttr &a, KnownData &kd) {
  const Priority *q = nullptr;
  for (const auto &attr : a.fact_path_attrs)
    if (const auto *r = std::get_if<AttrRequire>(&attr.attr)) {
      q = &r->priority;
      break;
    }
  if (!q)
    return;
  Priority now = *q;
  auto keys = splitPath(a.fact_path);
  // Before any occurrence moves: a path too deep for the trie stops here.
  checkPathNodeDepth(keys.size());
  auto trieIt = kd._kd_priorities.find(a.fact_storage);
  const PriorityTrie *trie = trieIt == kd._kd_priorities.end() ? nullptr : &trieIt->second;
  auto treeIt = kd._kd_contents.find(a.fact_storage);
  if (treeIt != kd._kd_contents.end())
    forEachFileUnder(treeIt->second, keys, trie, [&](FidIndex i, Priority old) {
      if (FileData *fd = kd._kd_files.find(i))
        replacePriority(old, now, *fd);
    });
  std::vector<Bytes> owned = ownedKeys(keys);
  kd.lastStorage.forget(); // the storage may gain its trie
  insertPathNode(
      std::span<const Bytes>(owned),
      [&](PriorityTrie) {
        return PriorityTrie{now, {}};
      },
      kd._kd_priorities[a.fact_storage]);
}

void learnStorageSeen(const StorageSeen &s, KnownData &kd) {
  StorageSightings &list = kd._kd_storages[s.fact_storage];
  std::erase_if(list, [&](const StorageSighting &e) {
    return e.first == s.fact_env && e.second == s.fact_path;
  });
  list.insert(list.begin(), StorageSighting{s.fact_env, s.fact_path});
}

} // namespace

void learnKnownData(const FidStore &fids, const Fact &fact, KnownData &kd) {
  learnKnownData(FactContext(fids, fact), kd);
}

void learnKnownData(const FactContext &c, KnownData &kd) {
  std::visit(
      [&](const auto &f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, FileSeen>)
          learnFileSeen(c, f, kd);
        else if constexpr (std::is_same_v<T, FileMiss>)
          learnFileMiss(f, kd);
        else if constexpr (std::is_same_v<T, FileAttr>)
          learnFileAttr(c, f, kd);
        else if constexpr (std::is_same_v<T, PathAttr>)
          learnPathAttr(f, kd);
        else if constexpr (std::is_same_v<T, StorageSeen>)
          learnStorageSeen(f, kd);
      },
      c.fact);
}

} // namespace gvm
