// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-system interface every action runs on. Implementations: the real
// file system (RealFS), the logging layer (LoggingFS), the state layers
// (StateLayer, IOWithBuffer) and the in-memory file systems of the built-in
// tests. Deleting, background tasks and symbolic links are part of the same
// interface, and so are the writes below a destination directory that never
// follow a symbolic link (PlaceBelow) and the locks of destinations.
//
// Paths are Texts: every implementation that reaches the operating system
// turns them into raw bytes with toOsBytes, and names from the system come
// back through fromOsBytes, so every name round-trips.
//
// Failures: operations that can fail answer a Result (or a WritingError for
// writeBLToFileAndDo) whose text is the I/O failure text "<path>: <step>:
// <kind> (<detail>)". Exceptions that are not I/O failures (a FatalError, an
// exception thrown by a caller's callback) are never turned into results:
// they pass through, after every file the operation opened has been closed.

#include "GVM.hpp"
#include "GVM/Error.hpp"
#include "GVM/FS/ByteStream.hpp"
#include "GVM/OutputLine.hpp"
#include "GVM/Text.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

// The present answers of doesFileOrDirectoryExist.
enum class IsFileOrDirectory { IsFile, IsDirectory };

// The system's name of a file or directory: the device that holds it and
// its inode there. Two paths with equal pairs reach the same object.
struct DeviceInode {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const DeviceInode &) const = default;
};

// The failure of writeBLToFileAndDo; also thrown (by a step, say) and caught
// as an exception of its own type. what() is the printed form.
class WritingError : public std::exception {
public:
  enum class Kind { WhileOpening, WhileWriting };
  // The failure it reports: an operating-system failure with its kind, or
  // a text of the program's own (a step's).
  WritingError(Kind kind, Failure failure);
  static WritingError whileOpening(Failure f) { return {Kind::WhileOpening, std::move(f)}; }
  static WritingError whileWriting(Failure f) { return {Kind::WhileWriting, std::move(f)}; }

  Kind kind() const { return kind_; }
  const std::string &text() const { return failure_.text(); }
  const Failure &failure() const { return failure_; }
  const char *what() const noexcept override { return shown_.c_str(); }
  // The printed forms equal.
  bool operator==(const WritingError &o) const { return kind_ == o.kind_ && text() == o.text(); }

private:
  Kind kind_;
  Failure failure_;
  std::string shown_;
};

// "WhileOpening \"...\"", parenthesised at precedence 11.
void showsPrecWritingError(std::string &out, int prec, const WritingError &e);
std::string showWritingError(const WritingError &e);

// A picture's properties: at most one Property "exif:dateTime".
using PathAttrs = std::vector<FilePathAttr<FPPath>>;

// A content given piece after piece (FileSystem::writeFileWholeFrom): the
// writer hands each next piece to `put` and, where put answers a failure,
// gives that failure back at once.
using ContentPut = std::function<Result<void>(std::string_view)>;
using ContentWriter = std::function<Result<void>(const ContentPut &put)>;

// A file's size as measured after opening it, and its first `size` bytes
// read completely, in chunks of at most 32752 bytes.
struct SizedContent {
  int64_t size = 0;
  std::vector<Bytes> chunks;
};

// A small file read as text (FileSystem::readOwnedFile) with whose it is:
// the user ids of its owner, of the owner of the directory it was opened in,
// and of the user the process reads as (its effective user).
struct OwnedText {
  Text text;
  uint32_t owner = 0;
  uint32_t directoryOwner = 0;
  uint32_t reader = 0;
};

// A file held open and exclusively locked for an append (see
// FileSystem::withLockedAppend). Every operation throws IOException on an
// operating-system failure.
class LockedFile {
public:
  virtual ~LockedFile() = default;
  // The current length.
  virtual int64_t size() = 0;
  // Up to `length` bytes from `offset` (fewer at the end of the file).
  virtual Bytes readAt(int64_t offset, int64_t length) = 0;
  // Cuts the file to `length` bytes.
  virtual void truncate(int64_t length) = 0;
  // Writes the byte strings in order at the end of the file.
  virtual void append(std::span<const std::string_view> chunks) = 0;
  // Flushes the file's data to the disk; when the file was empty as it was
  // locked (created by the opening, or just before), its name in its
  // directory too.
  virtual void sync() = 0;
};

