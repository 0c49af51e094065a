// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logging layer: before each of twenty named file operations it appends
// one line to the file-operation log, then lets the file system beneath carry
// the operation out; results are never altered. A line is the operation's
// name, ": ", its argument and a line feed:
//   - a path, quoted and escaped as a printed text (only printable ASCII, so
//     no path can break a line);
//   - "()" for getCurrentDirectory;
//   - "(True,\"/x\")" for createDirectoryIfMissing (the parents flag and path).
// Logged: readFromFile, actOnLengthAndBLFromFile, processLengthAndBLFromFile,
// processLengthAndBLFromFile', appendToFile, appendBLsToFile,
// writeBLToFileAndDo, doesDirectoryExist, doesFileExist,
// doesFileOrDirectoryExist, fileSize, getCurrentDirectory,
// getDirectoryContents, createDirectoryIfMissing, statBelow,
// createDirectoriesBelow, writeTemporaryBelow, removeTemporariesBelow,
// withLockFile, withDirectoryLock (the last six with the place's path;
// readOwnedFile logs as readFromFile of the joined path, readExactly and
// readExactlyAsItArrives as processLengthAndBLFromFile',
// readUnchangingFile and takeReadAhead as processLengthAndBLFromFile,
// digestFile as actOnLengthAndBLFromFile, getDirectoryEntries as
// getDirectoryContents, removeTemporariesUnlessHeld as
// removeTemporariesBelow, and takeAhead as the operation it stands for).
// Everything else passes through without a line, readAheadNewest and
// aheadReader too: what is read ahead is logged where the walk takes it.
//
// The log ("/tmp/gvm-logging.log" unless a test names another file) is
// opened at the first logged line and kept open for the whole process: one
// handle per log file, shared by every layer and background task, never
// opened twice. It is opened without following a symbolic link, created with
// mode 0600, and refused unless it is a regular file owned by the user with
// no other name (one link); an existing log is made mode 0600. A
// log that cannot be opened or written throws IOException out of the logged
// operation, which then does not run; the next logged operation tries again.
// A line that a failed write cut short (a full disk) is ended by a line feed
// before the next line, so no two lines run together.

#include "GVM/FS/FileSystem.hpp"

#include <string>

namespace gvm {

inline constexpr const char *kFileOpLogPath = "/tmp/gvm-logging.log";

class LoggingFS : public FileSystem {
public:
  explicit LoggingFS(FileSystem &inner, Text logPath = kFileOpLogPath)
      : inner_(inner), logPath_(std::move(logPath)) {}

  const Text &logPath() const { return logPath_; }

  // The log handle belongs to the process, not to the layer: nothing to save.
  StateRestorer saveLayerStates() override { return inner_.saveLayerStates(); }

  void putLine(const OutputLine &l) override { inner_.putLine(l); }
  bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
  void putStatus(const Text &t) override { inner_.putStatus(t); }
  bool statusIsTerminal() override { return inner_.statusIsTerminal(); }
  void clearStatus() override { inner_.clearStatus(); }
  PathAttrs getExifProperties(const Text &p) override { return inner_.getExifProperties(p); }
  PathAttrs getExifPropertiesOfHead(const Text &p, std::string_view head, bool whole) override {
    return inner_.getExifPropertiesOfHead(p, head, whole);
  }
  Text newRandomId() override { return inner_.newRandomId(); }
  Text askLine(const Text &q) override { return inner_.askLine(q); }
  TimeStamp getTime() override { return inner_.getTime(); }
  [[nodiscard]] Result<Text> readFromFile(const Text &path) override;
  [[nodiscard]] Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override;
  [[nodiscard]] Result<void> actOnLengthAndBLFromFile(const Text &path,
                                                      const SizeContentCallback &f) override;
  [[nodiscard]] Result<void> processLengthAndBLFromFile(const Text &path,
                                                        const SizeContentCallback &f) override;
  [[nodiscard]] Result<SizedContent> processLengthAndBLFromFilePrime(const Text &path) override;
  [[nodiscard]] Result<Bytes> readExactly(const Text &path) override;
  [[nodiscard]] Result<Bytes> readExactlyAsItArrives(const Text &path,
                                                     const ArrivalStep &arrived) override;
  [[nodiscard]] Result<WholeFile> readUnchangingFile(const Text &path) override;
  std::optional<ReadAhead> readAheadNewest(const Text &d,
                                           const std::function<bool(const Text &)> &w) override {
    return inner_.readAheadNewest(d, w);
  }
  [[nodiscard]] Result<WholeFile> takeReadAhead(const Text &path, const ReadAhead &ahead) override;
  [[nodiscard]] Result<void> appendToFile(const Text &path, const Text &text) override;
  [[nodiscard]] Result<void> appendBLsToFile(const Text &path,
                                             std::span<const std::string_view> chunks) override;
  [[nodiscard]] std::expected<void, WritingError>
  writeBLToFileAndDo(const Text &path, ByteStream &content, const ChunkStep &step) override;
  Text canonicalizePath(const Text &p) override { return inner_.canonicalizePath(p); }
  bool doesDirectoryExist(const Text &path) override;
  bool doesFileExist(const Text &path) override;
  std::optional<IsFileOrDirectory> doesFileOrDirectoryExist(const Text &path) override;
  [[nodiscard]] Result<int64_t> fileSize(const Text &path) override;
  std::optional<DeviceInode> deviceInode(const Text &p) override { return inner_.deviceInode(p); }
  [[nodiscard]] Result<std::vector<MountedFileSystem>> mountedFileSystems() override {
    return inner_.mountedFileSystems();
  }
  // Logged as the two queries it stands for.
  DirectoryOrSize directoryOrFileSize(const Text &path) override;
  Text getCurrentDirectory() override;
  [[nodiscard]] Result<std::vector<Text>> getDirectoryContents(const Text &path) override;
  [[nodiscard]] Result<void> createDirectoryIfMissing(bool createParents,
                                                      const Text &path) override;
  void catchFS(const std::function<void()> &action, const ExceptionFilter &accepts,
               const ExceptionHandler &handler) override {
    inner_.catchFS(action, accepts, handler);
  }
  [[nodiscard]] Result<void> deleteFile(const Text &p) override { return inner_.deleteFile(p); }
  [[nodiscard]] Result<void> removeEmptyDirectory(const Text &p) override {
    return inner_.removeEmptyDirectory(p);
  }
  void forkFS(Task task) override;
  void releaseInBackground(std::shared_ptr<const void> value) override {
    inner_.releaseInBackground(std::move(value));
  }
  [[nodiscard]] Result<void> createSymlink(const Text &t, const Text &l) override {
    return inner_.createSymlink(t, l);
  }

