// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A story tree as it stood at a reference time t (a signed time;
// latestStoryTime shows every entry's newest version). Views are plain
// FileTrees built in full; the story tree is only read.
//
// An entry appears in a listing at t when its value at t is a file, or a
// directory whose own listing at t is not empty: a directory whose entries
// are all deleted, not yet there or themselves empty at t is left out, at
// every depth. Only the root of storyTreeAt can be an empty Dir. Names are
// the story tree's bytes, in the same order.

#include "GVM/FileTree.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <optional>

namespace gvm {

// The value of the entry at t: the first version from the newest whose time
// is at most t; null when every version is newer. The pointer points into s.
template <class V> const V *storyAt(TimeStamp t, const Story<V> &s) {
  for (const auto &v : s)
    if (v.time <= t)
      return &v.value;
  return nullptr;
}

template <class T> FileTreeChildren<T> dirChildrenAt(const StoryMap<T> &m, TimeStamp t);

// The entry at t as a file-tree node; absent when it did not exist yet, was
// deleted, or is a directory with nothing in it at t.
template <class T>
std::optional<FileTree<T>> storyNodeToFileTree(TimeStamp t, const Story<StoryTree<T>> &s) {
  const StoryTree<T> *v = storyAt(t, s);
  if (!v || v->isVoid())
    return std::nullopt;
  if (v->isFile())
    return FileTree<T>::File(v->payload());
  auto c = dirChildrenAt(v->children(), t);
  if (c.empty())
    return std::nullopt;
  return FileTree<T>::Dir(std::move(c));
}

// The children of a directory at t.
template <class T> FileTreeChildren<T> dirChildrenAt(const StoryMap<T> &m, TimeStamp t) {
  FileTreeChildren<T> out;
  for (const auto &[name, story] : m)
    if (auto node = storyNodeToFileTree(t, story))
      out.emplace_hint(out.end(), name.str(), std::move(*node));
  return out;
}

// The children of the root at t; none when the root is not a Dir.
template <class T> FileTreeChildren<T> storyChildrenAt(TimeStamp t, const StoryTree<T> &tree) {
  if (!tree.isDir())
    return {};
  return dirChildrenAt(tree.children(), t);
}

// The whole tree at t, always a Dir at the root.
template <class T> FileTree<T> storyTreeAt(TimeStamp t, const StoryTree<T> &tree) {
  return FileTree<T>::Dir(storyChildrenAt(t, tree));
}

// The node at the path at t. Each component is looked up whole as its UTF-8
// bytes (no treatment of separators). No components: the tree itself,
// whatever it is. Absent when a component is missing, did not exist yet at
// t, or the path runs on past a non-directory; an entry deleted at t gives a
// present Void. The pointer points into the tree.
template <class T>
const StoryTree<T> *storyLookupPath(TimeStamp t, std::span<const Text> components,
                                    const StoryTree<T> &tree) {
  const StoryTree<T> *cur = &tree;
  for (const Text &c : components) {
    if (!cur->isDir())
      return nullptr;
    const auto *story = lookupChild<T>(c, cur->children());
    if (!story)
      return nullptr;
    cur = storyAt(t, *story);
    if (!cur)
      return nullptr;
  }
  return cur;
}

// The components of a path as storyKeys makes keys: "a//b/" gives a and b,
// "/a" gives "/" and a.
std::vector<Text> storyPathComponents(std::string_view path);

// The payload of the file at the path at t; absent for anything else.
template <class T>
std::optional<T> storyLookupFile(TimeStamp t, std::string_view path, const StoryTree<T> &tree) {
  auto components = storyPathComponents(path);
  const StoryTree<T> *n = storyLookupPath(t, std::span<const Text>(components), tree);
  if (!n || !n->isFile())
    return std::nullopt;
  return n->payload();
}

} // namespace gvm
