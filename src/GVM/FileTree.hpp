// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain directory tree: a snapshot of a directory hierarchy whose leaves
// carry a payload (in the story-tree views, the FidIndex of the content).
//
// A node is a `File` with its payload or a `Dir` with an ordered map from
// name to subtree. A name is the UTF-8 key of one path component (the Text
// itself, see GVM/Text.hpp), ordered as unsigned bytes; every walk visits
// children in that order, depth first. Nothing else is enforced: a Dir may be
// empty, a name may be empty or hold a slash, a File may be the root.
//
// Producers build the child maps themselves; this module only walks and
// looks up. Walks return names decoded back to text (decodeTreeName).

#include "GVM/Text.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gvm {

template <class P> struct FileTree;
template <class P> using FileTreeChildren = std::map<Bytes, FileTree<P>>;

template <class P> struct FileTree {
  std::variant<P, FileTreeChildren<P>> node;  // index 0: File, 1: Dir

  static FileTree File(P payload) {
    return FileTree{std::variant<P, FileTreeChildren<P>>(std::in_place_index<0>, std::move(payload))};
  }
  static FileTree Dir(FileTreeChildren<P> children = {}) {
    return FileTree{std::variant<P, FileTreeChildren<P>>(std::in_place_index<1>, std::move(children))};
  }

  bool isFile() const { return node.index() == 0; }
  bool isDir() const { return node.index() == 1; }
  // The payload of a File, null for a Dir.
  const P *file() const { return std::get_if<0>(&node); }
  // The children of a Dir, null for a File.
  const FileTreeChildren<P> *dir() const { return std::get_if<1>(&node); }

  bool operator==(const FileTree &) const = default;
};

// The Dir without children.
template <class P> FileTree<P> emptyFileTree() { return FileTree<P>::Dir(); }

// A path of decoded names from a walk's starting node down to a leaf.
using TreePath = std::vector<Text>;

// The text of a stored name as it is shown and typed: the text that a name
// of the same bytes (toOsBytes) read from the disk has (fromOsBytes), so a
// name from the database prints as the disk's name does, an undecodable
// byte included, and a word typed or completed for it reads back to it.
// A name the scan recorded is its own text; only one held in another form
// of the same bytes (a raw-byte escape where UTF-8 would do) is not.
Text decodeTreeName(std::string_view name);

namespace detail {
template <class P> void treeFilesInto(std::vector<P> &out, const FileTreeChildren<P> &children);
template <class P> void treeFilesInto(std::vector<P> &out, const FileTree<P> &t) {
  if (const P *p = t.file())
    out.push_back(*p);
  else
    treeFilesInto(out, *t.dir());
}
template <class P> void treeFilesInto(std::vector<P> &out, const FileTreeChildren<P> &children) {
  for (const auto &[name, child] : children)
    treeFilesInto(out, child);
}

template <class P>
void treeLeavesInto(std::vector<std::pair<TreePath, P>> &out, TreePath &path, const FileTree<P> &t) {
  if (const P *p = t.file()) {
    out.emplace_back(path, *p);
    return;
  }
  for (const auto &[name, child] : *t.dir()) {
    path.push_back(decodeTreeName(name));
    treeLeavesInto(out, path, child);
    path.pop_back();
  }
}
} // namespace detail

// Every payload below the node, in walk order.
template <class P> std::vector<P> treeFiles(const FileTree<P> &t) {
  std::vector<P> out;
  detail::treeFilesInto(out, t);
  return out;
}
// The same for the children of a directory.
template <class P> std::vector<P> treeFiles(const FileTreeChildren<P> &children) {
  std::vector<P> out;
  detail::treeFilesInto(out, children);
  return out;
}

// Every leaf below the node with its path relative to the node (a root File
// gives the empty path).
template <class P> std::vector<std::pair<TreePath, P>> treeLeaves(const FileTree<P> &t) {
  std::vector<std::pair<TreePath, P>> out;
  TreePath path;
  detail::treeLeavesInto(out, path, t);
  return out;
}

// The decoded names of the direct children that are directories.
template <class P> std::vector<Text> treeDirNames(const FileTree<P> &t) {
  std::vector<Text> out;
  if (const auto *children = t.dir())
    for (const auto &[name, child] : *children)
      if (child.isDir())
        out.push_back(decodeTreeName(name));
  return out;
}

// The node at the path (components taken literally, none interpreted); the
// empty path gives the node itself. Null when absent. The pointer points
// into t.
template <class P>
const FileTree<P> *lookupTreePath(std::span<const Text> path, const FileTree<P> &t) {
  const FileTree<P> *node = &t;
  for (const Text &component : path) {
    const auto *children = node->dir();
    if (!children)
      return nullptr;
    auto it = children->find(component);  // the UTF-8 key is the Text
    if (it == children->end())
      return nullptr;
    node = &it->second;
  }
  return node;
}

// The payload of the File at a path text (split by splitPath); absent
// for a Dir or nothing.
template <class P>
std::optional<P> lookupFileTreePath(std::string_view path, const FileTree<P> &t) {
  auto components = splitPathTexts(path);
  const FileTree<P> *node = lookupTreePath<P>(components, t);
  if (!node || !node->isFile())
    return std::nullopt;
  return *node->file();
}

// treeLeaves of the node at the path; empty when there is none.
template <class P>
std::vector<std::pair<TreePath, P>> treeLeavesAt(std::span<const Text> path, const FileTree<P> &t) {
  const FileTree<P> *node = lookupTreePath(path, t);
  if (!node)
    return {};
  return treeLeaves(*node);
}

} // namespace gvm
