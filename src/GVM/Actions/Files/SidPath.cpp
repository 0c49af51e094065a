// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/SidPath.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils/Seq.hpp"

#include <algorithm>

namespace gvm {

// Turns rich paths into sid paths, thins a list of roots down to the outermost ones, and shows sid
// paths as text. The thinning relies on its sort: paths inside a root come right after it, so
// comparing each with the last one kept is enough.
SidPath sidPathOf(const RichPath &rp) { return {rp.rp_sid, rp.rp_relPath}; }

bool sidPathContains(const SidPath &outer, const SidPath &inner) {
  if (outer.first != inner.first)
    return false;
  auto o = splitPath(outer.second);
  auto i = splitPath(inner.second);
  // The sizes are compared first because std::equal reads as many components of i as o has, which
  // would run past the end of a shorter i.
  return o.size() <= i.size() && std::equal(o.begin(), o.end(), i.begin());
}

std::vector<SidPath> rootSidPaths(const std::vector<RichPath> &richPaths) {
  std::vector<SidPath> sids;
  sids.reserve(richPaths.size());
  for (const auto &rp : richPaths)
    sids.push_back(sidPathOf(rp));
  std::stable_sort(sids.begin(), sids.end(),
                   [](const SidPath &a, const SidPath &b) { return compareSidPath(a, b) < 0; });
  return uniqAdjacentBy(sidPathContains, sids);
}

std::string showSidPath(const SidPath &s, std::string_view rest) {
  std::string out;
  showsPair(out, s.first, s.second, showsText, showsText);
  out += rest;
  return out;
}

std::string showSidPaths(const std::vector<SidPath> &sidPaths) {
  std::string out;
  showsList(out, sidPaths, [](std::string &o, const SidPath &s) {
    showsPair(o, s.first, s.second, showsText, showsText);
  });
  return out;
}

} // namespace gvm
