// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Subtree insertion: builds a story tree as a series of snapshots.
// Everything inserted with one time accumulates in one version of each
// directory on the path; a later time starts a fresh version of each
// directory on the path, holding only what is inserted from then on.
//
// At each entry on the path, with (t0, v) its newest version:
//  - no versions: the single version (ts, insert into Void);
//  - t0 = ts: that version becomes (t0, insert into v), nothing is added;
//  - t0 < ts: (ts, insert into Void) goes in front;
//  - t0 > ts (a clock behind, an older snapshot arriving late): the
//    insertion goes on as if made at t0, as for t0 = ts, and t0 is its time
//    below that entry. Nothing is refused.
// At the end of the path "insert into x" is the subtree itself; a Void or a
// file on the way becomes a directory (no version keeps it). Path components
// are keys (raw bytes). A path too deep for the readers (see
// applyStoryChange) is a broken invariant.

#include "GVM/StoryTree/Apply.hpp" // checkStoryDepth
#include "GVM/StoryTree/Types.hpp"

namespace gvm {

template <class T>
StoryTree<T> storyInsertAt(TimeStamp ts, std::span<const std::string> path, StoryTree<T> subtree,
                           StoryTree<T> tree) {
  if (path.empty())
    return subtree;
  story_detail::checkStoryDepth(path.size(), subtree);
  StoryTree<T> *cur = &tree;
  for (const std::string &key : path) {
    if (!cur->isDir())
      *cur = StoryTree<T>::Dir();
    auto &story = storyEntry<T>(cur->children(), key);
    if (!story.empty() && story.newest().time > ts)
      ts = story.newest().time;
    if (story.empty() || story.newest().time < ts)
      story.pushNewest({ts, StoryTree<T>()});
    cur = &story.newest().value;
  }
  *cur = std::move(subtree);
  return tree;
}

} // namespace gvm
