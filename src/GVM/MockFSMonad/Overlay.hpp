// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two mock states in layers. Reads combine them: a lookup asks the top and,
// when the top has no such file, the bottom (the top's deletion marks are
// not asked); the file listing is the top's files and those of the bottom's
// that the top does not mark deleted; the directory listing is both
// layers'; the deletion marks are the top's. Listings are ascending, each
// path once.
//
// Overlay has a writable top, which takes every change and the clock;
// ReadOnlyOverlay (two read-only layers: the bottom of the tests' two-tree
// file system) has none. The bottom is never changed, so every copy of an
// overlay shares it; copying an overlay copies its top.

#include "GVM/MockFSMonad/MockState.hpp"

#include <concepts>

namespace gvm {

class ReadOnlyOverlay final : public MockROFSState {
public:
  ReadOnlyOverlay(std::shared_ptr<const MockROFSState> top,
                  std::shared_ptr<const MockROFSState> bottom);
  template <class Top, class Bottom>
    requires std::derived_from<Top, MockROFSState> && std::derived_from<Bottom, MockROFSState>
  ReadOnlyOverlay(Top top, Bottom bottom)
      : ReadOnlyOverlay(std::make_shared<const Top>(std::move(top)),
                        std::make_shared<const Bottom>(std::move(bottom))) {}

  std::unique_ptr<MockROFSState> cloneRO() const override {
    return std::make_unique<ReadOnlyOverlay>(*this);
  }
  std::vector<Text> mockListFiles() const override;
  std::optional<Bytes> mockLookupFile(const Text &path) const override;
  std::vector<Text> mockListDirs() const override;
  bool mockIsDeleted(const Text &path) const override { return top_->mockIsDeleted(path); }
  std::optional<int64_t> mockFileSize(const Text &path) const override;
  bool mockIsDir(const Text &path) const override;
  std::vector<MockChild> mockFileChildren(const PathComponents &dir) const override;
  std::vector<MockChild> mockDirChildren(const PathComponents &dir) const override;

private:
  std::shared_ptr<const MockROFSState> top_, bottom_;
};

class Overlay final : public MockFSState {
public:
  Overlay(std::unique_ptr<MockFSState> top, std::shared_ptr<const MockROFSState> bottom);
  // From two state values: Overlay(emptyMemFS(), VirtualFS("/some/dir", 10)).
  template <class Top, class Bottom>
    requires std::derived_from<Top, MockFSState> && std::derived_from<Bottom, MockROFSState>
  Overlay(Top top, Bottom bottom)
      : Overlay(std::make_unique<Top>(std::move(top)),
                std::make_shared<const Bottom>(std::move(bottom))) {}
  Overlay(const Overlay &o) : top_(o.top_->clone()), bottom_(o.bottom_) {}
  Overlay &operator=(const Overlay &o) {
    top_ = o.top_->clone();
    bottom_ = o.bottom_;
    return *this;
  }
  Overlay(Overlay &&) = default;
  Overlay &operator=(Overlay &&) = default;

  MockFSState &top() { return *top_; }
  const MockFSState &top() const { return *top_; }
  const MockROFSState &bottom() const { return *bottom_; }

  std::unique_ptr<MockFSState> clone() const override { return std::make_unique<Overlay>(*this); }

  std::vector<Text> mockListFiles() const override;
  std::optional<Bytes> mockLookupFile(const Text &path) const override;
  std::vector<Text> mockListDirs() const override;
  bool mockIsDeleted(const Text &path) const override { return top_->mockIsDeleted(path); }
  std::optional<int64_t> mockFileSize(const Text &path) const override;
  std::optional<Bytes> mockReadAt(const Text &path, int64_t offset, int64_t length) const override;
  bool mockIsDir(const Text &path) const override;
  std::vector<MockChild> mockFileChildren(const PathComponents &dir) const override;
  std::vector<MockChild> mockDirChildren(const PathComponents &dir) const override;

  void mockWriteFile(const Text &path, Bytes content) override {
    top_->mockWriteFile(path, std::move(content));
  }
  // A file only the bottom holds is first copied into the top.
  void mockAppendFile(const Text &path, std::string_view bytes) override;
  void mockDeleteFile(const Text &path) override { top_->mockDeleteFile(path); }
  void mockMakeDir(const Text &path) override { top_->mockMakeDir(path); }
  int64_t mockNow() const override { return top_->mockNow(); }
  void mockSetNow(int64_t now) override { top_->mockSetNow(now); }

private:
  std::unique_ptr<MockFSState> top_;
  std::shared_ptr<const MockROFSState> bottom_;
};

} // namespace gvm
