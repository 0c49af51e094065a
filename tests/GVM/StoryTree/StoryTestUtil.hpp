// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small builders for story-tree fixtures with file indexes as payload.

#include "GVM/StoryTree.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gvm::story_test {

using Tree = StoryTree<int64_t>;
using St = Story<Tree>;
using Ver = StoryVersion<Tree>;

inline Tree V() { return Tree::Void(); }
inline Tree F(int64_t x) { return Tree::File(x); }
// A directory from (name, story) pairs; names are raw bytes.
inline Tree D(std::vector<std::pair<std::string, St>> entries = {}) {
  Tree::Map m;
  for (auto &[k, s] : entries)
    m.insert_or_assign(PathKey(k), std::move(s));
  return Tree::Dir(std::move(m));
}
inline std::vector<std::string> K(std::initializer_list<const char *> ks) {
  return {ks.begin(), ks.end()};
}

} // namespace gvm::story_test

#include "GVM/StoryTree/Show.hpp"

#include <ostream>

namespace gvm {
// Failures print trees in their own printed form.
inline void PrintTo(const StoryTree<int64_t> &t, std::ostream *os) {
  *os << showStoryTree(t, showsIntPayload);
}
} // namespace gvm
