// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/LoggingFS.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/Show.hpp"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace gvm {

namespace {

// Writes a line to a log file for a file-system call, then hands the call to the file system
// beneath and gives back its result unchanged. The methods reach logFSCall directly or through
// logPathCall, and it finds the open log in one process-wide table guarded by a mutex. The line
// goes out before the inner call, so a log that cannot be opened or written throws and the
// operation does not start; only the second line of directoryOrFileSize comes after the look
// beneath. Several methods log under another operation's name, so the log does not tell which
// variant ran.
struct OpenLog {
  OsFile file;
  // The last write failed part-way (a full disk): the file ends inside a
  // line, so the next line starts with a line feed of its own.
  bool cut = false;
};

// One handle per log file for the whole process. Never destroyed, so a
// background task still logging while the process exits finds it intact.
struct OpenLogs {
  // Guards the map and the cut flag of its entries. It is held through the writes too, so lines
  // from different threads do not mix.
  std::mutex mutex;
  // Keyed by the log path as given. Entries are never erased, so a log is opened once and its
  // handle is reused by every later line.
  std::map<Text, OpenLog> files;
};

OpenLogs &openLogs() {
  // A local static is initialised once even when several threads make the first call together.
  static auto *logs = new OpenLogs;
  return *logs;
}

std::string quoted(const Text &path) {
  std::string out;
  showsText(out, path);
  return out;
}

} // namespace

// A failure leaves as an IOException, not as a Result, and the lock is released on the way out.
void logFSCall(const Text &logPath, std::string_view name, std::string_view argument) {
  std::string line;
  // The 3 extra bytes are the colon, the space and the line feed: "getCurrentDirectory" with "()"
  // takes 19 + 2 + 3 = 24.
  line.reserve(name.size() + argument.size() + 3);
  line += name;
  line += ": ";
  line += argument;
  line += '\n';
  auto &logs = openLogs();
  std::lock_guard g(logs.mutex);
  auto it = logs.files.find(logPath);
  // The open runs before the entry is inserted, so a failed open leaves no entry behind and the
  // next call tries again.
  if (it == logs.files.end())
    it = logs.files.emplace(logPath, OpenLog{OsFile::openPrivateLog(logPath, "openFile")}).first;
  OpenLog &log = it->second;
  if (log.cut)
    line.insert(line.begin(), '\n');
  // Unbuffered writes of the whole line: it is in the file before the
  // operation starts.
  std::string_view rest = line;
  // write may take fewer bytes than asked; the loop then goes on with what remains.
  while (!rest.empty()) {
    ssize_t n = ::write(log.file.fd(), rest.data(), rest.size());
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR)
        continue;
      // Copied at once, because later calls may overwrite errno.
      int err = errno;
      // If 10 of the 24 bytes of "getCurrentDirectory: ()" and its line feed went out, the last
      // one written is 't', so cut becomes true. If only the leading line feed of a repaired line
      // went out, the file ends at a line start and cut becomes false. With nothing written the
      // file's end has not moved, so the flag keeps its value.
      if (size_t done = line.size() - rest.size(); done > 0)
        log.cut = line[done - 1] != '\n';
      throwErrno(logPath, "hPutBuf", err);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Reached only when the whole line, with its closing line feed, is written.
  log.cut = false;
}

void LoggingFS::logPathCall(const char *name, const Text &path) {
  logFSCall(logPath_, name, quoted(path));
}

Result<Text> LoggingFS::readFromFile(const Text &path) {
  logPathCall("readFromFile", path);
  return inner_.readFromFile(path);
}

// Logged as a plain read of the joined path, though the layer beneath gets the directory and the
// name separately.
Result<OwnedText> LoggingFS::readOwnedFile(const Text &dir, const Text &name) {
  logPathCall("readFromFile", joinDirName(dir, name));
  return inner_.readOwnedFile(dir, name);
}

Result<void> LoggingFS::actOnLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  logPathCall("actOnLengthAndBLFromFile", path);
  return inner_.actOnLengthAndBLFromFile(path, f);
}

Result<void> LoggingFS::processLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  logPathCall("processLengthAndBLFromFile", path);
  return inner_.processLengthAndBLFromFile(path, f);
}

