// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan's bookkeeping of its roots and of the files it expects to meet.
//
//  - StorageRootMap: storage id -> the root path (rp_sPath) of the resolved
//    roots on that storage, the root listed last winning. The scan records
//    missing files on a storage under that root.
//  - ExpectedFiles: every file that the knowledge places below the scan's
//    roots in the newest state of each storage's tree, keyed by sid path
//    (text order, SidPathLess), with the identity known there and a met
//    flag, all false when built. During the walk only flags change; the
//    entries still unmet afterwards are the files that have gone.
//
// Nothing here reads a file, prints or records; the one fatal stop is
// abortUnknownStorage.

#include "GVM/Actions/Files/SidPath.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/Knowledge.hpp"

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

using StorageRootMap = std::map<Text, Text>;

// (rp_sid, rp_sPath) of each rich path, in order.
std::vector<std::pair<Text, Text>> storageRootPairs(const std::vector<RichPath> &richPaths);
// The map of the pairs; a later pair with an equal storage id wins.
StorageRootMap storageRootMapOf(const std::vector<std::pair<Text, Text>> &pairs);

struct ExpectedFile {
  FileId fid;
  bool met = false;
  bool operator==(const ExpectedFile &) const = default;
};

using ExpectedFiles = std::map<SidPath, ExpectedFile, SidPathLess>;

// The files that the knowledge's story trees show at the latest time at or
// below each root sid path: key (storage id, the root's path joined with the
// file's path below it), value (its identity from the registry, unmet). A
// storage without a tree and a root the tree does not hold add nothing. A
// file index that the registry does not hold is a fatal stop ("Nothing: "
// "Unknown FidIndex ..."). REQUIRES: the knowledge has known data.
ExpectedFiles expectedFilesUnder(const std::vector<SidPath> &roots, const FidStore &fids,
                                 const Knowledge &knowledge);

// Sets the entry's flag when the key is there; an absent key adds nothing.
void markSeen(ExpectedFiles &m, SidPathView key);
// The identity expected at the key, or null. Valid while the map lives.
const FileId *lookupSidPath(const ExpectedFiles &m, SidPathView key);
// The value was not met.
inline bool isUnseen(const SidPath &, const ExpectedFile &v) { return !v.met; }
// The keys whose values were not met, in key order.
std::vector<SidPath> unseenSidPaths(const ExpectedFiles &m);

// Calls f(key, value) for every entry of storage `sid` whose path lies
// strictly below `dir` (all the storage's entries when dir is empty), in key
// order; f may change the value.
template <class F>
void forEachExpectedBelow(ExpectedFiles &m, std::string_view sid, std::string_view dir, F &&f) {
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '/')
    prefix += '/';
  for (auto it = m.lower_bound(SidPathView{sid, prefix});
       it != m.end() && it->first.first == sid && it->first.second.starts_with(prefix); ++it)
    f(it->first, it->second);
}

// Stops the program: "Aborted: unable to find storage " + sid + context.
[[noreturn]] void abortUnknownStorage(std::string_view sid, std::string_view context);
// The root of the storage in the map; when the map lacks it, the stop above
// with the context " within fromList [(\"s\",\"root\"),...]".
const Text &storageRootOrAbort(const StorageRootMap &roots, const Text &sid);

} // namespace gvm
