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

std::optional<FileTree<FidIndex>> storageTreeAt(const Knowledge &k, TimeSpec t, const Text &sid,
                                                std::span<const Text> components) {
  const auto &contents = kd_contents(k);
  auto found = contents.find(sid);
  static const ContentTree voidTree{};
  const ContentTree &tree = found == contents.end() ? voidTree : found->second;
  if (t.isMerged()) {
    // Merging may rename entries of a directory, so the view is built
    // from the root; a lookup by the stored names could miss them.
    FileTree<FidIndex> root = storyTreeMerged(tree);
    const FileTree<FidIndex> *node = lookupTreePath<FidIndex>(components, root);
    if (!node)
      return std::nullopt;
    return *node;
  }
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
