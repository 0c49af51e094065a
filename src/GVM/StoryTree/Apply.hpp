// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording a change: from time ts on, the path given by its keys holds the
// node. The node becomes the newest version of the entry at the path, and
// the directories on the way that do not exist yet are made at ts.
//
// At each entry on the path only the newest version (t0, v) is looked at:
//  - no entry (or an empty story): the single version (ts, rest of path);
//  - v a directory: at the end of the path (ts, node) goes in front (at
//    equal times it shadows the directory version, which stays); otherwise
//    the change goes down into that version, which keeps its time t0 (the
//    directory's story gets no new version);
//  - v Void or a file: at equal times it is replaced, at a later ts a new
//    version goes in front; below it a fresh directory holds only the rest
//    of the path.
// A change older than an entry's newest version (t0 > ts) is the sign of a
// machine whose clock was behind or of sessions appended out of order; such
// a log must stay readable, so the change goes on as if made at t0 (the
// equal-time rules apply there, and t0 is the change's time below it).
// No history is rewritten. A path whose tree would be nested deeper than
// the readers accept (maxStoryDepth) is a broken invariant (fatal stop). Times of other entries
// are never compared; payloads are never examined.
//
// The tree is taken by value and returned: a caller that moves its tree in
// gets it updated in place, with no copy.

#include "GVM/Error.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <algorithm>
#include <functional>

namespace gvm {

namespace story_detail {

// Stops when a node at the end of `components` keys would put a directory
// at depth maxStoryDepth or deeper: the readers refuse such a tree, and a
// damaged log's path of 500,000 components would otherwise build one that
// overflows the stack when viewed, encoded or destroyed.
template <class T> void checkStoryDepth(size_t components, const StoryTree<T> &node) {
  const size_t limit = maxStoryDepth - (node.isDir() ? 1 : 0);
  if (components > limit)
    fatalError("Path too deep for a story tree: " + std::to_string(components) + " components");
}

template <class T, class Key>
StoryTree<T> applyChange(StoryTree<T> tree, StoryTree<T> node, std::span<const Key> keys,
                         TimeStamp ts) {
  if (keys.empty())
    return node;
  checkStoryDepth(keys.size(), node);
  StoryTree<T> *cur = &tree;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool last = i + 1 == keys.size();
    if (!cur->isDir())
      *cur = StoryTree<T>::Dir(); // the old root or leaf has no story to keep it
    auto &story = storyEntry<T>(cur->children(), keys[i]);
    // Below the end of the path a Void slot is turned into a directory by
    // the next round of the loop.
    auto valueHere = [&] { return last ? std::move(node) : StoryTree<T>(); };
    if (story.empty()) {
      story.pushNewest({ts, valueHere()});
      cur = &story.newest().value;
      continue;
    }
    auto &newest = story.newest();
    if (newest.time > ts)
      ts = newest.time;
    if (newest.value.isDir()) {
      if (last) {
        story.pushNewest({ts, std::move(node)});
        break;
      }
      cur = &newest.value;
    } else if (newest.time == ts) {
      newest.value = valueHere();
      cur = &newest.value;
    } else {
      story.pushNewest({ts, valueHere()});
      cur = &story.newest().value;
    }
  }
  return tree;
}

} // namespace story_detail

// The tree with the change recorded. keys: the path's keys, first component
// first (see storyKeys); an empty list gives the node itself.
template <class T>
StoryTree<T> applyStoryChange(StoryTree<T> tree, StoryTree<T> node,
                              std::span<const std::string> keys, TimeStamp ts) {
  return story_detail::applyChange(std::move(tree), std::move(node), keys, ts);
}
template <class T>
StoryTree<T> applyStoryChange(StoryTree<T> tree, StoryTree<T> node,
                              std::span<const std::string_view> keys, TimeStamp ts) {
  return story_detail::applyChange(std::move(tree), std::move(node), keys, ts);
}

// The same change with the arguments in the other order.
template <class T, class Keys>
StoryTree<T> applyStoryChangeAt(TimeStamp ts, const Keys &keys, StoryTree<T> node,
                                StoryTree<T> tree) {
  return applyStoryChange(std::move(tree), std::move(node), std::span(keys), ts);
}

// The time at which applyStoryChange(tree, node, keys, ts) records the change
// at the end of the path: ts raised to the newest time of every entry the
// change passes through. Viewed at that time, the path shows what the change
// takes the place of.
template <class T, class Key>
TimeStamp storyChangeTime(const StoryTree<T> &tree, std::span<const Key> keys, TimeStamp ts) {
  const StoryTree<T> *cur = &tree;
  for (const Key &key : keys) {
    if (!cur->isDir())
      return ts;
    const auto *story = lookupChild<T>(key, cur->children());
    if (!story || story->empty())
      return ts;
    const auto &newest = story->newest();
    ts = std::max(ts, newest.time);
    if (!newest.value.isDir())
      return ts;
    cur = &newest.value;
  }
  return ts;
}

// The change "from ts on, path holds the file x" (or nothing), waiting for
// its tree.
template <class T>
std::function<StoryTree<T>(StoryTree<T>)> setFileAtPath(TimeStamp ts, std::string_view path, T x) {
  return [ts, keys = storyKeys(path), x = std::move(x)](StoryTree<T> tree) {
    return applyStoryChange(std::move(tree), StoryTree<T>::File(x), std::span(keys), ts);
  };
}
template <class T>
std::function<StoryTree<T>(StoryTree<T>)> setVoidAtPath(TimeStamp ts, std::string_view path) {
  return [ts, keys = storyKeys(path)](StoryTree<T> tree) {
    return applyStoryChange(std::move(tree), StoryTree<T>::Void(), std::span(keys), ts);
  };
}

} // namespace gvm