// A file's whole content held in memory: a view of the bytes, kept valid by
// `holder` (the bytes read, or a read-only mapping of the file).
struct WholeFile {
  std::string_view bytes;
  std::shared_ptr<const void> holder;
  // The bytes are a private mapping of the file, never written: pages of it
  // handed back are read from the file again (GVM/Utils/Pages.hpp).
  bool mapped = false;
};

// What one look at a file finds of it, to tell later whether the path still
// reaches that very file unchanged (a rename puts another in its place).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileStamp &) const = default;
};

// What a walk asks of every path: whether it is a directory
// (doesDirectoryExist) and, when it is not, its size (fileSize's answer).
struct DirectoryOrSize {
  DirectoryOrSize() = default;
  DirectoryOrSize(bool isDirectory, Result<int64_t> sizeFound,
                  std::optional<FileStamp> stampFound = std::nullopt, bool isRegular = false)
      : directory(isDirectory), size(std::move(sizeFound)), stamp(stampFound), regular(isRegular) {}

  bool directory = false;
  Result<int64_t> size = 0; // 0 for a directory
  // What the one look saw, where the file system took one: the stamp of
  // whatever the path reaches (a directory's device and inode serve a
  // walk's cycle check; its size is the one fileSize gives) and whether it
  // is a regular file, whose reading may then start without looking again.
  std::optional<FileStamp> stamp;
  bool regular = false;
};

// ---- reading ahead of a walk
//
// A walk (the scan, the backup check, the copies of a backup or a restore)
// may have its questions answered and its copies written ahead of where it
// is, on other threads, by aheadReader(), and take the answers in its own
// order: takeAhead() then stands for each operation where the walk would
// have asked for it, so a logging layer logs the operations in that order.

// A whole file read once: its identity (the size the file system reports
// for it and the SHA-1 digest of the bytes read; the two are not compared,
// so a file that changes while it is read gives whatever pair the read saw)
// and a copy of its first bytes.
struct FileDigest {
  FileId fid;
  Bytes head;         // at most the head limit asked for
  bool whole = false; // the head is all of the file
};

// A name of a directory listing, with its kind where the listing tells it
// without a look of its own (a symbolic link is Unknown).
enum class EntryKind { Unknown, Directory, RegularFile };
struct DirectoryEntry {
  Text name;
  EntryKind kind = EntryKind::Unknown;
};

// The logged questions a walk may take as answered ahead.
enum class AheadStep {
  DirectoryOrSize,   // directoryOrFileSize (logged as doesDirectoryExist, fileSize)
  FileSize,          // fileSize
  DirectoryContents, // getDirectoryContents
  Digest,            // digestFile (logged as actOnLengthAndBLFromFile)
  StatBelow,         // statBelow (logged with the place's path)
  DirectoriesBelow,  // createDirectoriesBelow (logged with the directory's path)
  CopySource,        // actOnLengthAndBLFromFile of a copy's source
  TemporaryBelow,    // writeTemporaryBelow (logged with the place's path)
};

// A file's content read ahead of the step that takes it (readAheadNewest).
struct ReadAhead {
  Text path;
  WholeFile content;
  FileStamp stamp;
};

// A place below a destination directory. `root` is reached as it is named:
// the user chose it, and it may be (or pass through) a symbolic link. Each of
// `names` is then an entry of the directory before it, and none of them is
// ever followed when it is a symbolic link: directories first, the place's
// own name last. Every write below a destination goes through such places,
// so a link already in the destination (`dest/n -> /elsewhere`) never takes
// a write outside it.
// REQUIRES: no name is empty, "." or "..", or holds "/" or a NUL.
struct PlaceBelow {
  Text root;
  std::vector<Text> names;
  // The root and the names joined (joinDirName), as the user reads it.
  Text path() const;
  // The directory that holds the place: its names without the last.
  PlaceBelow parent() const;
};

