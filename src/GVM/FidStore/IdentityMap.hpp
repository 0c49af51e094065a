// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry's identities: a map from index to FileId in behaviour, held
// as a vector for the run 1..k of indexes present (index i in slot i-1,
// which is all a registry built by registration has) and an ordered spill
// map for every other index a decoded registry may hold (0 or below, beyond
// a gap). The run is always as long as it can be: the spill never holds
// k+1, so one content has one representation.
//
// Every change draws a new stamp, unique in the process (copies keep it), so
// hints taken from these identities (GVM/FidStore/KeyMap.hpp) can tell
// whether they are still theirs. The stamp plays no part in equality.

#include "GVM.hpp"
#include "GVM/Utils/MappedAllocator.hpp"

#include <map>
#include <span>
#include <vector>

namespace gvm {

// A stamp never drawn before in this process (never 0).
uint64_t freshRegistryStamp();

class IdentityMap {
public:
  size_t size() const { return run_.size() + spill_.size(); }
  bool empty() const { return size() == 0; }

  const FileId *find(FidIndex i) const {
    if (i >= 1 && static_cast<uint64_t>(i) <= run_.size())
      return &run_[static_cast<size_t>(i - 1)];
    if (spill_.empty())
      return nullptr;
    auto it = spill_.find(i);
    return it == spill_.end() ? nullptr : &it->second;
  }

  // Puts f under i, replacing what was there.
  void assign(FidIndex i, FileId f);

  // Makes room for n identities in the run 1..n, so that appending them
  // moves none. The caller bounds n.
  void reserve(size_t n) { run_.reserve(n); }

  // For a reader of the identities 1..n in order, on an empty map: the run
  // made n long (room for exactly n, as reserve(n) then n appends leave it),
  // every identity empty, for threads to fill side by side, each slot from
  // one thread. The map then holds what assigning them in order gives.
  std::span<FileId> prepareRun(size_t n) {
    run_.reserve(n);
    run_.resize(n);
    if (n > 0)
      stamp_ = freshRegistryStamp();
    return run_;
  }

  // Calls f(index, identity) for every entry, indexes ascending.
  template <class F> void forEachAscending(F &&f) const {
    auto it = spill_.begin();
    for (; it != spill_.end() && it->first < 1; ++it)
      f(it->first, it->second);
    for (size_t k = 0; k < run_.size(); ++k)
      f(static_cast<FidIndex>(k + 1), run_[k]);
    for (; it != spill_.end(); ++it)
      f(it->first, it->second);
  }

  // The identities as an ordered map (for tests and diagnostics).
  std::map<FidIndex, FileId> toMap() const;

  // Changes with every assign; 0 for a map never changed.
  uint64_t stamp() const { return stamp_; }

  bool operator==(const IdentityMap &o) const { return run_ == o.run_ && spill_ == o.spill_; }

private:
  std::vector<FileId, MappedAllocator<FileId>> run_;
  std::map<FidIndex, FileId> spill_;
  uint64_t stamp_ = 0;
};

} // namespace gvm
