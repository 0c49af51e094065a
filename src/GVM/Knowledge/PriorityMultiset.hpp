// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The priority multiset of a file content: for each priority, how many of the
// content's recorded sightings carry it.
//
// Keys are ordered by priority value (Skip -1, DefaultPriority 1, Priority n,
// AsManyAsPossible 10), so Priority 1 and DefaultPriority share one entry.
// An entry holds the constructor that was added to it last; removing an
// occurrence keeps the stored constructor. Counts stay at least 1: an entry
// whose count would reach 0 is removed. Kept as a sorted array (a content
// rarely carries more than one or two priorities).

#include "GVM.hpp"
#include "GVM/Fields.hpp"
#include "GVM/Knowledge/SmallVec.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace gvm {

// An entry's priority kind byte tells the multiset's form: it takes the 24
// bytes of one entry.
template <> struct SmallVecNiche<std::pair<Priority, int64_t>> {
  using Entry = std::pair<Priority, int64_t>;
  static_assert(std::is_standard_layout_v<Entry>);
  static constexpr size_t offset = offsetof(Entry, first) + Priority::kindByte();
  static constexpr unsigned char none = 0x80;
  static constexpr unsigned char many = 0x81;
};

class PriorityMultiset {
public:
  using Entry = std::pair<Priority, int64_t>;
  using const_iterator = const Entry *;

  PriorityMultiset() = default;
  // Entries in any order; of two entries with one value the later wins.
  static PriorityMultiset fromEntries(std::vector<Entry> entries);
  // The multiset of one entry (fromEntries of a list of one).
  static PriorityMultiset fromOne(Entry e) {
    PriorityMultiset m;
    m.v_.push_back(std::move(e));
    return m;
  }

  // Makes the multiset the one entry (p, n), in place (what readers meet
  // most).
  void assignOne(Priority p, int64_t n) { v_.assignOne(p, n); }

  // One more occurrence of p; the entry now holds p's constructor.
  void add(Priority p);
  // The entry with p's value, if any.
  const Entry *find(Priority p) const;
  Entry *find(Priority p);
  void erase(Priority p);

  size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  const SmallVec<Entry> &entries() const { return v_; }

  // Structural: the stored constructors must agree too.
  bool operator==(const PriorityMultiset &) const = default;

private:
  SmallVec<Entry> v_;
};

static_assert(sizeof(PriorityMultiset) == 24);

inline void addPriority(PriorityMultiset &m, Priority p) { m.add(p); }

// The greatest of first and rest; of equal values the later one wins.
Priority maximumPriority(const std::vector<Priority> &rest, Priority first);

// "fromList [(Skip,1),(Priority 0,1)]" at precedence 0.
void showsPriorityMultiset(std::string &out, const PriorityMultiset &m);

// The field form: a map of priorities to counts, ascending (big-endian:
// count, entries; little-endian: the map marker, count, entries). Readers
// take the entries in any order (fromEntries); little-endian, a count of
// zero or less is empty, big-endian a negative one reads to the end.
template <> struct FieldCodec<PriorityMultiset> : SkipByReading<PriorityMultiset> {
  using M = PriorityMultiset;
  static void putBe(BeWriter &w, const M &m) {
    w.putCount(m.size());
    for (const auto &[p, n] : m) {
      putPriority(w, p);
      w.putInt64(n);
    }
  }
  static void getBe(BeReader &r, M &m) {
    std::vector<M::Entry> entries;
    r.forEachOf([&](BeReader &i) {
      Priority p = getPriority(i);
      entries.emplace_back(p, i.getInt64());
    });
    m = M::fromEntries(std::move(entries));
  }
  static void putLe(LeWriter &w, const M &m) {
    w.putMarker();
    w.putCount(m.size());
    for (const auto &[p, n] : m) {
      pokePriority(w, p);
      w.putInt64(n);
    }
  }
  static void getLe(LeReader &r, M &m) {
    std::vector<M::Entry> entries;
    r.forEachEntry([&](LeReader &i) {
      Priority p = peekPriority(i);
      entries.emplace_back(p, i.getInt64());
    });
    m = M::fromEntries(std::move(entries));
  }
  static void shows(std::string &out, int, const M &m) { showsPriorityMultiset(out, m); }
};

} // namespace gvm
