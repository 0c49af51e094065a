// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Listing.hpp"

#include "GVM/Interactive/Paths.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Merged.hpp"
#include "GVM/StoryTree/Views.hpp"

namespace gvm {

std::pair<Text, Text> splitTypedWord(std::string_view word) {
  size_t slash = word.rfind('/');
  if (slash == std::string_view::npos)
    return {"./", Text(word)};
  return {Text(word.substr(0, slash + 1)), Text(word.substr(slash + 1))};
}

namespace {

Text candidatePath(const Text &dirPart, std::string_view name) {
  if (dirPart == "./")
    return Text(name);
  return dirPart + Text(name);
}

ListingEntry fileEntry(Text path) { return {false, Completion{path, path, true}}; }

ListingEntry dirEntry(Text path) {
  if (path.empty() || path.back() != '/')
    path += '/';
  return {true, Completion{path, path, false}};
}

} // namespace

Listing listLocalEntries(const InteractionStatus &s, ActionContext &ctx, std::string_view word) {
  const Text base = localDir(s);
  auto [dirPart, prefix] = splitTypedWord(word);
  auto names = ctx.getDirectoryContents(joinLocalPath(base, dirPart));
  Listing out;
  if (!names)
    return out;
  for (const Text &name : *names) {
    if (!name.starts_with(prefix))
      continue;
    Text c = candidatePath(dirPart, name);
    if (ctx.doesDirectoryExist(joinLocalPath(base, c)))
      out.push_back(dirEntry(std::move(c)));
    else
      out.push_back(fileEntry(std::move(c)));
  }
  return out;
}

std::vector<Text> storagePathComponents(std::string_view path) {
  std::vector<Text> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos)
      j = path.size();
    if (j > i)
      out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

namespace {

// The node at the components of the all-times view, resolved along the
// path: an entry's view under its own name depends on its own history
// alone, so only the histories along the path are gathered, and only the
// node's subtree is flattened. Names generated for older file versions
// (always files) are found in the whole listing of their directory.
std::optional<FileTree<FidIndex>> mergedNodeAt(const ContentTree &tree,
                                               std::span<const Text> components) {
  if (components.empty())
    return storyTreeMerged(tree);
  if (!tree.isDir())
    return std::nullopt;
  using Refs = story_detail::VersionRefs<FidIndex>;
  auto generated = [](const FileTreeChildren<FidIndex> &children,
                      const Text &name) -> std::optional<FileTree<FidIndex>> {
    auto it = children.find(name);
    if (it == children.end())
      return std::nullopt;
    return it->second;
  };
  Refs refs;
  if (const auto *story = lookupChild<FidIndex>(components[0], tree.children()))
    for (const auto &v : *story)
      refs.push_back(&v);
  if (refs.empty())
    return components.size() == 1 ? generated(storyRootChildrenMerged(tree), components[0])
                                  : std::nullopt;
  for (size_t i = 1; i < components.size(); ++i) {
    Refs next;
    for (const auto *v : refs)
      if (v->value.isDir())
        if (const auto *story = lookupChild<FidIndex>(components[i], v->value.children()))
          for (const auto &cv : *story)
            next.push_back(&cv);
    if (next.empty()) {
      if (i + 1 != components.size())
        return std::nullopt;
      FlattenedPair<FidIndex> parent = story_detail::flattenVersions<FidIndex>(refs);
      if (!parent.dir)
        return std::nullopt;
      return generated(storyChildrenMerged(parent.dir->children), components[i]);
    }
    refs = std::move(next);
  }
  FlattenedPair<FidIndex> pair = story_detail::flattenVersions<FidIndex>(refs);
  if (pair.dir)
    return flattenedToFileTree(*pair.dir);
  if (!pair.files.empty())
    return FileTree<FidIndex>::File(pair.files.front().second);
  return std::nullopt;
}

} // namespace

std::optional<FileTree<FidIndex>> storageTreeAt(const Knowledge &k, TimeSpec t, const Text &sid,
                                                std::span<const Text> components) {
  const auto &contents = kd_contents(k);
  auto found = contents.find(sid);
  static const ContentTree voidTree{};
  const ContentTree &tree = found == contents.end() ? voidTree : found->second;
  if (t.isMerged())
    return mergedNodeAt(tree, components);
  TimeStamp at = t.at();
  if (components.empty())
    return FileTree<FidIndex>::Dir(storyChildrenAt(at, tree));
  // Only the directories along the path are resolved at the time, then
  // the node's own subtree.
  const ContentTree *cur = &tree;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    if (!cur->isDir())
      return std::nullopt;
    const auto *story = lookupChild<FidIndex>(components[i], cur->children());
    if (!story)
      return std::nullopt;
    cur = storyAt(at, *story);
    if (!cur || !cur->isDir())
      return std::nullopt;
  }
  if (!cur->isDir())
    return std::nullopt;
  const auto *last = lookupChild<FidIndex>(components.back(), cur->children());
  if (!last)
    return std::nullopt;
  return storyNodeToFileTree(at, *last);
}

Listing listContextDirectory(const InteractionStatus &s, ActionContext &ctx,
                             std::string_view word) {
  std::optional<Text> sid = currentStorage(s);
  if (!sid)
    return listLocalEntries(s, ctx, word);
  auto [dirPart, prefix] = splitTypedWord(word);
  Text dir = joinDir(contextDir(s), dirPart);
  std::vector<Text> components = storagePathComponents(dir);
  auto node = storageTreeAt(*ctx.state()._st_knowledge, s._is_time, *sid, components);
  Listing out;
  if (!node || !node->isDir())
    return out;
  for (const auto &[key, child] : *node->dir()) {
    Text name = decodeTreeName(key);
    if (!name.starts_with(prefix))
      continue;
    Text c = candidatePath(dirPart, name);
    out.push_back(child.isDir() ? dirEntry(std::move(c)) : fileEntry(std::move(c)));
  }
  return out;
}

void showsQuoted(std::string &out, std::string_view text) { showsText(out, text); }

Text quotedText(std::string_view text) { return showText(text); }

void showsListingEntry(std::string &out, const ListingEntry &e) {
  out += '(';
  out += e.isDirectory ? "True" : "False";
  out += ",Completion {replacement = ";
  showsQuoted(out, e.completion.replacement);
  out += ", display = ";
  showsQuoted(out, e.completion.display);
  out += ", isFinished = ";
  out += e.completion.isFinished ? "True" : "False";
  out += "})";
}

Text showListing(const Listing &l) {
  std::string out = "[";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i)
      out += ',';
    showsListingEntry(out, l[i]);
  }
  out += ']';
  return out;
}

} // namespace gvm