Result<SizedContent> LoggingFS::processLengthAndBLFromFilePrime(const Text &path) {
  logPathCall("processLengthAndBLFromFile'", path);
  return inner_.processLengthAndBLFromFilePrime(path);
}

Result<Bytes> LoggingFS::readExactly(const Text &path) {
  logPathCall("processLengthAndBLFromFile'", path);
  return inner_.readExactly(path);
}

Result<Bytes> LoggingFS::readExactlyAsItArrives(const Text &path, const ArrivalStep &arrived) {
  logPathCall("processLengthAndBLFromFile'", path);
  return inner_.readExactlyAsItArrives(path, arrived);
}

Result<WholeFile> LoggingFS::readUnchangingFile(const Text &path) {
  logPathCall("processLengthAndBLFromFile", path);
  return inner_.readUnchangingFile(path);
}

// Content that was read ahead gets its log line here, when it is taken, under the same name as
// readUnchangingFile.
Result<WholeFile> LoggingFS::takeReadAhead(const Text &path, const ReadAhead &ahead) {
  logPathCall("processLengthAndBLFromFile", path);
  return inner_.takeReadAhead(path, ahead);
}

Result<void> LoggingFS::appendToFile(const Text &path, const Text &text) {
  logPathCall("appendToFile", path);
  return inner_.appendToFile(path, text);
}

Result<void> LoggingFS::appendBLsToFile(const Text &path,
                                        std::span<const std::string_view> chunks) {
  logPathCall("appendBLsToFile", path);
  return inner_.appendBLsToFile(path, chunks);
}

Result<void> LoggingFS::writeFileWholeFrom(const Text &path, const ContentWriter &content,
                                           const Text &lockPath,
                                           const std::function<bool(const Text &)> &stale) {
  logPathCall("writeFileWhole", path);
  return inner_.writeFileWholeFrom(path, content, lockPath, stale);
}

std::expected<void, WritingError>
LoggingFS::writeBLToFileAndDo(const Text &path, ByteStream &content, const ChunkStep &step) {
  logPathCall("writeBLToFileAndDo", path);
  return inner_.writeBLToFileAndDo(path, content, step);
}

bool LoggingFS::doesDirectoryExist(const Text &path) {
  logPathCall("doesDirectoryExist", path);
  return inner_.doesDirectoryExist(path);
}

bool LoggingFS::doesFileExist(const Text &path) {
  logPathCall("doesFileExist", path);
  return inner_.doesFileExist(path);
}

std::optional<IsFileOrDirectory> LoggingFS::doesFileOrDirectoryExist(const Text &path) {
  logPathCall("doesFileOrDirectoryExist", path);
  return inner_.doesFileOrDirectoryExist(path);
}

DirectoryOrSize LoggingFS::directoryOrFileSize(const Text &path) {
  // One look beneath, logged as the questions it answers: what it saw (a
  // link that loops, the kind of file) is the walk's as it is ahead.
  logPathCall("doesDirectoryExist", path);
  DirectoryOrSize look = inner_.directoryOrFileSize(path);
  // The size question is logged only for something that is not a directory, so a directory leaves
  // one line and anything else two.
  if (!look.directory)
    logPathCall("fileSize", path);
  return look;
}

Result<int64_t> LoggingFS::fileSize(const Text &path) {
  logPathCall("fileSize", path);
  return inner_.fileSize(path);
}

Text LoggingFS::getCurrentDirectory() {
  logFSCall(logPath_, "getCurrentDirectory", "()");
  return inner_.getCurrentDirectory();
}

Result<std::vector<Text>> LoggingFS::getDirectoryContents(const Text &path) {
  logPathCall("getDirectoryContents", path);
  return inner_.getDirectoryContents(path);
}

// The argument is logged as a pair in parentheses, the flag first and then the path, so it is
// built here and not by logPathCall.
Result<void> LoggingFS::createDirectoryIfMissing(bool createParents, const Text &path) {
  std::string arg = "(";
  showsBool(arg, createParents);
  arg += ',';
  showsText(arg, path);
  arg += ')';
  logFSCall(logPath_, "createDirectoryIfMissing", arg);
  return inner_.createDirectoryIfMissing(createParents, path);
}

