// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sid paths: a place on a storage, whatever directory the storage is
// reached under: the storage id and the path relative to its root.
//
// Two orders are used. Maps keyed by sid paths (the scan's expected files)
// compare the storage ids, then the relative paths, both as texts (code
// point order, a proper prefix first). The scan's roots are sorted by
// compareSidPath (GVM/Actions/Common.hpp), which compares the paths by their
// components, so the paths inside a path come right after it.

#include "GVM/Actions/Common.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

using SidPath = std::pair<Text, Text>;

// A sid path seen without copying its texts, for map lookups.
struct SidPathView {
  std::string_view sid;
  std::string_view path;
};

// The text order of sid paths, also between a SidPath and a SidPathView.
struct SidPathLess {
  using is_transparent = void;
  template <class A, class B> bool operator()(const A &a, const B &b) const {
    auto [as, ap] = parts(a);
    auto [bs, bp] = parts(b);
    if (int c = as.compare(bs); c != 0)
      return c < 0;
    return ap < bp;
  }

private:
  static std::pair<std::string_view, std::string_view> parts(const SidPath &s) {
    return {s.first, s.second};
  }
  static std::pair<std::string_view, std::string_view> parts(const SidPathView &s) {
    return {s.sid, s.path};
  }
};

// (rp_sid, rp_relPath).
SidPath sidPathOf(const RichPath &rp);
inline SidPathView sidPathViewOf(const RichPath &rp) { return {rp.rp_sid, rp.rp_relPath}; }

// The inner place lies within the outer one or is the same place: the same
// storage id, and the outer path's components (splitPath) a
// prefix of the inner path's.
bool sidPathContains(const SidPath &outer, const SidPath &inner);

// The roots' sid paths sorted by compareSidPath, each dropped that lies
// within the one kept before it: every storage's outermost roots, once.
std::vector<SidPath> rootSidPaths(const std::vector<RichPath> &richPaths);

// "(\"s\",\"p\")" followed by `rest`.
std::string showSidPath(const SidPath &s, std::string_view rest = {});
// "[(\"s\",\"p\"),...]".
std::string showSidPaths(const std::vector<SidPath> &sidPaths);

} // namespace gvm
