// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Listing.hpp"

#include "GVM/Interactive/Paths.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/Merged.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>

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

// Braced initialisers run in order: the copy is taken before the move.
ListingEntry fileEntry(Text path) { return {false, Completion{path, std::move(path), true}}; }

ListingEntry dirEntry(Text path) {
  if (path.empty() || path.back() != '/')
    path += '/';
  return {true, Completion{path, std::move(path), false}};
}

} // namespace

Listing listLocalEntries(const InteractionStatus &s, ActionContext &ctx, std::string_view word) {
  const Text base = localDir(s);
  auto [dirPart, prefix] = splitTypedWord(word);
  auto entries = ctx.getDirectoryEntries(joinLocalPath(base, dirPart));
  Listing out;
  if (!entries)
    return out;
  for (const DirectoryEntry &e : *entries) {
    if (!e.name.starts_with(prefix))
      continue;
    Text c = candidatePath(dirPart, e.name);
    // What the directory read tells is not asked again; a link is followed.
    if (e.kind == EntryKind::Directory ||
        (e.kind == EntryKind::Unknown && ctx.doesDirectoryExist(joinLocalPath(base, c))))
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

namespace {

using Refs = story_detail::VersionRefs<FidIndex>;

// Whether a directory holds a file at t at some depth: the view at t leaves
// out the others. Stops at the first file.
bool holdsFileAt(TimeStamp t, const ContentTree &dir) {
  for (const auto &[name, story] : dir.children()) {
    const ContentTree *v = storyAt(t, story);
    if (v && (v->isFile() || (v->isDir() && holdsFileAt(t, *v))))
      return true;
  }
  return false;
}

// The directory at the components as it stood at t; null when there is
// none (a missing name, or a file on the way or at the end).
const ContentTree *directoryAt(TimeStamp t, const ContentTree &tree,
                               std::span<const Text> components) {
  const ContentTree *cur = &tree;
  for (const Text &c : components) {
    if (!cur->isDir())
      return nullptr;
    const auto *story = lookupChild<FidIndex>(c, cur->children());
    if (!story)
      return nullptr;
    cur = storyAt(t, *story);
    if (!cur)
      return nullptr;
  }
  return cur->isDir() ? cur : nullptr;
}

// Name, is a directory. The names point into the story tree, or into
// `generatedNames` for the names made for older versions.
struct NamedEntries {
  std::vector<std::pair<std::string_view, bool>> entries;
  std::deque<Text> generatedNames;
};

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name as text: an ASCII key is its own text and is not copied.
std::string_view nameText(std::string_view key, Text &buffer) {
  if (isAscii(key))
    return key;
  buffer = decodeTreeName(key);
  return buffer;
}

// One level of the all-times view: the entries that the whole merged view
// holds in the directory whose versions are `dirs` (every version of the
// directory, or the root alone), with the names generated for older file
// versions, in byte order. No subtree is flattened; a directory of one
// version (the usual case) is read in place, in its own order.
//
// Only the entries that can begin with `prefix` are looked at: an entry's
// generated names begin with its own name, so an entry whose name neither
// begins with the prefix nor begins the prefix gives nothing that does. Its
// generated names are left out of the collision test too; none of them can
// stand in the way of a name that begins with the prefix (one that did would
// itself begin with the prefix or begin it).
NamedEntries mergedEntries(const std::vector<const ContentTree *> &dirs,
                           std::string_view prefix = {}) {
  const bool single = dirs.size() == 1;
  std::map<std::string_view, Refs> children;
  if (!single)
    for (const ContentTree *d : dirs)
      for (const auto &[name, story] : d->children()) {
        Refs &list = children[name.view()];
        for (const auto &v : story)
          list.push_back(&v);
      }
  NamedEntries result;
  auto &out = result.entries;
  out.reserve(single ? dirs[0]->children().size() : children.size());
  std::vector<std::pair<std::string_view, bool>> generatedOut;
  std::unordered_set<std::string_view> generated; // views into generatedNames
  auto taken = [&](const Text &n) {
    if (generated.contains(n))
      return true;
    return single ? dirs[0]->children().contains(n) : children.contains(n);
  };
  std::vector<std::pair<TimeStamp, FidIndex>> files;
  std::vector<const std::pair<TimeStamp, FidIndex> *> kept;
  Text decoded;
  auto entry = [&](std::string_view name, const auto &versions) {
    if (!prefix.empty()) {
      std::string_view text = nameText(name, decoded);
      if (!text.starts_with(prefix) && !prefix.starts_with(text))
        return;
    }
    bool anyDir = false;
    files.clear();
    for (const StoryVersion<ContentTree> &v : versions) {
      if (v.value.isFile())
        files.emplace_back(v.time, v.value.payload());
      else if (v.value.isDir())
        anyDir = true;
    }
    // As the whole view names them: the oldest of every run of equal
    // contents, newest first; the newest keeps the name unless the entry
    // was ever a directory.
    kept.clear();
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      if (kept.empty() || kept.back()->second != it->second)
        kept.push_back(&*it);
    std::reverse(kept.begin(), kept.end());
    auto keptBegin = kept.begin();
    if (anyDir) {
      out.emplace_back(name, true);
    } else if (!kept.empty()) {
      out.emplace_back(name, false);
      ++keptBegin;
    }
    if (keptBegin == kept.end())
      return;
    const Text base = decodeTreeName(name) + ".";
    for (auto it = keptBegin; it != kept.end(); ++it) {
      Text candidate = base + showTimeStamp((*it)->first);
      while (taken(candidate))
        candidate += '~';
      std::string_view stored = result.generatedNames.emplace_back(std::move(candidate));
      generated.insert(stored);
      generatedOut.emplace_back(stored, false);
    }
  };
  struct Deref {
    const Refs &refs;
    struct It {
      Refs::const_iterator i;
      const StoryVersion<ContentTree> &operator*() const { return **i; }
      It &operator++() {
        ++i;
        return *this;
      }
      bool operator!=(const It &o) const { return i != o.i; }
    };
    It begin() const { return {refs.begin()}; }
    It end() const { return {refs.end()}; }
  };
  if (single)
    for (const auto &[name, story] : dirs[0]->children())
      entry(name.view(), story);
  else
    for (const auto &[name, refs] : children)
      entry(name, Deref{refs});
  // The names kept are in key order already; the generated ones go
  // between them.
  if (!generatedOut.empty()) {
    std::sort(generatedOut.begin(), generatedOut.end());
    size_t middle = out.size();
    out.insert(out.end(), generatedOut.begin(), generatedOut.end());
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(middle), out.end());
  }
  return result;
}

// Every version of the entry c below any of dirs that is a directory.
std::vector<const ContentTree *> directoryVersionsBelow(std::span<const ContentTree *const> dirs,
                                                        const Text &c) {
  std::vector<const ContentTree *> next;
  for (const ContentTree *d : dirs)
    if (const auto *story = lookupChild<FidIndex>(c, d->children()))
      for (const auto &v : *story)
        if (v.value.isDir())
          next.push_back(&v.value);
  return next;
}

// The versions of the all-times view's directory at the components that are
// directories; none when no version on the way is one (a name generated for
// an older version is a file, never a directory).
std::vector<const ContentTree *> mergedDirectoryVersions(const ContentTree &tree,
                                                         std::span<const Text> components) {
  if (!tree.isDir())
    return {};
  std::vector<const ContentTree *> dirs{&tree};
  for (const Text &c : components) {
    std::vector<const ContentTree *> next = directoryVersionsBelow(dirs, c);
    if (next.empty())
      return {};
    dirs = std::move(next);
  }
  return dirs;
}

using EntrySink = std::function<void(std::string_view, bool)>;

// The entries of one directory at t that begin with `prefix`, in byte order
// of the names: a file, or a directory holding a file at t.
void entriesAt(TimeStamp t, const ContentTree &dir, std::string_view prefix, const EntrySink &add) {
  Text decoded;
  for (const auto &[key, story] : dir.children()) {
    std::string_view name = nameText(key.view(), decoded);
    if (!name.starts_with(prefix))
      continue;
    const ContentTree *v = storyAt(t, story);
    if (v && v->isFile())
      add(name, false);
    else if (v && v->isDir() && holdsFileAt(t, *v))
      add(name, true);
  }
}

// The entries of the storage directory at the components that begin with
// `prefix`, one level of the tree at the reference time; false when there is
// no such directory. `expect` hears first how many entries may come.
bool directoryEntries(const ContentTree &tree, TimeSpec t, std::span<const Text> components,
                      std::string_view prefix, const std::function<void(size_t)> &expect,
                      const EntrySink &add) {
  if (t.isMerged()) {
    std::vector<const ContentTree *> dirs = mergedDirectoryVersions(tree, components);
    if (dirs.empty())
      return false;
    NamedEntries merged = mergedEntries(dirs, prefix);
    expect(merged.entries.size());
    Text decoded;
    for (const auto &[key, isDir] : merged.entries) {
      std::string_view name = nameText(key, decoded);
      if (name.starts_with(prefix))
        add(name, isDir);
    }
    return true;
  }
  const ContentTree *dir = directoryAt(t.at(), tree, components);
  if (!dir)
    return false;
  if (prefix.empty())
    expect(dir->children().size());
  entriesAt(t.at(), *dir, prefix, add);
  return true;
}

const ContentTree &storageContents(const Knowledge &k, const Text &sid) {
  static const ContentTree voidTree{};
  const auto &contents = kd_contents(k);
  auto found = contents.find(sid);
  return found == contents.end() ? voidTree : found->second;
}

} // namespace

std::vector<Text> storedPathComponents(const Knowledge &k, const Text &sid,
                                      std::vector<Text> components) {
  const ContentTree &tree = storageContents(k, sid);
  if (!tree.isDir())
    return components;
  std::vector<const ContentTree *> dirs{&tree};
  for (Text &c : components) {
    bool held = false;
    for (const ContentTree *d : dirs)
      held = held || lookupChild<FidIndex>(c, d->children()) != nullptr;
    // Every form of an ASCII name is the name itself, and a stored name
    // shows as another only through a surrogate, whose form begins with ED.
    if (!held && !isAscii(c)) {
      std::optional<Text> only;
      bool several = false;
      for (const ContentTree *d : dirs)
        for (const auto &[key, story] : d->children())
          if (key.view().find('\xED') != std::string_view::npos && key.view() != c &&
              decodeTreeName(key.view()) == c) {
            several = several || (only && *only != key.view());
            only = Text(key.view());
          }
      if (only && !several)
        c = std::move(*only);
    }
    std::vector<const ContentTree *> next = directoryVersionsBelow(dirs, c);
    if (next.empty())
      break;
    dirs = std::move(next);
  }
  return components;
}

Text storedPath(const Knowledge &k, const Text &sid, const Text &path) {
  std::vector<Text> components = storagePathComponents(path);
  std::vector<Text> stored = storedPathComponents(k, sid, components);
  if (stored == components)
    return path;
  Text joined;
  for (const Text &c : stored)
    joined += (joined.empty() ? "" : "/") + c;
  return joined;
}

Listing listContextDirectory(const InteractionStatus &s, ActionContext &ctx,
                             std::string_view word) {
  std::optional<Text> sid = currentStorage(s);
  if (!sid)
    return listLocalEntries(s, ctx, word);
  auto [dirPart, prefix] = splitTypedWord(word);
  std::vector<Text> components = storedPathComponents(
      *ctx.state()._st_knowledge, *sid, storagePathComponents(joinDir(contextDir(s), dirPart)));
  const auto &contents = kd_contents(*ctx.state()._st_knowledge);
  Listing out;
  auto found = contents.find(*sid);
  if (found == contents.end())
    return out;
  // Only the directory itself is looked at, one level: completion asks on
  // every key press.
  directoryEntries(
      found->second, s._is_time, components, prefix, [&](size_t n) { out.reserve(n); },
      [&](std::string_view name, bool isDir) {
        Text c = candidatePath(dirPart, name);
        out.push_back(isDir ? dirEntry(std::move(c)) : fileEntry(std::move(c)));
      });
  return out;
}

std::optional<StorageNodeEntries> storageEntriesAt(const Knowledge &k, TimeSpec t, const Text &sid,
                                                   std::span<const Text> components) {
  const ContentTree &tree = storageContents(k, sid);
  StorageNodeEntries node;
  auto add = [&node](std::string_view name, bool isDir) { node.entries.emplace_back(name, isDir); };
  if (components.empty()) {
    // The root is a directory, also of a storage without a tree.
    directoryEntries(
        tree, t, components, {}, [&node](size_t n) { node.entries.reserve(n); }, add);
    return node;
  }
  // The last name is looked for among its parent's entries: the parent's
  // listing says whether it is a file, a directory, or nothing.
  std::span<const Text> parent = components.first(components.size() - 1);
  const Text &name = components.back();
  if (t.isMerged()) {
    // A name the story tree holds is never a generated one; only then are
    // the parent's generated names looked through.
    std::vector<const ContentTree *> dirs = mergedDirectoryVersions(tree, parent);
    bool known = false, anyDir = false, anyFile = false;
    std::vector<const ContentTree *> own;
    for (const ContentTree *d : dirs)
      if (const auto *story = lookupChild<FidIndex>(name, d->children())) {
        known = true;
        for (const auto &v : *story) {
          anyDir = anyDir || v.value.isDir();
          anyFile = anyFile || v.value.isFile();
          if (v.value.isDir())
            own.push_back(&v.value);
        }
      }
    if (anyDir) {
      for (const auto &[key, dir] : mergedEntries(own).entries)
        node.entries.emplace_back(decodeTreeName(key), dir);
      return node;
    }
    if (anyFile) {
      node.isFile = true;
      return node;
    }
    if (known || dirs.empty())
      return std::nullopt;
    for (const auto &[key, dir] : mergedEntries(dirs, name).entries)
      if (!dir && key == name) {
        node.isFile = true;
        return node;
      }
    return std::nullopt;
  }
  const TimeStamp at = t.at();
  const ContentTree *dir = directoryAt(at, tree, parent);
  if (!dir)
    return std::nullopt;
  const auto *story = lookupChild<FidIndex>(name, dir->children());
  const ContentTree *v = story ? storyAt(at, *story) : nullptr;
  if (v && v->isFile()) {
    node.isFile = true;
    return node;
  }
  if (!v || !v->isDir() || !holdsFileAt(at, *v))
    return std::nullopt;
  node.entries.reserve(v->children().size());
  entriesAt(at, *v, {}, add);
  return node;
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
