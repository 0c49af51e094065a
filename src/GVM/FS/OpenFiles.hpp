// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files opened by the real file system, and the per-process open-file rule:
// a regular file (by device and inode) may be open for reading any number of
// times at once, or open once for writing or appending, never both. A
// refused opening fails with "resource busy (file is locked)" and leaves the
// file untouched; this is what stops a copy onto its own source. Directories,
// pipes and devices take no lock. Safe to use from several threads.
//
// Openings never wait on a named pipe: they are made non-blocking and the
// flag is cleared once the descriptor is open, unless it is a regular file
// opened for reading, whose reads the flag does not change.

#include "GVM/FS/FileSystem.hpp"
#include "GVM/Text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace gvm {

// An open descriptor with its lock; closing releases the lock.
class OsFile {
public:
  OsFile() = default;
  OsFile(OsFile &&o) noexcept;
  OsFile &operator=(OsFile &&o) noexcept;
  OsFile(const OsFile &) = delete;
  OsFile &operator=(const OsFile &) = delete;
  // Closes quietly (errors ignored); use close() where the outcome matters.
  ~OsFile();

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  const struct stat &status() const { return st_; }
  bool isRegular() const { return S_ISREG(st_.st_mode); }

  // Closes and releases the lock; on a failing close throws IOException
  // (path, step "hClose").
  void close(const Text &path);

  // Reading (raw bytes): a directory fails at the opening with
  // "inappropriate type (is a directory)".
  static OsFile openForReading(const Text &path, const std::string &step);
  // Reading a file that a look (stat) just found to be the regular file
  // `seen`: opened without looking again (no fstat) and left non-blocking,
  // so that whatever took its place meanwhile (a pipe) cannot make it wait;
  // status() holds what the look saw. The reader checks the open file
  // (checkRegular) where its reads do not bear the look out.
  static OsFile openLooked(const Text &path, const std::string &step, const struct stat &seen);
  // The open file's own status (fstat) into status(); a directory or
  // anything but a regular file fails as openForReading and a read of it
  // would: "is a directory" (step), "not a regular file" (notRegularStep).
  void checkRegular(const Text &path, const std::string &step, const std::string &notRegularStep);
  // Reading `name` in the directory `dir`, which is opened first (links on
  // its way followed, as a path's are); `dirStatus` gets that directory's
  // own status. The name is never followed when it is a symbolic link
  // ("inappropriate type (is a symbolic link)"), and the file is left
  // non-blocking: a pipe there cannot make it wait (its reader takes only a
  // regular file). Failures name `path`, the two joined.
  static OsFile openForReadingIn(const Text &dir, const Text &name, const Text &path,
                                 const std::string &step, struct stat &dirStatus);
  // Appending, created with mode 0666 less the umask when missing.
  static OsFile openForAppending(const Text &path, const std::string &step);
  // Reading and appending, created like openForAppending.
  static OsFile openForReadingAndAppending(const Text &path, const std::string &step);
  // Writing: created when missing, truncated only after the lock is taken.
  static OsFile openForWriting(const Text &path, const std::string &step);
  // Appending to a private file: never through a symbolic link, created with
  // mode 0600, and refused unless it is a regular file owned by this user
  // with one link (no other name); an existing file's mode is set to 0600.
  static OsFile openPrivateLog(const Text &path, const std::string &step);

private:
  enum class Lock { None, Reader, Writer };
  static OsFile open(const Text &path, const std::string &step, int flags, int mode, Lock lock,
                     bool privateLog);
  void release();

  int fd_ = -1;
  struct stat st_ {};
  Lock lock_ = Lock::None;
};

// The raw name of a path for a system call. A NUL would cut the name short
// and name another file: such a path names nothing, and fails as a path
// that does not exist does (ENOENT), as the existence queries answer.
std::string osPath(const Text &path, const std::string &step);

// The status through symbolic links; nothing when it cannot be read.
std::optional<struct stat> statOf(const Text &path);
// The stamp of a status: device, inode, size and modification time.
FileStamp stampOf(const struct stat &st);

// Writes every byte (retrying short writes); throws IOException (path, step).
void writeAll(int fd, std::string_view bytes, const Text &path, const std::string &step);

// Reads up to `max` bytes into buf, retrying on EINTR; throws IOException.
size_t readSome(int fd, char *buf, size_t max, const Text &path, const std::string &step);
// The same from `offset`, leaving the descriptor's position as it is.
size_t readSomeAt(int fd, char *buf, size_t max, int64_t offset, const Text &path,
                  const std::string &step);

} // namespace gvm
