// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every time at which a story tree changed: the times of all versions of
// all stories reachable from the root, older directory versions included
// (the shell completes time stamps from them).

#include "GVM/StoryTree/Types.hpp"

#include <set>
#include <vector>

namespace gvm {

namespace story_detail {
template <class T> void addTimes(std::set<TimeStamp> &out, const StoryTree<T> &t);
template <class T> void addTimes(std::set<TimeStamp> &out, const Story<StoryTree<T>> &s) {
  for (const auto &v : s) {
    out.insert(v.time);
    addTimes(out, v.value);
  }
}
template <class T> void addTimes(std::set<TimeStamp> &out, const StoryTree<T> &t) {
  if (t.isDir())
    for (const auto &[name, story] : t.children())
      addTimes(out, story);
}
} // namespace story_detail

// The times of one child's story and of everything below its versions.
template <class T> std::set<TimeStamp> storyVersionTimes(const Story<StoryTree<T>> &s) {
  std::set<TimeStamp> out;
  story_detail::addTimes(out, s);
  return out;
}

// The change times of the tree; the root has no time of its own.
template <class T> std::set<TimeStamp> storyTimes(const StoryTree<T> &t) {
  std::set<TimeStamp> out;
  story_detail::addTimes(out, t);
  return out;
}

// The same times, ascending.
template <class T> std::vector<TimeStamp> storyTimeList(const StoryTree<T> &t) {
  auto s = storyTimes(t);
  return {s.begin(), s.end()};
}

} // namespace gvm
