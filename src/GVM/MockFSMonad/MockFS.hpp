// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory file system of the built-in tests: a FileSystem over one
// writable mock state, which it changes in place. It is the bottom of the
// same stack the commands run on (IOWithBuffer, then the action context),
// so every action runs on it unchanged.
//
// What it answers:
//  - files, sizes, existence, listings and directories from the state
//    (paths verbatim; "File <path> not found" for a missing file); contents
//    are bytes (appendToFile stores toOsBytes of the text, readFromFile
//    gives fromOsBytes, as the real file system does);
//  - appends (appendToFile, appendBLsToFile, writeBLToFileAndDo) extend the
//    file, creating it, and never fail; deleteFile removes the file and
//    marks the path deleted, never failing;
//  - createDirectoryIfMissing records the path; without parents its parent
//    (mockParentDirectory) must be a recorded directory, else the fatal stop
//    "Unable to create <path>";
//  - getTime: the state's clock, which nothing here advances;
//    canonicalizePath: the path unchanged; getCurrentDirectory: "/";
//    listings hold no "." and "..", and a path that is no directory lists
//    nothing;
//  - putLine, askLine and newRandomId go to the real terminal and random
//    source (the host RealFS); the status line and picture dates are none;
//  - forkFS runs the task at once, on this file system, before it returns:
//    the layers above give the task copies of their states, which are
//    dropped, while its file writes stay; a FatalError of the task passes
//    out of forkFS;
//  - catchFS runs the action and never the handler;
//  - refused with a fatal stop: symbolic links ("Not implemented in Mock FS
//    monads") and the line editor's protected runs (saveLayerStates:
//    "controlIO for MockFS not implemented");
//  - the locked append, renames and writes below a destination work on the
//    state; flushes do nothing; nothing is a link, so no way is blocked by
//    one.
//
// Single-threaded: nothing answers from other threads (no aheadReader).

#include "GVM/FS/FileSystem.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/MockFSMonad/MockState.hpp"

#include <concepts>
#include <memory>

namespace gvm {

class MockFS final : public FileSystem {
public:
  // `host` answers putLine, askLine and newRandomId and must outlive this.
  MockFS(std::unique_ptr<MockFSState> state, RealFS &host);
  // With a RealFS of its own as host.
  explicit MockFS(std::unique_ptr<MockFSState> state);
  template <class S>
    requires std::derived_from<S, MockFSState>
  explicit MockFS(S state) : MockFS(std::make_unique<S>(std::move(state))) {}
  template <class S>
    requires std::derived_from<S, MockFSState>
  MockFS(S state, RealFS &host) : MockFS(std::make_unique<S>(std::move(state)), host) {}
  ~MockFS() override;
  MockFS(const MockFS &) = delete;
  MockFS &operator=(const MockFS &) = delete;

  MockFSState &state() { return *state_; }
  const MockFSState &state() const { return *state_; }
  // The state as its own type. REQUIRES: it is an S.
  template <class S> S &stateAs() {
    auto *s = dynamic_cast<S *>(state_.get());
    if (!s)
      fatalError("The mock state is of another kind");
    return *s;
  }
  // Gives the state away; the file system must be given another
  // (setState) before its next operation.
  std::unique_ptr<MockFSState> takeState() { return std::move(state_); }
  void setState(std::unique_ptr<MockFSState> state);

  StateRestorer saveLayerStates() override;

  void putLine(const OutputLine &line) override;
  void putStatus(const Text &) override {}
  void clearStatus() override {}
  PathAttrs getExifProperties(const Text &) override { return {}; }
  PathAttrs getExifPropertiesOfHead(const Text &, std::string_view, bool) override { return {}; }
  Text newRandomId() override;
  Text askLine(const Text &question) override;
  TimeStamp getTime() override;

  [[nodiscard]] Result<Text> readFromFile(const Text &path) override;
  // readFromFile of the two joined: every file and directory is the
  // reader's, user 0.
  [[nodiscard]] Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override;
  [[nodiscard]] Result<void> actOnLengthAndBLFromFile(const Text &path,
                                                      const SizeContentCallback &f) override;
  [[nodiscard]] Result<void> processLengthAndBLFromFile(const Text &path,
                                                        const SizeContentCallback &f) override;
  [[nodiscard]] Result<void> appendToFile(const Text &path, const Text &text) override;
  [[nodiscard]] Result<void> appendBLsToFile(const Text &path,
                                             std::span<const std::string_view> chunks) override;
  Text canonicalizePath(const Text &path) override { return path; }
  bool doesDirectoryExist(const Text &path) override;
  bool doesFileExist(const Text &path) override;
  [[nodiscard]] Result<int64_t> fileSize(const Text &path) override;
  Text getCurrentDirectory() override { return "/"; }
  [[nodiscard]] Result<std::vector<Text>> getDirectoryContents(const Text &path) override;
  [[nodiscard]] Result<void> createDirectoryIfMissing(bool createParents,
                                                      const Text &path) override;
  void catchFS(const std::function<void()> &action, const ExceptionFilter &,
               const ExceptionHandler &) override {
    action();
  }

  [[nodiscard]] Result<void> deleteFile(const Text &path) override;
  void forkFS(Task task) override { task(*this); }
  [[nodiscard]] Result<void> createSymlink(const Text &target, const Text &linkPath) override;

  [[nodiscard]] Result<void> withLockedAppend(const Text &path,
                                              const LockedFileBody &body) override;
  [[nodiscard]] Result<void> syncFile(const Text &) override { return {}; }
  // Moves the content within the state and marks the old path deleted.
  [[nodiscard]] Result<void> renameFile(const Text &from, const Text &to) override;
  [[nodiscard]] Result<void> renameFileUnsynced(const Text &from, const Text &to) override;
  [[nodiscard]] Result<void> syncFileSystem(const Text &) override { return {}; }

  // Below a destination: the directories on the way must not be files;
  // missing ones leave the place absent. A pending file is held in memory
  // and written whole when it is named; the mock states keep no modes, so a
  // copy's access plays no part (its streams tell none).
  PlaceStatus statBelow(const PlaceBelow &place) override;
  [[nodiscard]] Result<void> createDirectoriesBelow(const PlaceBelow &dir) override;
  [[nodiscard]] std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override;
  [[nodiscard]] Result<void> createSymlinkBelow(const Text &target,
                                                const PlaceBelow &link) override;
  [[nodiscard]] Result<void>
  removeTemporariesBelow(const PlaceBelow &dir,
                         const std::function<bool(const Text &)> &alsoRemove) override;
  [[nodiscard]] Result<void> withLockFile(const PlaceBelow &lockFile,
                                          const LockedFileBody &body) override;
  [[nodiscard]] Result<void> withDirectoryLock(const Text &dir,
                                               const DirectoryLockBody &body) override;

private:
  MockFSState &live();
  Result<void> runLocked(const Text &path, const LockedFileBody &body);

  std::unique_ptr<RealFS> ownHost_;
  RealFS *host_;
  std::unique_ptr<MockFSState> state_;
};

// "File <path> not found".
std::string mockFileNotFound(const Text &path);

} // namespace gvm
