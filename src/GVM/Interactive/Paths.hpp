// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's paths. A path of the current context is joined onto that
// context's directory with joinDir, which works on the text alone ("." and
// ".." resolved, ".." never above the root, an absolute path replacing the
// base); inside a storage the joined path is then taken below the storage
// root (resolveShellPath). A local path is joined onto the local directory
// with the ordinary join (joinLocalPath) and made canonical by the file
// system. None of these functions consults a file system or fails.

#include "GVM/Interactive/Status.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

// A path cut into components: a leading run of "/" becomes the component
// "/"; the rest is cut at every run of "/" (separators collapse, a trailing
// one is dropped); "." components are removed, ".." and other names kept.
std::vector<Text> pathComponents(std::string_view path);

// ".." directly after "/" is dropped; a component other than "/" directly
// before ".." goes with it; repeated from the left until neither applies (a
// ".." with nothing before it stays).
std::vector<Text> simplifyComponents(std::vector<Text> components);

// The components joined from the right: a component starting with "/"
// discards what stands before it, one "/" is put between two names. No
// components give the empty text.
Text joinComponents(const std::vector<Text> &components);

// The directory that `path` names relative to `base`, on the text alone:
// "/a/b" and ".." give "/a"; "/" and ".." give "/"; "/a" and "/x" give "/x";
// the empty base and path give the empty text.
Text joinDir(std::string_view base, std::string_view path);

// True for the character "/" only.
inline bool isSlash(char32_t c) { return c == U'/'; }
// The text without its leading run of "/" ("//a/b" gives "a/b", "/" the
// empty text).
std::string_view dropLeadingSlashes(std::string_view path);

// The path argument joined onto the current context's directory, without
// its leading "/": inside a storage the path below the storage root (the
// root itself gives the empty text).
Text resolveShellPath(const InteractionStatus &s, std::string_view path);

// The ordinary join of a local path onto a directory: the path when it is
// absolute, the directory when the path is empty, else the two with one
// "/" between them (none added after a final "/").
Text joinLocalPath(const Text &dir, const Text &path);

// True when the component is the root "/".
inline bool isRootComponent(std::string_view component) { return component == "/"; }

// The name, followed by "/" when the list is not empty: "ls" marks an entry
// that has entries of its own.
template <class List> Text markDirectoryName(const List &list, const Text &name) {
  return list.empty() ? name : name + "/";
}

// A tree leaf (its component list and value) as a path and the value.
template <class V> std::pair<Text, V> joinLeafPath(const std::vector<Text> &components, V value) {
  return {joinComponents(components), std::move(value)};
}

} // namespace gvm
