// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real file system: every operation of the interface over POSIX.
//
// Files are read in chunks of at most 32752 bytes (digests: 256 KiB). Every opened regular file
// follows the per-process open-file rule (GVM/FS/OpenFiles.hpp), and every
// file is closed before the operation returns. RealFS keeps no state of its
// own but the directories that a locked run's writes below a destination
// entered (HeldDirectories, dropped with the lock), and may be used from
// several threads; a background task gets a RealFS of its own with the same
// settings (its tasks join the same owner).

#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/FileSystem.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace gvm {

class HeldDirectories;

// The size of one read.
inline constexpr size_t kReadChunk = 32752;

// The largest file readFromFile reads: far above any identifier.
inline constexpr size_t kReadFromFileLimit = size_t{1} << 20;

struct RealFSConfig {
  std::FILE *out = stdout; // putLine, questions
  std::FILE *err = stderr; // the status line
  std::FILE *in = stdin;   // answers
  // The column count for the status line, asked at every redraw; when
  // empty, the window size of standard output, asked at the first status
  // and again after the window changed size (80 when that is no terminal).
  std::function<std::optional<int64_t>()> terminalWidth;
  // Temporaries below a destination are unnamed files where the file system
  // has them; false: always the named form (as on a file system without).
  bool unnamedTemporaries = true;
  // Whether writeFileWholeFrom may link its unnamed file to the name; false:
  // as where neither /proc nor AT_EMPTY_PATH can, so its bytes are copied
  // to a named temporary.
  bool linkUnnamedFiles = true;
  // The run's background tasks, which forkFS starts; none given: the
  // RealFS's own, joined when it goes.
  BackgroundTasks *background = nullptr;
};

// The status line is redrawn at most about 20 times a second: a text that
// comes sooner after the last redraw waits, and is drawn by the next redraw,
// or before the next line, question or clearing, or at the end of the
// RealFS, whichever comes first (a clearing always draws at once, and so
// does the first status after it).
class RealFS : public FileSystem {
public:
  explicit RealFS(RealFSConfig config = {});
  ~RealFS() override;
  RealFS(const RealFS &) = delete;
  RealFS &operator=(const RealFS &) = delete;

  void putLine(const OutputLine &line) override;
  // Whether `out` was a terminal when the RealFS was made.
  bool outputIsTerminal() override { return outTerminal_; }
  void putStatus(const Text &text) override;
  // Whether `err` was a terminal when the RealFS was made.
  bool statusIsTerminal() override { return errTerminal_; }
  void clearStatus() override;
  PathAttrs getExifProperties(const Text &path) override;
  PathAttrs getExifPropertiesOfHead(const Text &path, std::string_view head, bool whole) override;
  Text newRandomId() override;
  Text askLine(const Text &question) override;
  TimeStamp getTime() override;
  [[nodiscard]] Result<Text> readFromFile(const Text &path) override;
  [[nodiscard]] Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override;
  [[nodiscard]] Result<void> actOnLengthAndBLFromFile(const Text &path,
                                                      const SizeContentCallback &f) override;
  [[nodiscard]] Result<void> processLengthAndBLFromFile(const Text &path,
                                                        const SizeContentCallback &f) override;
  [[nodiscard]] Result<SizedContent> processLengthAndBLFromFilePrime(const Text &path) override;
  // Read straight into one buffer of the file's size.
  [[nodiscard]] Result<Bytes> readExactly(const Text &path) override;
  // Large files: pieces read by several threads, shown in order as they
  // are done.
  [[nodiscard]] Result<Bytes> readExactlyAsItArrives(const Text &path,
                                                     const ArrivalStep &arrived) override;
  // A file of 1 MiB or more is mapped (read-only, private, its pages read at
  // once); a smaller one, or one the system does not map, is read.
  [[nodiscard]] Result<WholeFile> readUnchangingFile(const Text &path) override;
  // Stamps from stat: device, inode, size and modification time.
  std::optional<ReadAhead>
  readAheadNewest(const Text &dir, const std::function<bool(const Text &)> &wanted) override;
  [[nodiscard]] Result<WholeFile> takeReadAhead(const Text &path, const ReadAhead &ahead) override;
  [[nodiscard]] Result<void> appendToFile(const Text &path, const Text &text) override;
  [[nodiscard]] Result<void> appendBLsToFile(const Text &path,
                                             std::span<const std::string_view> chunks) override;
  [[nodiscard]] std::expected<void, WritingError>
  writeBLToFileAndDo(const Text &path, ByteStream &content, const ChunkStep &step) override;
  Text canonicalizePath(const Text &path) override;
  bool doesDirectoryExist(const Text &path) override;
  bool doesFileExist(const Text &path) override;
  std::optional<IsFileOrDirectory> doesFileOrDirectoryExist(const Text &path) override;
  [[nodiscard]] Result<int64_t> fileSize(const Text &path) override;
  std::optional<DeviceInode> deviceInode(const Text &path) override;
  // From /proc/self/mountinfo (parseMountInfo).
  [[nodiscard]] Result<std::vector<MountedFileSystem>> mountedFileSystems() override;
  // One stat.
  DirectoryOrSize directoryOrFileSize(const Text &path) override;
  Text getCurrentDirectory() override;
  [[nodiscard]] Result<std::vector<Text>> getDirectoryContents(const Text &path) override;
  [[nodiscard]] Result<void> createDirectoryIfMissing(bool createParents,
                                                      const Text &path) override;
  void catchFS(const std::function<void()> &action, const ExceptionFilter &accepts,
               const ExceptionHandler &handler) override;
  [[nodiscard]] Result<void> deleteFile(const Text &path) override;
  [[nodiscard]] Result<void> removeEmptyDirectory(const Text &path) override;
  // On the run's tasks (RealFSConfig::background).
  void forkFS(Task task) override;
  void releaseInBackground(std::shared_ptr<const void> value) override;
  [[nodiscard]] Result<void> createSymlink(const Text &target, const Text &linkPath) override;

