// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/MockState.hpp"

#include "GVM/MockFSMonad/Children.hpp"

#include <algorithm>
#include <set>

namespace gvm {

// Cuts paths into components and decides from them which paths lie directly inside a directory.
// The reference listing and childrenAmongPaths both cut each candidate path and keep those that
// isChildOf accepts. mergeChildren then joins two such lists, relying on the ascending order they
// come in. The functions keep no state between calls.
PathComponents mockPathComponents(std::string_view path) {
  PathComponents out;
  size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    out.emplace_back("/");
    while (i < path.size() && path[i] == '/')
      ++i;
  }
  // Here i stands on a character that is no separator, so no component is empty. "//a//b/" starts
  // with i at 2, takes "a", skips to 5, takes "b" and ends.
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos)
      end = path.size();
    out.emplace_back(path.substr(i, end - i));
    i = end;
    while (i < path.size() && path[i] == '/')
      ++i;
  }
  return out;
}

std::optional<Bytes> MockROFSState::mockReadAt(const Text &path, int64_t offset,
                                              int64_t length) const {
  auto c = mockLookupFile(path);
  if (!c)
    return std::nullopt;
  return sliceOf(*c, offset, length);
}

Bytes sliceOf(std::string_view content, int64_t offset, int64_t length) {
  auto size = static_cast<int64_t>(content.size());
  if (offset < 0 || length <= 0 || offset >= size)
    return {};
  // The rest is found by subtraction because offset + length could overflow. With size 10, offset
  // 8 and length 5 this takes 2 bytes.
  return Bytes(content.substr(static_cast<size_t>(offset),
                              static_cast<size_t>(std::min(length, size - offset))));
}

namespace {
// The size is compared first, which keeps std::equal from reading past the end of `c`. An empty
// `dir` has the one-component paths as children, "/" among them.
bool isChildOf(const PathComponents &dir, const PathComponents &c) {
  return c.size() == dir.size() + 1 && std::equal(dir.begin(), dir.end(), c.begin());
}
} // namespace

std::vector<Text> referenceDirectoryContents(const MockROFSState &s, std::string_view dir) {
  std::set<Text> all;
  for (auto &d : s.mockListDirs())
    all.insert(std::move(d));
  for (auto &f : s.mockListFiles())
    all.insert(std::move(f));
  PathComponents want = mockPathComponents(dir);
  std::vector<Text> out;
  for (const Text &p : all) {
    PathComponents c = mockPathComponents(p);
    if (isChildOf(want, c))
      out.push_back(c.back());
  }
  return out;
}

Text mockParentDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  std::string_view head = path.substr(0, slash + 1);
  // A head made of separators is returned whole, so "//a" gives "//"; this also keeps the loop
  // below from emptying it.
  if (head.find_first_not_of('/') == std::string_view::npos)
    return Text(head);
  while (head.back() == '/')
    head.remove_suffix(1);
  return Text(head);
}

namespace mockdetail {

std::vector<MockChild> childrenAmongPaths(const std::vector<Text> &paths,
                                          const PathComponents &dir) {
  std::vector<MockChild> out;
  for (const Text &p : paths) {
    PathComponents c = mockPathComponents(p);
    if (isChildOf(dir, c))
      out.push_back({p, c.back()});
  }
  // std::unique drops only neighbouring repeats, so the sort must come first; mergeChildren needs
  // the order too.
  std::sort(out.begin(), out.end(),
            [](const MockChild &a, const MockChild &b) { return a.path < b.path; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// REQUIRES: both lists ascending by path, each path once. A path in both is taken from `a` and
// skipped in `b`: x, y with x, z gives x, y, z.
std::vector<MockChild> mergeChildren(std::vector<MockChild> a, std::vector<MockChild> b) {
  if (b.empty())
    return a;
  if (a.empty())
    return b;
  std::vector<MockChild> out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The end tests come before the comparisons so that neither list is read past its end.
    if (j == b.size() || (i < a.size() && a[i].path < b[j].path)) {
      out.push_back(std::move(a[i++]));
    } else if (i == a.size() || b[j].path < a[i].path) {
      out.push_back(std::move(b[j++]));
    } else {
      out.push_back(std::move(a[i++]));
      ++j;
    }
  }
  return out;
}

} // namespace mockdetail

} // namespace gvm