// What statBelow finds at a place.
struct PlaceStatus {
  enum class Kind { Absent, RegularFile, Directory, SymbolicLink, Other };
  // Set when the way to the place is blocked: a directory name on it that is
  // a symbolic link or no directory, or that cannot be entered. The text is
  // the failure in the layer's form, naming that directory; nothing past it
  // was looked at, and kind and reached say Absent.
  std::optional<Failure> blocked;
  // The way is blocked by a symbolic link (not by a file or a failure).
  bool blockedByLink = false;
  // The place's own name, a symbolic link not followed.
  Kind kind = Kind::Absent;
  // What the name reaches, a symbolic link at the name itself followed
  // (never one on the way): Absent for a dangling link.
  Kind reached = Kind::Absent;
};

// A file written for a place but not yet under its name (writeTemporaryBelow).
// Its owner gives it its name or drops it; until then the place is untouched.
// A process that is killed meanwhile leaves nothing where the file system
// has unnamed files; elsewhere it leaves one temporary where
// namedTemporaryDepth says, which removeTemporariesBelow removes.
class PendingFile {
public:
  // Drops the file (quietly) when it was neither named nor dropped.
  virtual ~PendingFile() = default;
  // Flushes the content to the disk.
  [[nodiscard]] virtual Result<void> sync() = 0;
  // After a flush of its whole file system that reported no failure: the
  // failure of this very file's write-back, if any. A file system's flush
  // tells a failure once, to whichever flush asks first (another process's,
  // or one for other files), so only the file's own state says whether its
  // data reached the disk. Default: sync.
  [[nodiscard]] virtual Result<void> checkWritten() { return sync(); }
  // Puts the file under the place's name, its directory reached again from
  // the root without following links. Fails when anything is at the name:
  // nothing there is ever replaced. With `durable`, the directory's new entry
  // has reached the disk when it returns; without, a syncFileSystem after it
  // makes it durable (many names at once). After a failure the file is
  // still pending, unless only the directory's flush failed.
  [[nodiscard]] virtual Result<void> name(bool durable) = 0;
  // Removes the file: nothing stays of it.
  [[nodiscard]] virtual Result<void> drop() = 0;
  // The device that holds the file, and so the directory it is named in (a
  // name never crosses file systems): what a flush of the file system of
  // its data and of its name must reach. Nothing where the file system has
  // no such numbers (it is then one file system). Default: nothing.
  virtual std::optional<uint64_t> device() const { return std::nullopt; }
};

// A file system as the mount table names it.
struct MountedFileSystem {
  Text mountPoint; // absolute, as this process sees it
  // Whether files can be written on it: false for the kernel's own (procfs,
  // sysfs, the cgroups, ...), which hold nothing a run writes.
  bool holdsFiles = true;
  bool operator==(const MountedFileSystem &) const = default;
};

// The one rule of where named temporaries lie (writeTemporaryBelow) and so
// of where a clean-up of stopped runs looks: a name cannot be moved from one
// mount to another (a bind mount of the same file system included), so the
// temporary for a place lies at the top of the mount that holds the place,
// the deepest mount point on its way below the root, or in the root where
// there is none. A clean-up so looks at the root and at the top of each
// mount point below it, and lists nothing else.
//
// The mount points that `mounted` names at or below the directory whose
// canonical path is `canonicalRoot`, each as the names leading to it from
// there (the root itself: none), sorted and each once; of two at one point
// the later is the one seen, and one of the kernel's own file systems
// (holdsFiles false) is left out.
std::vector<std::vector<Text>> mountPointsBelow(const Text &canonicalRoot,
                                                const std::vector<MountedFileSystem> &mounted);
// How many of the names below a root, `way` (those of a place's directory),
// lead to the deepest of `mountPoints` (mountPointsBelow) on that way: 0
// where none is, the root.
size_t namedTemporaryDepth(const std::vector<std::vector<Text>> &mountPoints,
                           std::span<const Text> way);

// The permission bits of a copy of a file of `source`'s access whose group
// is `copyGroup`: readable and writable by its owner (the user who made it,
// who read the source), and by others only where whoever they may be to the
// source could read (write) it: a bit for everyone where the source's
// owner, group and others all have it; for the copy's group also where that
// group is the source's and the source's owner and group have it. Nothing
// is executable, and nothing else of the source's mode is kept: 0644 and
// 0755 give 0644, 0640 gives 0640 in the source's group and 0600 in
// another, 0600 gives 0600.
uint32_t copyMode(const FileAccess &source, uint32_t copyGroup);

// Drops a pending file after `failure`: the failure, or the drop's when
// that fails too.
Failure dropAfterFailure(PendingFile &tmp, Failure failure);

