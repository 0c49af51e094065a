// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan's bookkeeping of its roots and of the files it expects to meet.
//
//  - StorageRootMap: storage id -> the root path (rp_sPath) of the resolved
//    roots on that storage, the root listed last winning. The scan records
//    missing files on a storage under that root.
//  - ExpectedFiles: every file that the knowledge places below the scan's
//    roots in the newest state of each storage's tree, keyed by sid path
//    (text order, SidPathLess), with the registry index of the identity
//    known there and a met flag, all false when built. During the walk only
//    flags change; the entries still unmet afterwards are the files that
//    have gone.
//
// Nothing here reads a file, prints or records; the one fatal stop is
// abortUnknownStorage.

#include "GVM/Actions/Files/SidPath.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/Knowledge.hpp"

#include <cstdint>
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

// The identity is held by its registry index (the registry holds each
// identity once): a scan of a million known files keeps a few dozen bytes
// for each.
struct ExpectedFile {
  FidIndex fid = 0;
  bool met = false;
  bool operator==(const ExpectedFile &) const = default;
};

// The expected files: keys (storage id, path) in text order. Entries are
// given when it is made; afterwards only their values change. Held per
// storage as a sorted array over one block of path bytes, so a lookup
// compares only paths.
class ExpectedFiles {
public:
  ExpectedFiles() = default;
  // The entries of the pairs, all unmet; of pairs with one key the later.
  explicit ExpectedFiles(std::vector<std::pair<SidPath, FidIndex>> entries);

  // The value at the key, or null. Pointers stay valid while the map lives.
  // A walk asks for the paths nearly in key order, so the entry after the
  // one found last is tried before any search.
  ExpectedFile *find(SidPathView key);
  const ExpectedFile *find(SidPathView key) const;
  size_t size() const;
  // The same keys with the same values.
  bool operator==(const ExpectedFiles &o) const;

  // f(sid, path, value) for every entry in key order.
  template <class F> void forEach(F &&f) {
    for (auto &s : storages_)
      for (auto &e : s.entries)
        f(std::as_const(s.sid), s.path(e), e.value);
  }
  template <class F> void forEach(F &&f) const {
    for (const auto &s : storages_)
      for (const auto &e : s.entries)
        f(s.sid, s.path(e), e.value);
  }
  // f(sid, path, value) for every entry of storage `sid` whose path lies
  // strictly below `dir` (every entry of the storage when dir is empty), in
  // key order.
  template <class F> void forEachBelow(std::string_view sid, std::string_view dir, F &&f) {
    Storage *s = storage(sid);
    if (!s)
      return;
    std::string prefix(dir);
    if (!prefix.empty() && prefix.back() != '/')
      prefix += '/';
    for (auto it = lowerBound(*s, prefix);
         it != s->entries.end() && s->path(*it).starts_with(prefix); ++it)
      f(std::as_const(s->sid), s->path(*it), it->value);
  }

  // ---- building (knownFilesUnder): entries added storage by storage, then
  // put in order once.
  // Room for `entries` more entries of `pathBytes` more path bytes on
  // storage `sid`, taken before they are added: a map of a million entries
  // then grows in one step, never holding an old copy beside a new one.
  void reserve(const Text &sid, size_t entries, size_t pathBytes);
  // Adds the entry (the path's bytes are copied).
  void add(const Text &sid, std::string_view path, FidIndex fid);
  // Sorts each storage's entries, keeping the later of equal keys.
  void finish();

private:
  struct Entry {
    size_t at = 0;       // in the storage's path bytes
    uint32_t length = 0; // of the path
    ExpectedFile value;
  };
  struct Storage {
    Text sid;
    std::string bytes;          // every path, one after the other
    std::vector<Entry> entries; // ascending paths, each once (once finished)
    // After the entry found last: where a walk's next lookup mostly ends
    // (a hint only, so lookups of a const map move it too; one thread's).
    mutable size_t next = 0;
    std::string_view path(const Entry &e) const {
      return std::string_view(bytes).substr(e.at, e.length);
    }
  };
  Storage &storageToAdd(const Text &sid);
  Storage *storage(std::string_view sid);
  const Storage *storage(std::string_view sid) const {
    return const_cast<ExpectedFiles *>(this)->storage(sid);
  }
  static std::vector<Entry>::iterator lowerBound(Storage &s, std::string_view path);

  std::vector<Storage> storages_; // ascending ids, none empty
};

// The files that the knowledge's story trees show at the latest time at or
// below each root sid path: key (storage id, the root's path joined with the
// file's path below it), value (its identity's registry index, unmet). A
// storage without a tree and a root the tree does not hold add nothing. A
// file index that the registry does not hold is a fatal stop ("Nothing: "
// "Unknown FidIndex ..."). REQUIRES: the knowledge has known data.
ExpectedFiles knownFilesUnder(const std::vector<SidPath> &roots, const FidStore &fids,
                              const Knowledge &knowledge);

// Sets the entry's flag when the key is there; an absent key adds nothing.
void markSeen(ExpectedFiles &m, SidPathView key);
// The registry index of the identity expected at the key, or null. Valid
// while the map lives.
const FidIndex *lookupSidPath(const ExpectedFiles &m, SidPathView key);
// The value was not met.
inline bool isUnseen(const SidPath &, const ExpectedFile &v) { return !v.met; }
// The keys whose values were not met, in key order.
std::vector<SidPath> unseenSidPaths(const ExpectedFiles &m);

// Stops the program: "Aborted: unable to find storage " + sid + context.
[[noreturn]] void abortUnknownStorage(std::string_view sid, const OutputLine &context);
// The root of the storage in the map; when the map lacks it, the stop above
// with the context " within fromList [(\"s\",\"root\"),...]".
const Text &storageRootOrAbort(const StorageRootMap &roots, const Text &sid);

} // namespace gvm