  // The append writes the line of appendBLsToFile; the lock, truncation,
  // syncs and renames write none.
  [[nodiscard]] Result<void> withLockedAppend(const Text &path,
                                              const LockedFileBody &body) override;
  [[nodiscard]] Result<void> syncFile(const Text &p) override { return inner_.syncFile(p); }
  [[nodiscard]] Result<void> renameFile(const Text &from, const Text &to) override {
    return inner_.renameFile(from, to);
  }
  [[nodiscard]] Result<void> renameFileUnsynced(const Text &from, const Text &to) override {
    return inner_.renameFileUnsynced(from, to);
  }
  [[nodiscard]] Result<void> renameFileNoReplace(const Text &from, const Text &to) override {
    return inner_.renameFileNoReplace(from, to);
  }
  [[nodiscard]] Result<void> syncFileSystem(const Text &p) override {
    return inner_.syncFileSystem(p);
  }
  // One line, of the path.
  [[nodiscard]] Result<void>
  writeFileWholeFrom(const Text &path, const ContentWriter &content, const Text &lockPath,
                     const std::function<bool(const Text &)> &stale) override;

  // Places below a destination are logged by their path; creating a link
  // there and what is done with a pending file write no line.
  PlaceStatus statBelow(const PlaceBelow &place) override;
  [[nodiscard]] Result<void> createDirectoriesBelow(const PlaceBelow &dir) override;
  [[nodiscard]] std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override;
  [[nodiscard]] Result<void> createSymlinkBelow(const Text &t, const PlaceBelow &l) override {
    return inner_.createSymlinkBelow(t, l);
  }
  [[nodiscard]] Result<void>
  removeTemporariesBelow(const PlaceBelow &dir,
                         const std::function<bool(const Text &)> &alsoRemove) override;
  [[nodiscard]] Result<std::optional<Text>>
  removeTemporariesUnlessHeld(const std::vector<Text> &above, const PlaceBelow &dir) override;
  [[nodiscard]] Result<void> withLockFile(const PlaceBelow &lockFile,
                                          const LockedFileBody &body) override;
  [[nodiscard]] Result<void> withDirectoryLock(const Text &dir,
                                               const DirectoryLockBody &body) override;
  [[nodiscard]] Result<FileDigest> digestFile(const Text &path, size_t headLimit,
                                              const std::optional<FileStamp> &look) override;
  [[nodiscard]] Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &path) override;
  FileSystem *aheadReader() override { return inner_.aheadReader(); }
  void takeAhead(AheadStep step, const Text &path, bool directory) override;

private:
  void logPathCall(const char *name, const Text &path);

  FileSystem &inner_;
  Text logPath_;
};

// Appends "<name>: <argument>\n" to the log at `logPath` and flushes it,
// opening the log first when this process has not yet opened it. Throws
// IOException when the log cannot be opened or written.
void logFSCall(const Text &logPath, std::string_view name, std::string_view argument);

} // namespace gvm