class FileSystem {
public:
  // Given the size of the open file and its contents, read on demand. The
  // stream is valid only during the call.
  using SizeContentCallback = std::function<void(int64_t size, ByteStream &content)>;
  // Run once per written chunk, in order, after the chunk was handed to the file.
  using ChunkStep = std::function<void(std::string_view chunk)>;
  // Shown a file's content as it is read: every byte read so far from the
  // start (a longer prefix of the same content at each call), valid only
  // during the call.
  using ArrivalStep = std::function<void(std::string_view soFar)>;
  // A background task, handed the file system it runs on (its own copy of
  // every layer state).
  using Task = std::function<void(FileSystem &fs)>;
  using ExceptionFilter = std::function<bool(const std::exception_ptr &)>;
  using ExceptionHandler = std::function<void(const std::exception_ptr &)>;

  // Puts the states of a layer and of every layer beneath it back to what
  // they were when it was made.
  using StateRestorer = std::function<void()>;

  virtual ~FileSystem() = default;

  // Independent copies of the states of this layer and of every layer
  // beneath (for the line editor's protected runs, see controlIO). A file
  // system without state of its own passes the question down.
  virtual StateRestorer saveLayerStates() {
    return [] {};
  }

  // The line and a line feed on standard output: the file system that
  // writes it shows it in its terminal form at a terminal (every name in it
  // escaped, OutputLine), in its pipe form elsewhere; a layer passes it
  // down as it is.
  virtual void putLine(const OutputLine &line) = 0;
  // Whether standard output is a terminal: names and labels from disks are
  // then shown escaped (putLine, displayText); a pipe or a file gets them
  // unchanged.
  // A layer passes the question down; the default (the in-memory file
  // systems) is no terminal.
  virtual bool outputIsTerminal() { return false; }
  // Redraws the status line on standard error, cut to the terminal width;
  // at a terminal escaped as lines are, its tabs kept
  // (escapeStatusForTerminal).
  virtual void putStatus(const Text &text) = 0;
  // Whether standard error, where the status line is drawn, is a terminal
  // (it may differ from standard output: `2>log`). Passed down as
  // outputIsTerminal is.
  virtual bool statusIsTerminal() { return false; }
  virtual void clearStatus() = 0;
  // The picture date of the file; never fails (empty list).
  virtual PathAttrs getExifProperties(const Text &path) = 0;
  // The same for a file whose first bytes the caller has just read: `head`,
  // all of the file when `whole`. A file system may answer from the head and
  // reads the file again only when the date's block runs on past it.
  // Default: getExifProperties(path).
  virtual PathAttrs getExifPropertiesOfHead(const Text &path, std::string_view head, bool whole);
  virtual Text newRandomId() = 0;
  // Prints the question as a line (at a terminal each of its lines escaped,
  // escapeLinesForTerminal) and reads one line of answer. End of input
  // before any character throws IOException (kind "end of file").
  virtual Text askLine(const Text &question) = 0;
  // The current time, rounded to the nearest second (half to even).
  virtual TimeStamp getTime() = 0;

