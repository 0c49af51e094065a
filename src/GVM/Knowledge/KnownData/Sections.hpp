// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the readers of the known data's byte forms share between the reading
// in order (LeCodec.cpp, BeCodec.cpp) and the split reading (SplitRead.cpp).
// Internal to GVM/Knowledge/KnownData; the forms are described in
// GVM/Knowledge/KnownData.hpp.

#include "GVM/Knowledge/KnownData.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace gvm::known_data_detail {

inline FidIndex peekIndex(LeReader &r) { return r.getInt64(); }
inline FidIndex getIndex(BeReader &r) { return r.getInt64(); }

// The file entries that a count may announce: never more than the rest of
// the input can hold.
inline size_t reserveBound(int64_t count, size_t remaining, size_t minEntry) {
  if (count <= 0)
    return 0;
  return std::min(static_cast<size_t>(count), remaining / minEntry);
}
constexpr size_t kMinBeFileEntry = 32; // index, three counts
constexpr size_t kMinLeFileEntry = 36; // index, count, marker, two counts

// The sections of the little-endian form, each read in order into kd.
void peekFilesSection(LeReader &r, KnownData &kd);
void peekStoragesSection(LeReader &r, KnownData &kd);
void peekPrioritiesSection(LeReader &r, KnownData &kd);

// The sections of the big-endian forms, each read in order into kd.
void getStoragesSection(BeReader &r, KnownData &kd);
void getPrioritiesSection(BeReader &r, KnownData &kd);
// The files section of the cache form (see getKnownDataCache).
void getCacheFilesSection(BeReader &r, KnownData &kd);
// One shared copy of each storage id of the storages section already read
// into kd, for every sighting.
std::unordered_map<std::string_view, SharedText> cacheIdTable(KnownData &kd);

// The whole little-endian form, or the big-endian cache form, read in parts
// side by side. Nothing (the reader unmoved) when an end does not show, when
// a part fails or does not end where the next begins: reading in order then
// meets the failure first met in order, and a value given is the one it
// gives.
std::optional<KnownData> peekKnownDataSplit(LeReader &r);
std::optional<KnownData> getKnownDataCacheSplit(BeReader &r);

} // namespace gvm::known_data_detail
