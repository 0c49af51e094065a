// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five components as `Knowledge` implementations: how each record is
// named, taught a fact, measured and encoded.

#include "GVM/Knowledge/Component.hpp"
#include "GVM/Knowledge/FactCounter.hpp"
#include "GVM/Knowledge/FileSet.hpp"
#include "GVM/Knowledge/Fold.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Knowledge/SeenStorages.hpp"

namespace gvm {

template <> struct ComponentTraits<FactCounter> {
  static constexpr ComponentKind kKind = ComponentKind::FactCounter;
  static constexpr std::string_view kName = "c";
  static void learn(const FactContext &x, FactCounter &c) { learnFactCounter(x, c); }
  static void put(BeWriter &w, const FactCounter &c) { putFactCounter(w, c); }
  static FactCounter get(BeReader &r) { return getFactCounter(r); }
  static void poke(LeWriter &w, const FactCounter &c) { pokeFactCounter(w, c); }
  static FactCounter peek(LeReader &r) { return peekFactCounter(r); }
  static void measureHeap(MemoryMeter &, const FactCounter &) {}
};

template <> struct ComponentTraits<SeenStorages> {
  static constexpr ComponentKind kKind = ComponentKind::SeenStorages;
  static constexpr std::string_view kName = "s";
  static void learn(const FactContext &c, SeenStorages &s) { learnSeenStorages(c, s); }
  static void put(BeWriter &w, const SeenStorages &s) { putSeenStorages(w, s); }
  static SeenStorages get(BeReader &r) { return getSeenStorages(r); }
  static void poke(LeWriter &w, const SeenStorages &s) { pokeSeenStorages(w, s); }
  static SeenStorages peek(LeReader &r) { return peekSeenStorages(r); }
  static void measureHeap(MemoryMeter &m, const SeenStorages &s) { gvm::measureHeap(m, s._ss_storages); }
};

template <> struct ComponentTraits<SeenEnvironments> {
  static constexpr ComponentKind kKind = ComponentKind::SeenEnvironments;
  static constexpr std::string_view kName = "e";
  static void learn(const FactContext &c, SeenEnvironments &e) { learnSeenEnvironments(c, e); }
  static void put(BeWriter &w, const SeenEnvironments &e) { putSeenEnvironments(w, e); }
  static SeenEnvironments get(BeReader &r) { return getSeenEnvironments(r); }
  static void poke(LeWriter &w, const SeenEnvironments &e) { pokeSeenEnvironments(w, e._se_environments); }
  static SeenEnvironments peek(LeReader &r) { return peekSeenEnvironments(r); }
  static void measureHeap(MemoryMeter &m, const SeenEnvironments &e) { gvm::measureHeap(m, e._se_environments); }
};

template <> struct ComponentTraits<FileSet> {
  static constexpr ComponentKind kKind = ComponentKind::FileSet;
  static constexpr std::string_view kName = "f";
  static void learn(const FactContext &c, FileSet &s) { learnFileSet(c, s); }
  static void put(BeWriter &w, const FileSet &s) { putFileSet(w, s); }
  static FileSet get(BeReader &r) { return getFileSet(r); }
  static void poke(LeWriter &w, const FileSet &s) { pokeFileSet(w, s); }
  static FileSet peek(LeReader &r) { return peekFileSet(r); }
  static void measureHeap(MemoryMeter &m, const FileSet &s) { m.addArray(s._fs_files.elements()); }
};

template <> struct ComponentTraits<KnownData> {
  static constexpr ComponentKind kKind = ComponentKind::KnownData;
  static constexpr std::string_view kName = "k3";
  static void learn(const FactContext &c, KnownData &kd) { learnKnownData(c, kd); }
  static void put(BeWriter &w, const KnownData &kd) { putKnownData(w, kd); }
  static KnownData get(BeReader &r) { return getKnownData(r); }
  static void poke(LeWriter &w, const KnownData &kd) { pokeKnownData(w, kd); }
  static KnownData peek(LeReader &r) { return peekKnownData(r); }
  static void putCache(BeWriter &w, const KnownData &kd) { putKnownDataCache(w, kd); }
  static KnownData getCache(BeReader &r) { return getKnownDataCache(r); }
  static void measureHeap(MemoryMeter &m, const KnownData &kd) { gvm::measureHeap(m, kd); }
  // One entry per field, then the whole record, each a walk of its own.
  static SizeReport sizes(const Component<KnownData> &c);
};

} // namespace gvm
