// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory mock state: files (path -> content), the paths deleted
// through it, the directories and a clock. No invariant ties the fields
// together: a file needs no parent directory, a deleted path may be written
// again (and stays marked), a path may be a file and a directory.
//
// Lookups of files are by hash (MockFileTable), other membership is
// logarithmic; listings come out ascending; an append extends the stored
// content in place (MockContent).

#include "GVM/MockFSMonad/FileTable.hpp"
#include "GVM/MockFSMonad/MockState.hpp"

#include <set>

namespace gvm {

class MemFS final : public MockFSState {
public:
  MockFileTable _ms_files;
  std::set<Text, std::less<>> _ms_deleted;
  std::set<Text, std::less<>> _ms_dirs;
  int64_t _ms_now = 0;

  std::unique_ptr<MockFSState> clone() const override { return std::make_unique<MemFS>(*this); }

  std::vector<Text> mockListFiles() const override;
  std::optional<Bytes> mockLookupFile(const Text &path) const override;
  std::vector<Text> mockListDirs() const override;
  bool mockIsDeleted(const Text &path) const override { return _ms_deleted.contains(path); }
  std::optional<int64_t> mockFileSize(const Text &path) const override;
  std::optional<Bytes> mockReadAt(const Text &path, int64_t offset, int64_t length) const override;
  bool mockIsDir(const Text &path) const override { return _ms_dirs.contains(path); }
  std::vector<MockChild> mockFileChildren(const PathComponents &dir) const override;
  std::vector<MockChild> mockDirChildren(const PathComponents &dir) const override;

  void mockWriteFile(const Text &path, Bytes content) override;
  void mockAppendFile(const Text &path, std::string_view bytes) override;
  void mockDeleteFile(const Text &path) override;
  void mockMakeDir(const Text &path) override { _ms_dirs.insert(path); }
  int64_t mockNow() const override { return _ms_now; }
  void mockSetNow(int64_t now) override { _ms_now = now; }
};

// No files, no deletion marks, the one directory "/", the clock at 0.
MemFS emptyMemFS();

} // namespace gvm