  // The whole file as text. The real file system reads regular files of at
  // most 1 MiB only (identity files); anything else is a failure.
  [[nodiscard]] virtual Result<Text> readFromFile(const Text &path) = 0;
  // readFromFile of `name` in `dir` (joined as joinDirName joins them, the
  // path its failures name), read from the directory opened first, the name
  // opened in it without following a symbolic link there ("inappropriate
  // type (is a symbolic link)") and without waiting on a pipe; the owners are
  // those of the two opened, so a name or a directory swapped meanwhile
  // lends nothing. A logging layer names it readFromFile of the joined path.
  [[nodiscard]] virtual Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) = 0;
  // Opens the file, measures it and runs the callback on its size and its
  // contents while it is open. The callback may use the file system; an
  // IOException it throws becomes the failure result.
  [[nodiscard]] virtual Result<void> actOnLengthAndBLFromFile(const Text &path,
                                                              const SizeContentCallback &f) = 0;
  // The same with a plain function that only consumes the stream.
  [[nodiscard]] virtual Result<void> processLengthAndBLFromFile(const Text &path,
                                                                const SizeContentCallback &f) = 0;
  // The first `size` bytes, read completely; the file is closed on return.
  // Default: all the bytes that processLengthAndBLFromFile delivers.
  [[nodiscard]] virtual Result<SizedContent> processLengthAndBLFromFilePrime(const Text &path);
  // The same content in one buffer (an operation log, read whole); a logging
  // layer names it processLengthAndBLFromFile'. The real file system reads
  // it under a shared lock of the file (flock), so it waits for an append
  // in progress (withLockedAppend). Default: the chunks joined.
  [[nodiscard]] virtual Result<Bytes> readExactly(const Text &path);
  // readExactly (the same operation, logged alike) that shows the content to
  // `arrived` while it is still being read, on the calling thread, in pieces
  // taken in order: a caller digests the first bytes while later ones are
  // read. When the read succeeds the last call shows the whole content; when
  // it fails, the calls made showed bytes that are not a content (ignore
  // them). An exception of `arrived` ends the read and passes through.
  // Default: readExactly, then one call with the whole content.
  [[nodiscard]] virtual Result<Bytes> readExactlyAsItArrives(const Text &path,
                                                             const ArrivalStep &arrived);
  // The content of a file that is never changed in place (a cache file:
  // written under another name, then renamed), up to the size it had when
  // opened, for reading only; a file system may map it instead of reading
  // it. A logging layer names it processLengthAndBLFromFile. Default: what
  // processLengthAndBLFromFile delivers, cut to the size it gives.
  [[nodiscard]] virtual Result<WholeFile> readUnchangingFile(const Text &path);
  // Reading ahead: work started on a file that a later step will probably
  // take. The content of the most recently modified regular file of `dir`
  // whose name `wanted` takes, read as readUnchangingFile reads it; nothing
  // when there is none, when it cannot be read or when it changes while it
  // is read. Not a logged operation: the step that takes the content is.
  // Default: nothing.
  virtual std::optional<ReadAhead> readAheadNewest(const Text &dir,
                                                   const std::function<bool(const Text &)> &wanted);
  // readUnchangingFile (the same operation, logged alike), answered with the
  // content read ahead when `ahead` was read from `path` and the path still
  // reaches that file unchanged; the result's holder tells which it is.
  // Default: readUnchangingFile.
  [[nodiscard]] virtual Result<WholeFile> takeReadAhead(const Text &path, const ReadAhead &ahead);
  // Appends the text (created when missing).
  [[nodiscard]] virtual Result<void> appendToFile(const Text &path, const Text &text) = 0;
  // Appends the byte strings in order, in one opening of the file.
  [[nodiscard]] virtual Result<void> appendBLsToFile(const Text &path,
                                                     std::span<const std::string_view> chunks) = 0;
  // Writes the file (created or truncated) chunk by chunk and runs the step
  // after each chunk. Default: append the whole content, then run the steps.
  [[nodiscard]] virtual std::expected<void, WritingError>
  writeBLToFileAndDo(const Text &path, ByteStream &content, const ChunkStep &step);
  // The canonical absolute path; the path unchanged when the current
  // directory no longer exists. Other failures throw.
  virtual Text canonicalizePath(const Text &path) = 0;
  virtual bool doesDirectoryExist(const Text &path) = 0;
  virtual bool doesFileExist(const Text &path) = 0;
  // Default: doesFileExist, and only when that says no, doesDirectoryExist.
  virtual std::optional<IsFileOrDirectory> doesFileOrDirectoryExist(const Text &path);
  [[nodiscard]] virtual Result<int64_t> fileSize(const Text &path) = 0;
  // The device and inode of what the path reaches, symbolic links followed;
  // nothing when it cannot be examined. Default: nothing (a file system
  // without such names, as the in-memory ones). Not a logged operation.
  virtual std::optional<DeviceInode> deviceInode(const Text &path);
  // doesDirectoryExist, then fileSize when that says no, answered from one
  // look at the path where the file system can take one. Default: the two.
  virtual DirectoryOrSize directoryOrFileSize(const Text &path);
  // The file systems mounted, in the mount table's order (of two at one
  // mount point, the later hides the earlier): the failure when the table
  // cannot be read. Not a logged operation. Default: none (the in-memory
  // file systems have no mounts).
  [[nodiscard]] virtual Result<std::vector<MountedFileSystem>> mountedFileSystems();
  // Throws IOException on failure.
  virtual Text getCurrentDirectory() = 0;
  // Every name the directory holds, "." and ".." included, in system order.
  [[nodiscard]] virtual Result<std::vector<Text>> getDirectoryContents(const Text &path) = 0;
  [[nodiscard]] virtual Result<void> createDirectoryIfMissing(bool createParents,
                                                              const Text &path) = 0;
  // Runs the action; when it throws an exception that `accepts` takes, runs
  // the handler on it (outside the protection). Other exceptions pass.
  virtual void catchFS(const std::function<void()> &action, const ExceptionFilter &accepts,
                       const ExceptionHandler &handler) = 0;

  [[nodiscard]] virtual Result<void> deleteFile(const Text &path) = 0;
  // Removes the directory when it is empty (rmdir), else fails. Default:
  // fails (a file system that cannot remove directories keeps them).
  [[nodiscard]] virtual Result<void> removeEmptyDirectory(const Text &path);
  // Starts the task in the background and returns at once. The task belongs
  // to the run, which joins it before it ends.
  virtual void forkFS(Task task) = 0;
  // Lets go of the value on a background task of the run, so that the
  // caller goes on while a large buffer's memory is handed back (nothing is
  // logged, no failure is told). Default: here and now.
  virtual void releaseInBackground(std::shared_ptr<const void> value);
  [[nodiscard]] virtual Result<void> createSymlink(const Text &target, const Text &linkPath) = 0;

  // ---- exclusive and durable writes (the database append, cache files)
  using LockedFileBody = std::function<void(LockedFile &file)>;
  // Opens the file for reading and appending (created when missing), takes
  // an exclusive advisory lock on that very descriptor (flock: waits while
  // another process holds it) and runs `body` on it; the lock ends when the
  // file is closed, before the call returns. An IOException of the body
  // becomes the failure; other exceptions pass through, the file closed.
  [[nodiscard]] virtual Result<void> withLockedAppend(const Text &path,
                                                      const LockedFileBody &body) = 0;
  // Flushes the file's data to the disk.
  [[nodiscard]] virtual Result<void> syncFile(const Text &path) = 0;
  // Renames `from` onto `to` in one step (replacing a file there) and makes
  // the rename itself durable.
  [[nodiscard]] virtual Result<void> renameFile(const Text &from, const Text &to) = 0;
  // renameFile without making the rename durable: many renames are made
  // durable at once by a syncFileSystem after them.
  [[nodiscard]] virtual Result<void> renameFileUnsynced(const Text &from, const Text &to) = 0;
  // Gives the file `from` the name `to` without replacing anything there (a
  // link to nothing and a directory are something) and makes the new name
  // durable. A name taken is the failure with errno EEXIST, `from` left as
  // it was; a failure names `to`. Not a logged operation. Default: a look
  // at `to`, then renameFile (a file system whose names no other process
  // makes, as the in-memory ones).
  [[nodiscard]] virtual Result<void> renameFileNoReplace(const Text &from, const Text &to);
  // Flushes the data and names of every file of the file system that holds
  // `path` to the disk (one flush for many files written before it).
  [[nodiscard]] virtual Result<void> syncFileSystem(const Text &path) = 0;
  // Puts the content at `path` whole or not at all (a file there is replaced),
  // flushed to the disk with its name: a file derived from the one at
  // `lockPath` (a cache beside its database), which must exist. Under the
  // exclusive flock of `lockPath` (waiting while another holds it), the
  // regular files of path's directory that `stale` takes are removed first:
  // temporaries that stopped writes left. The write's own temporary is
  // unnamed where the file system has unnamed files, and gets a name
  // (`path` + ".tmp-" + 32 hexadecimal digits) only under that lock: for
  // the moment it replaces a file at `path`, or, where there are no unnamed
  // files, for the whole write (where an unnamed file cannot be linked, for
  // the copy of its bytes). So a run killed meanwhile leaves nothing, or
  // what the next write removes. A failure names `path` or `lockPath`, never
  // the temporary. The content is written as `content` gives it, piece by
  // piece, so it is never held whole; a failure it gives back (its own, or
  // the one `put` answered) ends the write with nothing at `path`, as any
  // stop inside it does. A logging layer names it writeFileWhole. Default:
  // the stale files deleted, the pieces appended to a named temporary,
  // flushed and renamed onto the path.
  [[nodiscard]] virtual Result<void>
  writeFileWholeFrom(const Text &path, const ContentWriter &content, const Text &lockPath,
                     const std::function<bool(const Text &)> &stale);
  // writeFileWholeFrom of bytes held whole.
  [[nodiscard]] Result<void> writeFileWhole(const Text &path, std::string_view bytes,
                                            const Text &lockPath,
                                            const std::function<bool(const Text &)> &stale) {
    return writeFileWholeFrom(
        path, [bytes](const ContentPut &put) { return put(bytes); }, lockPath, stale);
  }

  // ---- writing below a destination (see PlaceBelow)
  // What is at the place. Logged as statBelow.
  virtual PlaceStatus statBelow(const PlaceBelow &place) = 0;
  // Makes each of the place's names that is missing a directory (mode 0777
  // less the umask), the root being there already. A name that is a
  // symbolic link or no directory is the failure ("<path>: createDirectory:
  // inappropriate type (is a symbolic link)"); nothing is made below it.
  [[nodiscard]] virtual Result<void> createDirectoriesBelow(const PlaceBelow &dir) = 0;
  // Writes the content, chunk by chunk, to a new file for the place and runs
  // the step after each chunk: an unnamed file in the place's directory where
  // the file system has them and this process's share of open temporaries
  // allows, else a file of the fixed hidden form ".gvm-tmp-<32 hexadecimal
  // digits>" at the top of the mount that holds the place (see
  // namedTemporaryDepth, by the mount table; where that cannot be read, the
  // deepest directory on the way whose device is not its parent's). The
  // place itself is not looked at. `copyOf`: the access of the file the
  // content is a copy of; the new file is then made with copyMode of it
  // (less the umask), from the moment it exists, so it is never readable by
  // anyone that file was not readable by. Nothing for a file of the tool's
  // own: mode 0666 less the umask. On failure nothing stays of the file (WhileOpening: the
  // directory could not be reached or the file made; WhileWriting: the
  // content or the writes failed).
  [[nodiscard]] virtual std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) = 0;
  // Creates a symbolic link at the place with the target text unchanged, in
  // its directory reached without following links; never replaces anything.
  [[nodiscard]] virtual Result<void> createSymlinkBelow(const Text &target,
                                                        const PlaceBelow &link) = 0;
  // Removes from the directory (reached as places are) the regular files
  // named as writeTemporaryBelow names its temporaries, and those whose names
  // `alsoRemove` takes: what runs that were stopped left. REQUIRES: the
  // caller holds the destination's lock, so no running write owns them.
  [[nodiscard]] virtual Result<void>
  removeTemporariesBelow(const PlaceBelow &dir,
                         const std::function<bool(const Text &)> &alsoRemove) = 0;
  // removeTemporariesBelow(dir, nullptr) where no other run may be writing
  // temporaries there: while this process holds, each taken without waiting,
  // shared flocks of the directories `above` names (absolute paths, the
  // root's own ancestors) and of every directory on the way below the root
  // to `dir`, `dir` included (the root excluded: the caller holds its
  // lock). A run holds its root's exclusive lock for its whole run, so where
  // one of them is held, nothing is removed and its path is the answer (a
  // run that starts meanwhile at one of them waits for the removal); one
  // whose lock cannot be tried (not opened, no locks there) is the failure.
  // Logged as removeTemporariesBelow. Default: removeTemporariesBelow (a file
  // system without other runs).
  [[nodiscard]] virtual Result<std::optional<Text>>
  removeTemporariesUnlessHeld(const std::vector<Text> &above, const PlaceBelow &dir);
  // Runs the body under an exclusive advisory lock (flock: waits while
  // another process holds it) of the lock file at the place, opened for
  // reading and appending, created when missing, never through a symbolic
  // link (a name that is not a regular file is the failure); the lock ends
  // when the file is closed, before the call returns. The body may read and
  // append to the file. An IOException of the body becomes the failure;
  // other exceptions pass through, the file closed.
  [[nodiscard]] virtual Result<void> withLockFile(const PlaceBelow &lockFile,
                                                  const LockedFileBody &body) = 0;
  // Runs the body under an exclusive advisory lock of the directory itself
  // (flock on the directory, which leaves no file in it: waits while another
  // process holds it); the body is told whether the lock was had, or the
  // lock's failure in the layer's form (a file system may not lock
  // directories). A directory that cannot be opened is the failure, and the
  // body does not run.
  using DirectoryLockBody = std::function<void(const Result<void> &locked)>;
  [[nodiscard]] virtual Result<void> withDirectoryLock(const Text &dir,
                                                       const DirectoryLockBody &body) = 0;

  // ---- reading ahead of a walk (see above)
  // The file's identity and its first bytes (at most headLimit), in one
  // read. `look` is the stamp of a regular file that directoryOrFileSize saw
  // at this path just before: a file system may open the file on its
  // strength without looking again. The failure is the file system's text
  // (a directory, a missing path, a read error). Logged as
  // actOnLengthAndBLFromFile. Default: actOnLengthAndBLFromFile.
  [[nodiscard]] virtual Result<FileDigest> digestFile(const Text &path, size_t headLimit,
                                                      const std::optional<FileStamp> &look);
  // getDirectoryContents with the kind of each name where the listing tells
  // it. Logged as getDirectoryContents. Default: getDirectoryContents, every
  // kind Unknown.
  [[nodiscard]] virtual Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &path);
  // A file system that answers directoryOrFileSize, fileSize,
  // getDirectoryContents, getDirectoryEntries, digestFile, deviceInode,
  // statBelow and getExifPropertiesOfHead for this one from other threads, several at
  // once and while this one is used, and makes directories, reads files and
  // writes temporaries below a destination for it (createDirectoriesBelow,
  // actOnLengthAndBLFromFile, writeTemporaryBelow; the pending files it
  // gives are then used on the walk's thread): it logs nothing and touches
  // no layer's state. Nothing when there is none (default).
  virtual FileSystem *aheadReader() { return nullptr; }
  // The walk takes the answer of `step` at `path` that aheadReader gave
  // (`directory`: what directoryOrFileSize answered). A logging layer logs
  // the operation here; nothing else happens. Default: nothing.
  virtual void takeAhead(AheadStep step, const Text &path, bool directory);
};

