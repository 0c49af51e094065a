// SPDX-License-Identifier: GPL-3.0-or-later
// The big-endian forms of the known data, plain and cache, read in order; a
// large cache is read in parts side by side first (SplitRead.cpp).
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Knowledge/KnownData/Sections.hpp"

#include "GVM/Utils.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

namespace gvm {

using namespace known_data_detail;

namespace {
void putMaybePriority(BeWriter &w, const std::optional<Priority> &p) {
  w.putOptional(p, [](BeWriter &o, const Priority &x) { putPriority(o, x); });
}
std::optional<Priority> getMaybePriority(BeReader &r) {
  return r.getOptional([](BeReader &i) { return getPriority(i); });
}
void putIndex(BeWriter &w, FidIndex i) { w.putInt64(i); }

void putFilesSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_files.size());
  kd._kd_files.forEach([&](FidIndex i, const FileData &fd) {
    w.putInt64(i);
    putBe(w, fd);
  });
}
void putStoragesSection(BeWriter &w, const KnownData &kd) { putBe(w, kd._kd_storages); }
void putContentsSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_contents.size());
  for (const auto &[sid, tree] : kd._kd_contents) {
    w.putText(sid);
    putStoryTree(w, tree, putIndex);
  }
}
void putPrioritiesSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_priorities.size());
  for (const auto &[sid, trie] : kd._kd_priorities) {
    w.putText(sid);
    putPathNode(w, putMaybePriority, trie);
  }
}

// The files section, each record read by readInto(reader, scratch text,
// empty record).
template <class ReadInto> void getFilesSection(BeReader &r, KnownData &kd, ReadInto &&readInto) {
  int64_t n = r.getInt64();
  kd._kd_files.reserve(reserveBound(n, r.remaining(), kMinBeFileEntry));
  SidReadCache scratch;
  for (; n != 0; n = n < 0 ? n : n - 1) {
    FidIndex idx = r.getInt64();
    readInto(r, scratch, kd._kd_files.freshEntry(idx));
  }
}

void getContentsSection(BeReader &r, KnownData &kd) {
  r.forEachOf([&](BeReader &i) {
    auto [sid, tree] = readStoryEntry(i);
    kd._kd_contents.insert_or_assign(std::move(sid), std::move(tree));
  });
}
} // namespace

namespace known_data_detail {

void getStoragesSection(BeReader &r, KnownData &kd) { getBeInto(r, kd._kd_storages); }
void getPrioritiesSection(BeReader &r, KnownData &kd) {
  r.forEachOf([&](BeReader &i) {
    Text sid = i.getText();
    kd._kd_priorities.insert_or_assign(std::move(sid),
                                       getPathNode<std::optional<Priority>>(i, getMaybePriority));
  });
}

// One shared copy of each storage id of the storages section already read
// into kd, for every sighting.
std::unordered_map<std::string_view, SharedText> cacheIdTable(KnownData &kd) {
  std::unordered_map<std::string_view, SharedText> table;
  for (const auto &[sid, sid2] : storageIdPairs(kd._kd_storages, {})) {
    (void)sid2;
    const SharedText &shared = kd.storageIds.intern(sid);
    table.emplace(shared.str(), shared);
  }
  return table;
}

// The files section of the cache form, each storage id of a sighting shared
// with the equal key of the storages section already read into kd.
void getCacheFilesSection(BeReader &r, KnownData &kd) {
  std::unordered_map<std::string_view, SharedText> table = cacheIdTable(kd);
  const SharedText *last = nullptr; // sightings mostly repeat the id before
  getFilesSection(r, kd, [&](BeReader &i, SidReadCache &scratch, FileData &fd) {
    // The record is read whole before a missing storage is reported, so a
    // cut record still fails as a decode failure.
    bool missing = false;
    getFileDataSharingInto(
        i, scratch,
        [&](std::string_view sid) {
          if (last && last->str() == sid)
            return *last;
          auto it = table.find(sid);
          if (it != table.end()) {
            last = &it->second;
            return it->second;
          }
          missing = true;
          return SharedText(Text(sid));
        },
        fd);
    if (missing)
      (void)fromJustNote("Deduplicate sid", std::optional<SharedText>());
  });
}

} // namespace known_data_detail

std::pair<Text, ContentTree> readStoryEntry(BeReader &r) {
  Text sid = r.getText();
  return {std::move(sid), getStoryTree(r, getIndex)};
}

void putKnownData(BeWriter &w, const KnownData &kd) {
  putFilesSection(w, kd);
  putStoragesSection(w, kd);
  putContentsSection(w, kd);
  putPrioritiesSection(w, kd);
}

KnownData getKnownData(BeReader &r) {
  KnownData kd;
  getFilesSection(r, kd, [&](BeReader &i, SidReadCache &scratch, FileData &fd) {
    getFileDataSharingInto(
        i, scratch, [&](std::string_view sid) { return SharedText(kd.storageIds.intern(sid)); },
        fd);
  });
  getStoragesSection(r, kd);
  getContentsSection(r, kd);
  getPrioritiesSection(r, kd);
  return kd;
}

void putKnownDataCache(BeWriter &w, const KnownData &kd) {
  putStoragesSection(w, kd);
  putFilesSection(w, kd);
  putContentsSection(w, kd);
  putPrioritiesSection(w, kd);
}

KnownData getKnownDataCache(BeReader &r) {
  if (std::optional<KnownData> kd = trySplitReadOf(r, [&] { return getKnownDataCacheSplit(r); }))
    return std::move(*kd);
  KnownData kd;
  getStoragesSection(r, kd);
  getCacheFilesSection(r, kd);
  getContentsSection(r, kd);
  getPrioritiesSection(r, kd);
  return kd;
}

} // namespace gvm
