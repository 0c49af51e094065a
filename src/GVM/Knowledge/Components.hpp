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

// The encodings of a component described by its field list (GVM/Fields.hpp).
template <class R> struct FieldListCoded {
  // These four follow the record's field list, so adding or reordering a field there changes both
  // byte forms at once, and data written before no longer reads back.
  static void put(BeWriter &w, const R &v) { putBe(w, v); }
  static R get(BeReader &r) { return getBe<R>(r); }
  static void poke(LeWriter &w, const R &v) { putLe(w, v); }
  static R peek(LeReader &r) { return getLe<R>(r); }
};

template <> struct ComponentTraits<FactCounter> : FieldListCoded<FactCounter> {
  // Must differ for each record type: Component::equals() compares kinds and then casts to its own
  // type on the strength of that alone.
  static constexpr ComponentKind kKind = ComponentKind::FactCounter;
  static constexpr std::string_view kName = "c";
  static void learn(const FactContext &x, FactCounter &c) { learnFactCounter(x, c); }
  // The count lies inside the record, so there is no heap to add.
  static void measureHeap(MemoryMeter &, const FactCounter &) {}
};

template <> struct ComponentTraits<SeenStorages> : FieldListCoded<SeenStorages> {
  static constexpr ComponentKind kKind = ComponentKind::SeenStorages;
  static constexpr std::string_view kName = "s";
  static void learn(const FactContext &c, SeenStorages &s) { learnSeenStorages(c, s); }
  // The gvm:: is needed: inside this struct the plain name finds this member, which hides the
  // namespace's overloads.
  static void measureHeap(MemoryMeter &m, const SeenStorages &s) { gvm::measureHeap(m, s._ss_storages); }
};

template <> struct ComponentTraits<SeenEnvironments> : FieldListCoded<SeenEnvironments> {
  static constexpr ComponentKind kKind = ComponentKind::SeenEnvironments;
  static constexpr std::string_view kName = "e";
  static void learn(const FactContext &c, SeenEnvironments &e) { learnSeenEnvironments(c, e); }
  static void measureHeap(MemoryMeter &m, const SeenEnvironments &e) { gvm::measureHeap(m, e._se_environments); }
};

template <> struct ComponentTraits<FileSet> : FieldListCoded<FileSet> {
  static constexpr ComponentKind kKind = ComponentKind::FileSet;
  static constexpr std::string_view kName = "f";
  static void learn(const FactContext &c, FileSet &s) { learnFileSet(c, s); }
  static void measureHeap(MemoryMeter &m, const FileSet &s) { m.addArray(s._fs_files.elements()); }
};

// Does not take the field-list coding: both byte forms have their own functions, and the cache
// form is a third one.
template <> struct ComponentTraits<KnownData> {
  static constexpr ComponentKind kKind = ComponentKind::KnownData;
  // ComponentTraits<KnownData>::sizes() spells this name out again in its entries, so the two have
  // to change together.
  static constexpr std::string_view kName = "k3";
  static void learn(const FactContext &c, KnownData &kd) { learnKnownData(c, kd); }
  static void put(BeWriter &w, const KnownData &kd) { putKnownData(w, kd); }
  static KnownData get(BeReader &r) { return getKnownData(r); }
  static void poke(LeWriter &w, const KnownData &kd) { pokeKnownData(w, kd); }
  static KnownData peek(LeReader &r) { return peekKnownData(r); }
  // Component finds putCache and getCache by a requires test, not by an interface. A misspelt name
  // or changed signature still compiles and falls back to the plain form; if that happens to only
  // one of the two, the cache is written in one form and read in the other.
  static void putCache(BeWriter &w, const KnownData &kd) { putKnownDataCache(w, kd); }
  static KnownData getCache(BeReader &r) { return getKnownDataCache(r); }
  static void measureHeap(MemoryMeter &m, const KnownData &kd) { gvm::measureHeap(m, kd); }
  // One entry per field, then the whole record, each a walk of its own.
  static SizeReport sizes(const Component<KnownData> &c);
};

} // namespace gvm
