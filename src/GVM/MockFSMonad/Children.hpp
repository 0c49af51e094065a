// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The immediate children of a directory among the keys of an ordered
// container of paths (a map or a set keyed by Text), found by ranges of the
// container instead of a walk over every key: the cost is that of the
// answer, a few lookups per component of the directory, and one lookup per
// child whose subtree is skipped.
//
// A child of the components [c1, ..., ck] is a key of the form
// (for an absolute directory) "/"+ c2 "/"+ ... ck "/"+ name "/"*, or
// (relative) c1 "/"+ ... ck "/"+ name "/"*: every run of separators may be
// longer than one, so each run is followed as far as some key goes.

#include "GVM/MockFSMonad/MockState.hpp"

#include <algorithm>
#include <string>

namespace gvm::mockdetail {

template <class C> const Text &keyOf(const C &, typename C::const_iterator it) {
  if constexpr (requires { it->first; })
    return it->first;
  else
    return *it;
}

template <class C> bool hasKeyWithPrefix(const C &keys, const Text &prefix) {
  auto it = keys.lower_bound(prefix);
  return it != keys.end() && keyOf(keys, it).starts_with(prefix);
}

// The separator runs after `prefix` (which ends with one "/"): each longer
// run is taken while some key has it.
template <class C, class F> void forEachRun(const C &keys, Text prefix, F &&at) {
  for (;;) {
    at(prefix);
    prefix += '/';
    if (!hasKeyWithPrefix(keys, prefix))
      return;
  }
}

// Names directly after `prefix` (which ends with "/"), each key being the
// prefix, the name and nothing but separators after it.
template <class C> void namesAfter(const C &keys, const Text &prefix, std::vector<MockChild> &out) {
  auto it = keys.lower_bound(prefix);
  while (it != keys.end()) {
    const Text &key = keyOf(keys, it);
    if (!key.starts_with(prefix))
      return;
    std::string_view rest = std::string_view(key).substr(prefix.size());
    if (rest.empty()) {
      ++it;
      continue;
    }
    if (rest.front() == '/') {
      // A longer separator run: the runs are followed by the caller.
      it = keys.lower_bound(prefix + '0');
      continue;
    }
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      out.push_back({key, Text(rest)});
      ++it;
      continue;
    }
    Text name(rest.substr(0, slash));
    Text below = prefix + name;
    // name followed by separators only is the same child; anything deeper
    // is skipped at once ('0' is the character after '/').
    for (Text t = below + '/';; t += '/') {
      if (keys.find(t) != keys.end())
        out.push_back({t, name});
      if (!hasKeyWithPrefix(keys, t + '/'))
        break;
    }
    it = keys.lower_bound(below + '0');
  }
}

// `prefix` ends with a separator run (or is empty, before a relative
// directory's first component); dir[i..] are still to be matched.
template <class C> void childrenFrom(const C &keys, const PathComponents &dir, size_t i,
                                     const Text &prefix, std::vector<MockChild> &out) {
  if (i == dir.size()) {
    namesAfter(keys, prefix, out);
    return;
  }
  Text next = prefix + dir[i];
  if (!hasKeyWithPrefix(keys, next + '/'))
    return;
  forEachRun(keys, next + '/', [&](const Text &p) { childrenFrom(keys, dir, i + 1, p, out); });
}

// The children of `dir` (not empty) among the keys, ascending.
template <class C> std::vector<MockChild> childrenAmongKeys(const C &keys, const PathComponents &dir) {
  std::vector<MockChild> out;
  if (dir.front() == "/") {
    if (hasKeyWithPrefix(keys, "/"))
      forEachRun(keys, Text("/"), [&](const Text &p) { childrenFrom(keys, dir, 1, p, out); });
  } else {
    childrenFrom(keys, dir, 0, Text(), out);
  }
  std::sort(out.begin(), out.end(),
            [](const MockChild &a, const MockChild &b) { return a.path < b.path; });
  return out;
}

// The children of `dir` among any list of paths, by the components of each.
std::vector<MockChild> childrenAmongPaths(const std::vector<Text> &paths, const PathComponents &dir);

// Two ascending child lists joined, a path held by both taken once.
std::vector<MockChild> mergeChildren(std::vector<MockChild> a, std::vector<MockChild> b);

} // namespace gvm::mockdetail
