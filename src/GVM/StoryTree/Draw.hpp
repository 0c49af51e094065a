// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The multi-line debugging picture of a story tree: every directory
// ("DIR"), every entry (its quoted name), every version ("@" and its time)
// and every file or Void (its printed form), one per line:
//
//   DIR
//   |
//   +- "a"
//   |  |
//   |  `- @200
//   |     |
//   |     `- File 7
//   ...

#include "GVM/Show.hpp"
#include "GVM/StoryTree/Show.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <string>
#include <vector>

namespace gvm {

struct LabelledTree {
  Text label;
  std::vector<LabelledTree> children;
};

// showPayload(out, precedence, x) prints one payload.
template <class T, class ShowP>
LabelledTree drawStoryTree(const StoryTree<T> &t, ShowP &&showPayload) {
  if (!t.isDir())
    return {showStoryTree(t, showPayload), {}};
  LabelledTree dir{"DIR", {}};
  for (const auto &[name, story] : t.children()) {
    LabelledTree entry{showBytes(name.view()), {}};
    for (const auto &v : story)
      entry.children.push_back(
          {"@" + std::to_string(v.time), {drawStoryTree(v.value, showPayload)}});
    dir.children.push_back(std::move(entry));
  }
  return dir;
}

// The lines of the picture, each ended by a line feed.
Text renderLabelledTree(const LabelledTree &n);

} // namespace gvm