// What one protected run of controlIO ended with: its result and the layer
// states it left.
template <class R> struct RunOutcome {
  R result;
  FileSystem::StateRestorer states;
};

// The line editor's exception control. `body` receives run(action): run
// executes the action from the layer states at the start of controlIO (every
// time, never from what an earlier run left) and gives back its outcome; an
// exception of the action leaves run. The result and the layer states after
// controlIO are those of the outcome that body returns, so a handler run
// after a failed run starts from the states before it.
template <class R, class Body> R controlIO(FileSystem &fs, Body &&body) {
  auto start = fs.saveLayerStates();
  auto run = [&](const std::function<R()> &action) {
    start();
    R r = action();
    return RunOutcome<R>{std::move(r), fs.saveLayerStates()};
  };
  RunOutcome<R> out = std::forward<Body>(body)(run);
  out.states();
  return std::move(out.result);
}

// Whether the name is of the form of the named temporaries that
// writeTemporaryBelow makes (".gvm-tmp-" and 32 lower-case hexadecimal
// digits): files of the tool's own, which no walk of the user's files takes
// for theirs. Defined beside where the names are made (GVM/FS/RealFSBelow).
bool isTemporaryName(std::string_view name);

// The names of a directory without "." and "..", sorted by code point.
[[nodiscard]] Result<std::vector<Text>> listDirectoryFS(FileSystem &fs, const Text &dir);

// One level of a directory: (is a directory, name) for every name of the
// listing, in listing order, "." and ".." included; callers that recurse must
// skip those two.
[[nodiscard]] Result<std::vector<std::pair<bool, Text>>> walkDirectoryTree(FileSystem &fs,
                                                                           const Text &dir);

// A name or label from a disk as text written to standard output other than
// by putLine (the shell's prompt, which the line editor draws):
// escapeForTerminal'd when the output is a terminal, else unchanged.
Text displayText(FileSystem &fs, std::string_view text);

// dir and name joined with "/" (none added after an empty dir or a final "/").
Text joinDirName(const Text &dir, const Text &name);

// The failure "Unspecified error".
template <class T = void> Result<T> unspecifiedError() { return fail("Unspecified error"); }

} // namespace gvm