Result<FileDigest> LoggingFS::digestFile(const Text &path, size_t headLimit,
                                         const std::optional<FileStamp> &look) {
  logPathCall("actOnLengthAndBLFromFile", path);
  return inner_.digestFile(path, headLimit, look);
}

Result<std::vector<DirectoryEntry>> LoggingFS::getDirectoryEntries(const Text &path) {
  logPathCall("getDirectoryContents", path);
  return inner_.getDirectoryEntries(path);
}

// Logs a step taken ahead under the names its direct call would use, then passes it on. The
// directory flag affects the logging of DirectoryOrSize alone, where it chooses between one line
// and two as in directoryOrFileSize.
void LoggingFS::takeAhead(AheadStep step, const Text &path, bool directory) {
  switch (step) {
  case AheadStep::DirectoryOrSize:
    logPathCall("doesDirectoryExist", path);
    if (!directory)
      logPathCall("fileSize", path);
    break;
  case AheadStep::FileSize:
    logPathCall("fileSize", path);
    break;
  case AheadStep::DirectoryContents:
    logPathCall("getDirectoryContents", path);
    break;
  case AheadStep::Digest:
    logPathCall("actOnLengthAndBLFromFile", path);
    break;
  case AheadStep::StatBelow:
    logPathCall("statBelow", path);
    break;
  case AheadStep::DirectoriesBelow:
    logPathCall("createDirectoriesBelow", path);
    break;
  case AheadStep::CopySource:
    logPathCall("actOnLengthAndBLFromFile", path);
    break;
  case AheadStep::TemporaryBelow:
    logPathCall("writeTemporaryBelow", path);
    break;
  }
  inner_.takeAhead(step, path, directory);
}

// The fork itself is not logged. The task gets a new logging layer around the file system it is
// handed, so its own calls are logged to the same file.
void LoggingFS::forkFS(Task task) {
  // The path is captured by value, so the task does not depend on this layer still existing when
  // it runs.
  inner_.forkFS([logPath = logPath_, task = std::move(task)](FileSystem &innerFs) {
    LoggingFS layer(innerFs, logPath);
    task(layer);
  });
}

// Shares its logged name with appendBLsToFile; what the body does with the locked file adds no
// line here.
Result<void> LoggingFS::withLockedAppend(const Text &path, const LockedFileBody &body) {
  logPathCall("appendBLsToFile", path);
  return inner_.withLockedAppend(path, body);
}

PlaceStatus LoggingFS::statBelow(const PlaceBelow &place) {
  logPathCall("statBelow", place.path());
  return inner_.statBelow(place);
}

Result<void> LoggingFS::createDirectoriesBelow(const PlaceBelow &dir) {
  logPathCall("createDirectoriesBelow", dir.path());
  return inner_.createDirectoriesBelow(dir);
}

std::expected<std::unique_ptr<PendingFile>, WritingError>
LoggingFS::writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                               const std::optional<FileAccess> &copyOf) {
  logPathCall("writeTemporaryBelow", file.path());
  return inner_.writeTemporaryBelow(file, content, step, copyOf);
}

Result<void> LoggingFS::removeTemporariesBelow(const PlaceBelow &dir,
                                               const std::function<bool(const Text &)> &also) {
  logPathCall("removeTemporariesBelow", dir.path());
  return inner_.removeTemporariesBelow(dir, also);
}

// Only the directory to be cleared is logged, under the name of removeTemporariesBelow; the paths
// in above do not appear.
Result<std::optional<Text>> LoggingFS::removeTemporariesUnlessHeld(const std::vector<Text> &above,
                                                                   const PlaceBelow &dir) {
  logPathCall("removeTemporariesBelow", dir.path());
  return inner_.removeTemporariesUnlessHeld(above, dir);
}

// The line is written before the lock is asked for, so it records the attempt and not that the
// lock was obtained.
Result<void> LoggingFS::withLockFile(const PlaceBelow &lockFile, const LockedFileBody &body) {
  logPathCall("withLockFile", lockFile.path());
  return inner_.withLockFile(lockFile, body);
}

Result<void> LoggingFS::withDirectoryLock(const Text &dir, const DirectoryLockBody &body) {
  logPathCall("withDirectoryLock", dir);
  return inner_.withDirectoryLock(dir, body);
}

} // namespace gvm
