// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a path text is cut into components.
//
// A leading run of "/" is the root component; then each maximal run of other
// characters is a component, the separators between and after them
// collapsing ("a//b/" is {"a", "b"}, "" is none). So no component is empty
// and every one but the root is free of "/". Callers differ in two ways
// only, which `PathSplit` names: whether the root is kept as written
// ("//a" -> {"//", "a"}: the story tree, the path trie, the registry's keys)
// or is the single "/" (the shell's paths, the backup names), and whether
// the components "." are dropped (the shell's paths).
//
// The components are views into the path: the path must outlive them.

#include "GVM/Text.hpp"

#include <string_view>
#include <vector>

namespace gvm {

struct PathSplit {
  bool rootAsSlash = false; // the root is "/" whatever run of "/" begins the path
  bool dropDot = false;     // components that are exactly "." are left out
};

// Calls f(component) for each component in order; nothing is allocated.
template <class F> void forEachPathComponent(std::string_view path, PathSplit rule, F &&f) {
  size_t i = 0, n = path.size();
  while (i < n && path[i] == '/')
    ++i;
  if (i > 0)
    f(rule.rootAsSlash ? path.substr(0, 1) : path.substr(0, i));
  while (i < n) {
    size_t start = i;
    while (i < n && path[i] != '/')
      ++i;
    std::string_view c = path.substr(start, i - start);
    if (!(rule.dropDot && c == "."))
      f(c);
    while (i < n && path[i] == '/')
      ++i;
  }
}

// The components as views into `path`, into `out` (cleared first), so that
// a hot loop reuses one vector.
inline void splitPathInto(std::string_view path, std::vector<std::string_view> &out,
                          PathSplit rule = {}) {
  out.clear();
  forEachPathComponent(path, rule, [&](std::string_view c) { out.push_back(c); });
}
// The components as views into `path`.
std::vector<std::string_view> splitPath(std::string_view path, PathSplit rule = {});
// The components as texts of their own.
std::vector<Text> splitPathTexts(std::string_view path, PathSplit rule = {});

} // namespace gvm
