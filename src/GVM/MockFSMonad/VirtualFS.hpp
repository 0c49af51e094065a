// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A generated, read-only tree: the files root/1 ... root/count, file i
// holding the bytes of "File " and i in decimal; its directories are the
// root and each of its ancestors; it marks nothing deleted. Only the two
// fields are stored, so a tree of any size costs the same: lookups are
// arithmetic on the path, listings are generated.
//
// REQUIRES: a root that is not empty and does not end with "/" (a fatal
// stop otherwise: the generated paths and the lookup would disagree).

#include "GVM/MockFSMonad/MockState.hpp"

#include <functional>

namespace gvm {

class VirtualFS final : public MockROFSState {
public:
  VirtualFS(Text root, int64_t count);

  const Text &root() const { return root_; }
  int64_t count() const { return count_; }

  std::unique_ptr<MockROFSState> cloneRO() const override {
    return std::make_unique<VirtualFS>(*this);
  }
  // root/1 to root/count, in numeric order.
  std::vector<Text> mockListFiles() const override;
  std::optional<Bytes> mockLookupFile(const Text &path) const override;
  // The outermost ancestor first, the root last.
  std::vector<Text> mockListDirs() const override;
  std::optional<int64_t> mockFileSize(const Text &path) const override;
  bool mockIsDir(const Text &path) const override;
  std::vector<MockChild> mockFileChildren(const PathComponents &dir) const override;
  std::vector<MockChild> mockDirChildren(const PathComponents &dir) const override;

private:
  Text root_;
  int64_t count_;
  PathComponents rootComponents_;
  std::vector<Text> dirs_;
};

// The number of the generated file at `path` of the tree (root, count):
// the path is the root, "/" and decimal digits only (leading zeros allowed:
// "007" is 7) whose value is 1 to count; nothing otherwise.
std::optional<int64_t> virtualFSFileNumber(std::string_view path, std::string_view root,
                                           int64_t count);
// The generated content of that file, or nothing.
std::optional<Bytes> virtualFSLookup(std::string_view path, std::string_view root, int64_t count);
// "File " and i in decimal.
Bytes virtualFSContent(int64_t i);

// Calls f on 1 ... n in the text order of their decimal forms
// (1, 10, 100, ..., 2, 20, ...).
void forEachNumberInTextOrder(int64_t n, const std::function<void(int64_t)> &f);

} // namespace gvm
