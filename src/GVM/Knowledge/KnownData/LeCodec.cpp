// SPDX-License-Identifier: GPL-3.0-or-later
// The little-endian form of the known data ("s" caches), read in order;
// a large input is read in parts side by side first (SplitRead.cpp).
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Knowledge/KnownData/Sections.hpp"

#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

namespace gvm {

using namespace known_data_detail;

namespace {
// Known data goes out as four sections in a fixed order: files, storages, contents, priorities.
// pokeKnownData puts nothing between them, so the section readers must run in that same order,
// each starting where the one before stopped. They all fill one KnownData in place. The size is
// found by running the writer itself, so it follows any change to the form.
void pokeMaybePriority(LeWriter &w, const std::optional<Priority> &p) {
  w.putOptional(p, [](LeWriter &o, const Priority &x) { pokePriority(o, x); });
}
std::optional<Priority> peekMaybePriority(LeReader &r) {
  return r.getOptional([](LeReader &i) { return peekPriority(i); });
}
void pokeIndex(LeWriter &w, FidIndex i) { w.putInt64(i); }
} // namespace

void pokeKnownData(LeWriter &w, const KnownData &kd) {
  w.putMarker();
  w.putCount(kd._kd_files.size());
  kd._kd_files.forEach([&](FidIndex i, const FileData &fd) {
    w.putInt64(i);
    putLe(w, fd);
  });
  auto key = [](LeWriter &o, const Text &k) { o.putText(k); };
  putLe(w, kd._kd_storages);
  w.putMapOf(kd._kd_contents, key,
             [](LeWriter &o, const ContentTree &t) { pokeStoryTree(o, t, pokeIndex); });
  w.putMapOf(kd._kd_priorities, key,
             [](LeWriter &o, const PriorityTrie &t) { pokePathNode(o, pokeMaybePriority, t); });
}

namespace known_data_detail {

void peekFilesSection(LeReader &r, KnownData &kd) {
  r.getMarker();
  int64_t n = r.getInt64();
  // The count comes from the input, so the room is capped by the bytes left: with 360 bytes
  // remaining, a count of 1000000 reserves 360 / 36 = 10 entries. A zero or negative count
  // reserves nothing and skips the loop.
  kd._kd_files.reserve(reserveBound(n, r.remaining(), kMinLeFileEntry));
  SidReadCache scratch;
  for (; n > 0; --n) {
    FidIndex idx = r.getInt64();
    peekFileDataInto(r, &kd.storageIds, scratch, kd._kd_files.freshEntry(idx));
  }
}

void peekStoragesSection(LeReader &r, KnownData &kd) { getLeInto(r, kd._kd_storages); }
void peekContentsSection(LeReader &r, KnownData &kd) {
  r.forEachEntry([&](LeReader &i) {
    // The key is read in its own statement because C++ leaves the order of argument evaluation
    // open, and the tree's bytes follow the key's. A repeated key replaces the earlier tree.
    Text k = i.getText();
    kd._kd_contents.insert_or_assign(std::move(k), peekStoryTree(i, peekIndex));
  });
}
void peekPrioritiesSection(LeReader &r, KnownData &kd) {
  r.forEachEntry([&](LeReader &i) {
    Text k = i.getText();
    kd._kd_priorities.insert_or_assign(std::move(k),
                                       peekPathNode<std::optional<Priority>>(i, peekMaybePriority));
  });
}

} // namespace known_data_detail

KnownData peekKnownData(LeReader &r) {
  if (std::optional<KnownData> kd = trySplitReadOf(r, [&] { return peekKnownDataSplit(r); }))
    return std::move(*kd);
  KnownData kd;
  peekFilesSection(r, kd);
  peekStoragesSection(r, kd);
  peekContentsSection(r, kd);
  peekPrioritiesSection(r, kd);
  return kd;
}

int64_t sizeKnownData(const KnownData &kd) {
  LeWriter counter;
  pokeKnownData(counter, kd);
  return static_cast<int64_t>(counter.size());
}

} // namespace gvm
