// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/MemFS.hpp"

#include "GVM/MockFSMonad/Children.hpp"

namespace gvm {

// Answers reads and writes of one in-memory state from an ordered table of files and two sets of
// paths. Lookups by path give nothing for a missing file, which callers must tell apart from an
// empty one. Writing and appending leave the deletion marks alone, so a path deleted once stays
// marked after it is written again.
MemFS emptyMemFS() {
  MemFS m;
  m._ms_dirs.insert("/");
  return m;
}

std::vector<Text> MemFS::mockListFiles() const {
  std::vector<Text> out;
  out.reserve(_ms_files.size());
  for (const auto &[path, content] : _ms_files.ordered())
    out.push_back(path);
  return out;
}

std::optional<Bytes> MemFS::mockLookupFile(const Text &path) const {
  const MockContent *c = _ms_files.find(path);
  if (!c)
    return std::nullopt;
  return c->bytes();
}

std::vector<Text> MemFS::mockListDirs() const { return {_ms_dirs.begin(), _ms_dirs.end()}; }

std::optional<int64_t> MemFS::mockFileSize(const Text &path) const {
  const MockContent *c = _ms_files.find(path);
  if (!c)
    return std::nullopt;
  return c->size();
}

std::optional<Bytes> MemFS::mockReadAt(const Text &path, int64_t offset, int64_t length) const {
  const MockContent *c = _ms_files.find(path);
  if (!c)
    return std::nullopt;
  return c->slice(offset, length);
}

std::vector<MockChild> MemFS::mockFileChildren(const PathComponents &dir) const {
  // An empty `dir` asks for the paths of a single component, such as "/", "a" or "a/". They share
  // no leading text to search by, so the whole listing is filtered instead.
  if (dir.empty())
    return mockdetail::childrenAmongPaths(mockListFiles(), dir);
  return mockdetail::childrenAmongKeys(_ms_files.ordered(), dir);
}

std::vector<MockChild> MemFS::mockDirChildren(const PathComponents &dir) const {
  if (dir.empty())
    return mockdetail::childrenAmongPaths(mockListDirs(), dir);
  return mockdetail::childrenAmongKeys(_ms_dirs, dir);
}

void MemFS::mockWriteFile(const Text &path, Bytes content) {
  _ms_files.assign(path, MockContent(std::move(content)));
}

void MemFS::mockAppendFile(const Text &path, std::string_view bytes) {
  _ms_files.at(path).append(bytes);
}

void MemFS::mockDeleteFile(const Text &path) {
  _ms_files.erase(path);
  _ms_deleted.insert(path);
}

} // namespace gvm