  [[nodiscard]] Result<void> withLockedAppend(const Text &path,
                                              const LockedFileBody &body) override;
  [[nodiscard]] Result<void> syncFile(const Text &path) override;
  [[nodiscard]] Result<void> renameFile(const Text &from, const Text &to) override;
  [[nodiscard]] Result<void> renameFileUnsynced(const Text &from, const Text &to) override;
  // renameat2 RENAME_NOREPLACE; where the file system has no such rename,
  // a hard link and the old name removed; without hard links either, a
  // look at the name first.
  [[nodiscard]] Result<void> renameFileNoReplace(const Text &from, const Text &to) override;
  [[nodiscard]] Result<void> syncFileSystem(const Text &path) override;
  [[nodiscard]] Result<void>
  writeFileWholeFrom(const Text &path, const ContentWriter &content, const Text &lockPath,
                     const std::function<bool(const Text &)> &stale) override;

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
  [[nodiscard]] Result<std::optional<Text>>
  removeTemporariesUnlessHeld(const std::vector<Text> &above, const PlaceBelow &dir) override;
  [[nodiscard]] Result<void> withLockFile(const PlaceBelow &lockFile,
                                          const LockedFileBody &body) override;
  [[nodiscard]] Result<void> withDirectoryLock(const Text &dir,
                                               const DirectoryLockBody &body) override;

  // Reads of 256 KiB; with a look, no second look at the open file unless
  // the reads do not bear it out (a short or a longer content, a failed
  // read), and no read past the looked-at size to find the end.
  [[nodiscard]] Result<FileDigest> digestFile(const Text &path, size_t headLimit,
                                              const std::optional<FileStamp> &look) override;
  // Kinds from the listing's own entry types.
  [[nodiscard]] Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &path) override;
  // Itself: its one state, the held directories, may be shared by threads.
  FileSystem *aheadReader() override { return this; }

  const RealFSConfig &config() const { return config_; }
  // The tasks forkFS starts (the tests wait for them).
  BackgroundTasks &backgroundTasks() { return *config_.background; }

  // Whether the last status text drawn is still on the line (drawn and not
  // cleared since), so that a report written after it can clear it first.
  bool statusLineShown() const { return statusShown_; }

  // The clock of the status line's redraws (steady_clock unless a test
  // sets one).
  using StatusClock = std::function<std::chrono::steady_clock::time_point()>;
  void setStatusClock(StatusClock clock) { statusClock_ = std::move(clock); }

private:
  // How many of the names of the file's place lead to the directory its
  // named temporary lies in (namedTemporaryDepth): by the mount table, read
  // once per root within a lock's span; where the table cannot be read, by
  // where the device changes on the way.
  size_t namedTemporaryDepthOf(const PlaceBelow &file);
  std::chrono::steady_clock::time_point statusClock() const;
  // With statusMutex_ held.
  void drawStatus(const Text &text);
  void drawPendingStatus();

  std::unique_ptr<BackgroundTasks> ownTasks_; // where none was given

protected:
  RealFSConfig config_;
  // Shared with the pending files it made, which may outlive a lock.
  std::shared_ptr<HeldDirectories> held_;

private:
  bool outTerminal_ = false;
  bool errTerminal_ = false;
  std::atomic<bool> statusShown_ = false;
  std::mutex statusMutex_;
  std::optional<Text> pendingStatus_;
  std::optional<std::chrono::steady_clock::time_point> statusDrawnAt_;
  StatusClock statusClock_;
};

// The status text cut to `width` columns: every character takes one column,
// a TAB up to the next multiple of 8; the first character that does not fit
// ends the text.
Text fitStatusText(const Text &text, int64_t width);

// The nearest whole second to s seconds and ns nanoseconds (0 <= ns < 10^9),
// an exact half going to the even second.
TimeStamp roundToSecond(int64_t s, int64_t ns);

// The picture date of the JPEG/EXIF data in `bytes` (tag 0x9003 of the EXIF
// sub-directory), as getExifProperties gives it.
PathAttrs exifPropertiesOfBytes(std::string_view bytes);

// The file systems of a mount table of the form of /proc/self/mountinfo,
// in its order: each line's mount point (its fifth field, the octal escapes
// "\040" and the like decoded) and whether its type (the field after the
// lone "-") can hold files. A line not of that form is passed over.
std::vector<MountedFileSystem> parseMountInfo(std::string_view table);

} // namespace gvm
