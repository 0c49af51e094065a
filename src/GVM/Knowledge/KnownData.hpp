// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The known data: for every file content (by file index) its file data; for
// every storage the (environment id, path) pairs it was recorded with
// (newest first, each once), the history of its directory tree, and the
// priorities set on its paths.
//
// Built in GVM/Knowledge/KnownData/ (one file per concern: the printed form,
// each byte form, the split reading, the fold, the memory walk).
//
// Byte forms (texts, byte strings, file data, story trees and priority tries
// in their own forms; see FileData.hpp, LabelMap.hpp, GVM/StoryTree,
// GVM/PathNode.hpp):
//
// Little-endian ("s" caches): the four fields in declaration order, each a
// map frame: marker 0A 4B 94 48, 8-byte entry count, then the entries in
// ascending key order:
//   _kd_files       file index (8 bytes), file data
//   _kd_storages    storage id (text), then the count of its (environment
//                   id, path) pairs and each pair as two texts
//   _kd_contents    storage id, story tree (tag 0 Void, 1 File + 8-byte
//                   index, 2 Dir + children)
//   _kd_priorities  storage id, trie node (00 | 01 + priority, marker,
//                   children)
//   An empty known data is 48 bytes.
//
// Big-endian, plain form: the same four fields in declaration order, each an
// 8-byte count and the entries ascending (no marker): file index and file
// data; storage id and its list of (environment id, path) texts; storage id
// and story tree ("V", "F" + 8-byte index, "D" + children); storage id and
// trie node (00 | 01 + priority, count, children). An empty one is 32 zero
// bytes.
//
// Big-endian, cache form (`putKnowledge`): the same four sections in the
// order storages, files, contents, priorities. Its reader builds every map
// by insertion (any order, a repeated key: the later entry), shares every
// storage id of a sighting with the equal key of the storages section, and
// stops the program with "Nothing: Deduplicate sid" for a sighting whose
// storage has no entry there.
//
// Readers of every form build containers by insertion and fail with the
// encoding's own errors; no partial value is produced.

#include "GVM.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/FileMap.hpp"
#include "GVM/Knowledge/MemorySize.hpp"
#include "GVM/Knowledge/SharedText.hpp"
#include "GVM/PathNode.hpp"
#include "GVM/StoryTree.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gvm {

// (environment id, storage root path) of one storage sighting.
using StorageSighting = std::pair<Text, Text>;
using StorageSightings = std::vector<StorageSighting>;
using ContentTree = StoryTree<FidIndex>;
using PriorityTrie = PathNode<std::optional<Priority>>;

// Not part of any value: the entries of _kd_contents and _kd_priorities of
// the storage whose file sighting the fold learnt last (a log's sightings
// come storage by storage). It points into those very maps, so it is
// dropped when it is copied or moved, and the fold drops it when it adds a
// priority trie; entries are never erased from the maps while it is held.
class StorageMemo {
public:
  StorageMemo() = default;
  StorageMemo(const StorageMemo &) {}
  StorageMemo &operator=(const StorageMemo &) {
    forget();
    return *this;
  }
  bool operator==(const StorageMemo &) const { return true; }

  void forget() {
    tree = nullptr;
    dirKnown = false;
    treeDirKnown = false;
  }
  bool holds(std::string_view storage) const { return tree && storage == key; }

  std::string_view key;               // the storage id (a key of _kd_contents)
  ContentTree *tree = nullptr;        // its tree; null: nothing held
  const PriorityTrie *trie = nullptr; // its priorities, or null for none
  // The priority walk of the last sighting's directory: the path up to its
  // last key as written, the trie node it reached (null: it left the trie)
  // and the deepest priority met on the way.
  bool dirKnown = false;
  Text dir;
  const PriorityTrie *dirNode = nullptr;
  std::optional<Priority> dirFound;
  // The tree walk of the last sighting's directory, when every entry on the
  // way was a directory in its newest version: the path up to its last key
  // as written, that directory and the newest time on the way. Dropped by
  // every other change of the tree.
  bool treeDirKnown = false;
  Text treeDir;
  ContentTree *treeDirNode = nullptr;
  TimeStamp treeDirTime = 0;
};

struct KnownData {
  FileMap _kd_files;
  std::map<Text, StorageSightings, std::less<>> _kd_storages;
  std::map<Text, ContentTree, std::less<>> _kd_contents;
  std::map<Text, PriorityTrie, std::less<>> _kd_priorities;
  // Not part of the value: the one shared copy of each storage id that the
  // sightings of the files refer to.
  SharedTextPool storageIds;
  StorageMemo lastStorage;

  bool operator==(const KnownData &) const = default;
};

void showsKnownData(std::string &out, int prec, const KnownData &kd);
std::string showKnownData(const KnownData &kd);

void pokeKnownData(LeWriter &w, const KnownData &kd);
KnownData peekKnownData(LeReader &r);
int64_t sizeKnownData(const KnownData &kd);

void putKnownData(BeWriter &w, const KnownData &kd);
KnownData getKnownData(BeReader &r);
void putKnownDataCache(BeWriter &w, const KnownData &kd);
KnownData getKnownDataCache(BeReader &r);

// One (storage id, story tree) entry of the contents section, big-endian.
std::pair<Text, ContentTree> readStoryEntry(BeReader &r);
// (id, id) for each key of the map, ascending, then the tail.
template <class M>
std::vector<std::pair<Text, Text>> storageIdPairs(const M &m,
                                                  std::vector<std::pair<Text, Text>> tail) {
  std::vector<std::pair<Text, Text>> out;
  for (const auto &kv : m)
    out.emplace_back(kv.first, kv.first);
  out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return out;
}
// For each storage, the paths under which environment `env` saw it, newest
// first; every storage keeps its key (an empty list when env never saw it).
std::map<Text, std::vector<Text>, std::less<>>
storagePathsFrom(std::string_view env,
                 const std::map<Text, StorageSightings, std::less<>> &sightings);

// The memory of each field, for the report.
void measureHeap(MemoryMeter &m, const KnownData &kd);
void measureHeap(MemoryMeter &m, const ContentTree &t);
void measureHeap(MemoryMeter &m, const PriorityTrie &t);

} // namespace gvm
