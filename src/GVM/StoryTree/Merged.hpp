// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The merged view: every file content that ever stood at a path and every
// directory that ever existed, as one FileTree (the reference time Merged).
//
// Flattening sums up the history of one entry: its file versions (newest
// first; Void versions leave no trace) and, if it was ever a directory, the
// flattened union of all its directory versions, a name found in several of
// them getting the concatenation of its histories, newest directory first.
//
// Naming turns the flattened children of a directory into FileTree
// children. Runs of consecutive versions with equal payloads collapse to
// their oldest member. An entry that was ever a directory is that directory
// under its own name and each distinct file version stands beside it under
// a generated name; otherwise the newest distinct version keeps the name and
// each older one gets a generated name. A generated name is the entry's name
// as it is shown (decodeTreeName), "." and the version's time as
// %Y-%m-%dT%H:%M:%S, then as many "~" as needed to be free: neither a name
// that ever existed in the directory nor a name produced already for this
// listing, so that no version can hide another.

#include "GVM/FileTree.hpp"
#include "GVM/StoryTree/Types.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "GVM/Utils/Time.hpp"

#include <functional>
#include <memory>

namespace gvm {

template <class T> struct Flattened;

// The all-times summary of one entry.
template <class T> struct FlattenedPair {
  std::unique_ptr<Flattened<T>> dir;          // null: never a directory
  std::vector<std::pair<TimeStamp, T>> files; // its file versions, newest first
};

template <class T> struct Flattened { std::map<Bytes, FlattenedPair<T>> children; };

namespace story_detail {

template <class T> using VersionRefs = std::vector<const StoryVersion<StoryTree<T>> *>;

template <class T> FlattenedPair<T> flattenVersions(const VersionRefs<T> &versions) {
  FlattenedPair<T> out;
  std::map<std::string_view, VersionRefs<T>> merged;
  bool anyDir = false;
  for (const auto *v : versions) {
    if (v->value.isFile()) {
      out.files.emplace_back(v->time, v->value.payload());
    } else if (v->value.isDir()) {
      anyDir = true;
      for (const auto &[name, story] : v->value.children()) {
        auto &list = merged[name.view()];
        for (const auto &cv : story)
          list.push_back(&cv);
      }
    }
  }
  if (anyDir) {
    out.dir = std::make_unique<Flattened<T>>();
    for (const auto &[name, list] : merged)
      out.dir->children.emplace_hint(out.dir->children.end(), Bytes(name),
                                     flattenVersions<T>(list));
  }
  return out;
}

} // namespace story_detail

// The all-times summary of the entry whose history is `story`.
template <class T> FlattenedPair<T> flattenStory(const Story<StoryTree<T>> &story) {
  story_detail::VersionRefs<T> refs;
  for (const auto &v : story)
    refs.push_back(&v);
  return story_detail::flattenVersions<T>(refs);
}

template <class T, class Eq = std::equal_to<T>>
FileTree<T> flattenedToFileTree(const Flattened<T> &f, Eq eq = {});

// The merged children of a directory from its flattened children.
// eq(a, b): the two payloads are the same content.
template <class T, class Eq = std::equal_to<T>>
FileTreeChildren<T> storyChildrenMerged(const std::map<Bytes, FlattenedPair<T>> &children,
                                        Eq eq = {}) {
  FileTreeChildren<T> out;
  auto taken = [&](const Text &n) { return children.contains(n) || out.contains(n); };
  for (const auto &[name, pair] : children) {
    // Walk oldest to newest keeping the first of every run of equal
    // contents, then hand the kept ones out newest first.
    std::vector<const std::pair<TimeStamp, T> *> kept;
    for (auto it = pair.files.rbegin(); it != pair.files.rend(); ++it)
      if (kept.empty() || !eq(kept.back()->second, it->second))
        kept.push_back(&*it);
    std::reverse(kept.begin(), kept.end());

    auto keptBegin = kept.begin();
    if (pair.dir) {
      out.insert_or_assign(name, flattenedToFileTree(*pair.dir, eq));
    } else if (!kept.empty()) {
      out.insert_or_assign(name, FileTree<T>::File(kept.front()->second));
      ++keptBegin;
    }
    if (keptBegin == kept.end())
      continue;
    const Text base = decodeTreeName(name) + ".";
    for (auto it = keptBegin; it != kept.end(); ++it) {
      Text candidate = base + showTimeStamp((*it)->first);
      while (taken(candidate))
        candidate += '~';
      out.emplace(std::move(candidate), FileTree<T>::File((*it)->second));
    }
  }
  return out;
}

template <class T, class Eq> FileTree<T> flattenedToFileTree(const Flattened<T> &f, Eq eq) {
  return FileTree<T>::Dir(storyChildrenMerged(f.children, eq));
}

// The merged children of the tree's root; none when it is not a Dir.
template <class T, class Eq = std::equal_to<T>>
FileTreeChildren<T> storyRootChildrenMerged(const StoryTree<T> &tree, Eq eq = {}) {
  if (!tree.isDir())
    return {};
  std::map<Bytes, FlattenedPair<T>> flat;
  for (const auto &[name, story] : tree.children())
    flat.emplace_hint(flat.end(), name.str(), flattenStory(story));
  return storyChildrenMerged(flat, eq);
}

// The whole tree with all times merged, a Dir at the root.
template <class T, class Eq = std::equal_to<T>>
FileTree<T> storyTreeMerged(const StoryTree<T> &tree, Eq eq = {}) {
  return FileTree<T>::Dir(storyRootChildrenMerged(tree, eq));
}

// The tree at a reference time: At t as storyTreeAt, Merged as
// storyTreeMerged.
template <class T, class Eq = std::equal_to<T>>
FileTree<T> storyTreeAtSpec(TimeSpec spec, const StoryTree<T> &tree, Eq eq = {}) {
  if (spec.isMerged())
    return storyTreeMerged(tree, eq);
  return storyTreeAt(spec.at(), tree);
}

} // namespace gvm
