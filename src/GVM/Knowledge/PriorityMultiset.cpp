// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/PriorityMultiset.hpp"

#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

namespace {
// Keeps one count per priority value in an ascending array, so lookup, insertion and removal share
// a binary search through this comparison. It looks at values and not at constructors, and
// lower_bound may land on a greater value, so callers test for equality afterwards. fromEntries
// establishes the order that the searches rely on, and add keeps it by inserting at the position
// found.
bool valueBelow(const PriorityMultiset::Entry &e, Priority p) { return e.first.value() < p.value(); }
} // namespace

PriorityMultiset PriorityMultiset::fromEntries(std::vector<Entry> entries) {
  auto below = [](const Entry &a, const Entry &b) { return a.first.value() < b.first.value(); };
  // Stored entries are ascending: the sort (and its scratch buffer) is for
  // damaged input only.
  if (!std::is_sorted(entries.begin(), entries.end(), below))
    std::stable_sort(entries.begin(), entries.end(), below);
  // Equal values are now neighbours in input order, so overwriting the last kept entry lets the
  // later one win. Counts are not summed: (Priority 3, 2) then (Priority 3, 5) leaves (Priority 3,
  // 5).
  std::vector<Entry> kept;
  for (auto &e : entries) {
    if (!kept.empty() && kept.back().first.value() == e.first.value())
      kept.back() = std::move(e);
    else
      kept.push_back(std::move(e));
  }
  PriorityMultiset m;
  m.v_ = SmallVec<Entry>(std::move(kept));
  return m;
}

void PriorityMultiset::add(Priority p) {
  auto it = std::lower_bound(v_.begin(), v_.end(), p, valueBelow);
  if (it != v_.end() && it->first.value() == p.value()) {
    // Equal values may come from different constructors: adding Priority 1 to (DefaultPriority, 2)
    // leaves (Priority 1, 3).
    it->first = p;
    ++it->second;
  } else {
    v_.insert(it, Entry{p, 1});
  }
}

const PriorityMultiset::Entry *PriorityMultiset::find(Priority p) const {
  auto it = std::lower_bound(v_.begin(), v_.end(), p, valueBelow);
  return it != v_.end() && it->first.value() == p.value() ? &*it : nullptr;
}

PriorityMultiset::Entry *PriorityMultiset::find(Priority p) {
  auto it = std::lower_bound(v_.begin(), v_.end(), p, valueBelow);
  return it != v_.end() && it->first.value() == p.value() ? &*it : nullptr;
}

// Drops the whole entry whatever its count; an absent p changes nothing.
void PriorityMultiset::erase(Priority p) {
  auto it = std::lower_bound(v_.begin(), v_.end(), p, valueBelow);
  if (it != v_.end() && it->first.value() == p.value())
    v_.erase(it);
}

Priority maximumPriority(const std::vector<Priority> &rest, Priority first) {
  Priority r = first;
  for (Priority x : rest)
    if (r.value() <= x.value())
      r = x;
  return r;
}

void showsPriorityMultiset(std::string &out, const PriorityMultiset &m) {
  out += "fromList ";
  showsList(out, m, [](std::string &o, const PriorityMultiset::Entry &e) {
    o += '(';
    showsPriority(o, 0, e.first);
    o += ',';
    showsInt(o, 0, e.second);
    o += ')';
  });
}

} // namespace gvm
