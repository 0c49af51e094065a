// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/VirtualFS.hpp"

#include "GVM/Error.hpp"
#include "GVM/MockFSMonad/Children.hpp"

#include <algorithm>
#include <string>

namespace gvm {

namespace {

// Generates a numbered file tree from a root and a count, and answers questions about it by
// calculation. Listings build paths from the numbers, while lookups go the other way:
// virtualFSFileNumber parses a path back to its number, from which the content or the size
// follows. The constructor derives the root's components and its directories once, and the
// directory queries and child listings read those. Path building, parsing, content and size must
// stay in step, or a listed file could not be looked up.
Text filePath(const Text &root, int64_t i) { return root + "/" + std::to_string(i); }

// The directories of a root: a leading run of separators is the first
// component as written, then each name; the first k components joined by
// single separators (none after the leading run).
std::vector<Text> rootDirectories(std::string_view root) {
  // For "/a//b" the components are "/", "a" and "b", and the result is "/", "/a", "/a/b". The
  // constructor calls this before it checks the root, so an empty root has to work as well and
  // gives an empty list.
  std::vector<Text> comps;
  size_t i = 0;
  if (!root.empty() && root.front() == '/') {
    while (i < root.size() && root[i] == '/')
      ++i;
    comps.emplace_back(root.substr(0, i));
  }
  while (i < root.size()) {
    size_t end = root.find('/', i);
    if (end == std::string_view::npos)
      end = root.size();
    comps.emplace_back(root.substr(i, end - i));
    i = end;
    while (i < root.size() && root[i] == '/')
      ++i;
  }
  std::vector<Text> out;
  Text joined;
  for (size_t k = 0; k < comps.size(); ++k) {
    if (k > 0 && joined.back() != '/')
      joined += '/';
    joined += comps[k];
    out.push_back(joined);
  }
  return out;
}

void visitFrom(int64_t v, int64_t n, const std::function<void(int64_t)> &f) {
  f(v);
  // Stops when v * 10 would exceed n, and so also keeps that product from overflowing. With n = 12
  // the visit from 1 goes on to 10, 11 and 12, and the visit from 2 ends at once.
  if (v > n / 10)
    return;
  for (int64_t c = 0; c <= 9; ++c) {
    if (c > n - v * 10)
      return;
    visitFrom(v * 10 + c, n, f);
  }
}

} // namespace

void forEachNumberInTextOrder(int64_t n, const std::function<void(int64_t)> &f) {
  for (int64_t d = 1; d <= 9 && d <= n; ++d)
    visitFrom(d, n, f);
}

Bytes virtualFSContent(int64_t i) { return "File " + std::to_string(i); }

std::optional<int64_t> virtualFSFileNumber(std::string_view path, std::string_view root,
                                           int64_t count) {
  // The length test comes first: it keeps the index at root.size() in range and ensures at least
  // one character after the separator.
  if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/')
    return std::nullopt;
  std::string_view name = path.substr(root.size() + 1);
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Exact whatever the number of digits: past the count's digits the value
  // can only be larger.
  int64_t v = 0;
  for (char c : name) {
    int64_t d = c - '0';
    // Refuses a digit that would take the value past the count, before the multiplication can
    // overflow. With count 12, "13" stops at the 3, as 1 > (12 - 3) / 10 = 0.
    if (v > (count - d) / 10)
      return std::nullopt;
    v = v * 10 + d;
  }
  // Still needed after the loop: "0" gets through it, and so does "7" with count 5, because (5 -
  // 7) / 10 rounds to 0.
  if (v < 1 || v > count)
    return std::nullopt;
  return v;
}

std::optional<Bytes> virtualFSLookup(std::string_view path, std::string_view root, int64_t count) {
  auto v = virtualFSFileNumber(path, root, count);
  if (!v)
    return std::nullopt;
  return virtualFSContent(*v);
}

VirtualFS::VirtualFS(Text root, int64_t count)
    : root_(std::move(root)), count_(count), rootComponents_(mockPathComponents(root_)),
      dirs_(rootDirectories(root_)) {
  // Runs after the member initializers, so it reads root_, not the moved-from parameter.
  if (root_.empty() || root_.back() == '/')
    fatalError("A generated tree needs a root that is not empty and does not end with \"/\": " +
               root_);
}

std::vector<Text> VirtualFS::mockListFiles() const {
  std::vector<Text> out;
  for (int64_t i = 1; i <= count_; ++i)
    out.push_back(filePath(root_, i));
  return out;
}

std::optional<Bytes> VirtualFS::mockLookupFile(const Text &path) const {
  return virtualFSLookup(path, root_, count_);
}

std::vector<Text> VirtualFS::mockListDirs() const { return dirs_; }

std::optional<int64_t> VirtualFS::mockFileSize(const Text &path) const {
  auto v = virtualFSFileNumber(path, root_, count_);
  if (!v)
    return std::nullopt;
  // The 5 is the length of "File ", so file 12 has 7 bytes. This must match virtualFSContent.
  return static_cast<int64_t>(5 + std::to_string(*v).size());
}

bool VirtualFS::mockIsDir(const Text &path) const {
  // Compares the exact text: for the root "/some/dir", "/some" is a directory and "/some/dir/" is
  // not.
  return std::find(dirs_.begin(), dirs_.end(), path) != dirs_.end();
}

std::vector<MockChild> VirtualFS::mockFileChildren(const PathComponents &dir) const {
  std::vector<MockChild> out;
  // root/i has the root's components and i: the tree's files are children
  // of the root alone, and their paths sort as their names do.
  if (dir != rootComponents_ || count_ < 1)
    return out;
  out.reserve(static_cast<size_t>(count_));
  forEachNumberInTextOrder(count_, [&](int64_t i) {
    Text name = std::to_string(i);
    // A braced list is evaluated left to right, so the path is built before the name is moved
    // away.
    out.push_back({root_ + "/" + name, std::move(name)});
  });
  return out;
}

std::vector<MockChild> VirtualFS::mockDirChildren(const PathComponents &dir) const {
  return mockdetail::childrenAmongPaths(dirs_, dir);
}

} // namespace gvm
