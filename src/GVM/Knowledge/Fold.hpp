// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fact steps of the components, each updating its record in place.
// Every step takes the file-id registry of the operation environment in
// which the fact arose; only the known data and the file set read it (to
// find a fact's file index by digest).

#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/FactCounter.hpp"
#include "GVM/Knowledge/FileSet.hpp"
#include "GVM/Knowledge/Knowledge.hpp"
#include "GVM/Knowledge/SeenStorages.hpp"
#include "GVM/Op/Op.hpp"

namespace gvm {

struct KnownData;

// One more fact, whatever it is.
void learnFactCounter(const FidStore &fids, const Fact &fact, FactCounter &c);
// Registers the storage of a file sighting, a missing file or a path
// attribute; a storage label goes in front of the storage's labels.
void learnSeenStorages(const FidStore &fids, const Fact &fact, SeenStorages &s);
// Registers the environment of a storage sighting; an environment label
// goes in front of its labels.
void learnSeenEnvironments(const FidStore &fids, const Fact &fact, SeenEnvironments &e);
// A file sighting or file attribute adds its content (index, and the size
// of the fact's FileId) unless the set holds it. Fatal stop "Nothing:
// Unknown FileId ..." for an identity the registry does not know, and that
// of addToFileSet for a total beyond 64 bits.
void learnFileSet(const FidStore &fids, const Fact &fact, SortedSet<FidIndex> &files,
                  int64_t &size);
void learnFileSet(const FactContext &c, SortedSet<FidIndex> &files, int64_t &size);
inline void learnFileSet(const FactContext &c, FileSet &fs) {
  learnFileSet(c, fs._fs_files, fs._fs_size);
}
// The known-data step (GVM/Knowledge/KnownData/Fold.cpp).
void learnKnownData(const FidStore &fids, const Fact &fact, KnownData &kd);
void learnKnownData(const FactContext &c, KnownData &kd);

inline void learnFactCounter(const FactContext &c, FactCounter &x) {
  learnFactCounter(c.fids, c.fact, x);
}
inline void learnSeenStorages(const FactContext &c, SeenStorages &x) {
  learnSeenStorages(c.fids, c.fact, x);
}
inline void learnSeenEnvironments(const FactContext &c, SeenEnvironments &x) {
  learnSeenEnvironments(c.fids, c.fact, x);
}

} // namespace gvm
