// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/Overlay.hpp"

#include "GVM/Error.hpp"
#include "GVM/MockFSMonad/Children.hpp"

#include <algorithm>

namespace gvm {

namespace {

// The read rules, once for both kinds of overlay.
std::vector<Text> sortedUnion(std::vector<Text> a, const std::vector<Text> &b) {
  // Both arguments may arrive in any order and may share paths. The first is taken by value, so it
  // can be grown and edited without touching the caller's list.
  a.insert(a.end(), b.begin(), b.end());
  // The sort has to come before unique, which removes only neighbouring duplicates. It also turns
  // a layer's own order into text order: a generated tree lists root/2 before root/10, and here
  // root/10 comes first.
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

std::vector<Text> listFiles(const MockROFSState &top, const MockROFSState &bottom) {
  std::vector<Text> kept;
  // The loop owns the list the call returned, so its paths can be moved out instead of copied.
  for (auto &p : bottom.mockListFiles())
    if (!top.mockIsDeleted(p))
      kept.push_back(std::move(p));
  // Deletion marks filter the bottom's paths only; a path the top itself lists stays, and one held
  // by both layers appears once.
  return sortedUnion(top.mockListFiles(), kept);
}

std::optional<Bytes> lookupFile(const MockROFSState &top, const MockROFSState &bottom,
                                const Text &path) {
  // Presence decides, not content: an empty file in the top still gives a filled optional and
  // hides the bottom's file.
  if (auto c = top.mockLookupFile(path))
    return c;
  return bottom.mockLookupFile(path);
}

std::optional<int64_t> fileSize(const MockROFSState &top, const MockROFSState &bottom,
                                const Text &path) {
  // A size of 0 counts as found here too, so size and content come from the same layer.
  if (auto s = top.mockFileSize(path))
    return s;
  return bottom.mockFileSize(path);
}

std::vector<MockChild> fileChildren(const MockROFSState &top, const MockROFSState &bottom,
                                    const PathComponents &dir) {
  std::vector<MockChild> kept = bottom.mockFileChildren(dir);
  // Filters the bottom's children by their full path, before the merge, by the same rule as
  // listFiles.
  std::erase_if(kept, [&](const MockChild &c) { return top.mockIsDeleted(c.path); });
  return mockdetail::mergeChildren(top.mockFileChildren(dir), std::move(kept));
}

std::vector<MockChild> dirChildren(const MockROFSState &top, const MockROFSState &bottom,
                                   const PathComponents &dir) {
  // Directories are merged without asking the deletion marks.
  return mockdetail::mergeChildren(top.mockDirChildren(dir), bottom.mockDirChildren(dir));
}

} // namespace

ReadOnlyOverlay::ReadOnlyOverlay(std::shared_ptr<const MockROFSState> top,
                                 std::shared_ptr<const MockROFSState> bottom)
    : top_(std::move(top)), bottom_(std::move(bottom)) {
  // Tests the members because the parameters are null once moved from. The read methods
  // dereference both pointers without a test and rely on this check.
  if (!top_ || !bottom_)
    fatalError("An overlay needs both layers");
}

std::vector<Text> ReadOnlyOverlay::mockListFiles() const { return listFiles(*top_, *bottom_); }
std::optional<Bytes> ReadOnlyOverlay::mockLookupFile(const Text &path) const {
  return lookupFile(*top_, *bottom_, path);
}
std::vector<Text> ReadOnlyOverlay::mockListDirs() const {
  return sortedUnion(top_->mockListDirs(), bottom_->mockListDirs());
}
std::optional<int64_t> ReadOnlyOverlay::mockFileSize(const Text &path) const {
  return fileSize(*top_, *bottom_, path);
}
bool ReadOnlyOverlay::mockIsDir(const Text &path) const {
  return top_->mockIsDir(path) || bottom_->mockIsDir(path);
}
std::vector<MockChild> ReadOnlyOverlay::mockFileChildren(const PathComponents &dir) const {
  return fileChildren(*top_, *bottom_, dir);
}
std::vector<MockChild> ReadOnlyOverlay::mockDirChildren(const PathComponents &dir) const {
  return dirChildren(*top_, *bottom_, dir);
}

Overlay::Overlay(std::unique_ptr<MockFSState> top, std::shared_ptr<const MockROFSState> bottom)
    : top_(std::move(top)), bottom_(std::move(bottom)) {
  if (!top_ || !bottom_)
    fatalError("An overlay needs both layers");
}

std::vector<Text> Overlay::mockListFiles() const { return listFiles(*top_, *bottom_); }
std::optional<Bytes> Overlay::mockLookupFile(const Text &path) const {
  return lookupFile(*top_, *bottom_, path);
}
std::vector<Text> Overlay::mockListDirs() const {
  return sortedUnion(top_->mockListDirs(), bottom_->mockListDirs());
}
std::optional<int64_t> Overlay::mockFileSize(const Text &path) const {
  return fileSize(*top_, *bottom_, path);
}
std::optional<Bytes> Overlay::mockReadAt(const Text &path, int64_t offset, int64_t length) const {
  // The size lookup serves as the existence test. One layer then answers the whole read, so a
  // range past the end of the top's file is not filled from the bottom.
  if (top_->mockFileSize(path))
    return top_->mockReadAt(path, offset, length);
  return bottom_->mockReadAt(path, offset, length);
}
bool Overlay::mockIsDir(const Text &path) const {
  return top_->mockIsDir(path) || bottom_->mockIsDir(path);
}
std::vector<MockChild> Overlay::mockFileChildren(const PathComponents &dir) const {
  return fileChildren(*top_, *bottom_, dir);
}
std::vector<MockChild> Overlay::mockDirChildren(const PathComponents &dir) const {
  return dirChildren(*top_, *bottom_, dir);
}

void Overlay::mockAppendFile(const Text &path, std::string_view bytes) {
  if (!top_->mockFileSize(path)) {
    // The lookup yields an own copy of the bytes, so appending to it leaves the shared bottom
    // unchanged.
    if (auto below = bottom_->mockLookupFile(path)) {
      below->append(bytes);
      // With "File 3" below and "x" to append, the top receives "File 3x". The return that follows
      // keeps the bytes from being appended a second time.
      top_->mockWriteFile(path, std::move(*below));
      return;
    }
  }
  // Reached when the top already holds the file or when neither layer does.
  top_->mockAppendFile(path, bytes);
}

} // namespace gvm
