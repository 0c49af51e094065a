// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: the locked append, fsync and rename, and the whole
// writes of files derived from a locked one.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/FS/RealFSDetail.hpp"

#include "GVM/Utils/Random.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace gvm {

namespace {

void syncDescriptor(int fd, const Text &path) {
  if (::fsync(fd) != 0)
    throwErrno(path, "fsync", errno);
}

// The directory part of a path ("." when it has none).
Text directoryOf(const Text &path) {
  size_t slash = path.find_last_of('/');
  if (slash == Text::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// Flushes the directory's names to the disk. A directory that may be
// written but not read cannot be opened for that: then the whole file
// system that holds the file open at `file` (one of the directory's) is
// flushed, its names with the rest.
void syncDirectory(const Text &dir, int file = -1) {
  std::string raw = osPath(dir, "fsync");
  int fd = ::open(raw.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == EACCES && file >= 0) {
      if (::syncfs(file) == 0)
        return;
      err = errno;
    }
    throwErrno(dir, "fsync", err);
  }
  int rc = ::fsync(fd), err = errno;
  ::close(fd);
  if (rc != 0)
    throwErrno(dir, "fsync", err);
}

class RealLockedFile : public LockedFile {
public:
  RealLockedFile(int fd, const Text &path) : fd_(fd), path_(path), new_(size() == 0) {}

  int64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
      throwErrno(path_, "hFileSize", errno);
    return st.st_size;
  }

  Bytes readAt(int64_t offset, int64_t length) override {
    Bytes out;
    if (length <= 0)
      return out;
    out.resize(static_cast<size_t>(length));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + got, out.size() - got,
                          static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (n < 0) {
        if (errno == EINTR)
          continue;
        throwErrno(path_, "hGetBuf", errno);
      }
      if (n == 0)
        break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }

  void truncate(int64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
      if (errno != EINTR)
        throwErrno(path_, "hSetFileSize", errno);
  }

  void append(std::span<const std::string_view> chunks) override {
    for (auto chunk : chunks)
      writeAll(fd_, chunk, path_, "hPutBuf");
  }

  void sync() override {
    syncDescriptor(fd_, path_);
    // A new file's name is not on the disk until its directory is.
    if (new_)
      syncDirectory(directoryOf(path_), fd_);
  }

private:
  int fd_;
  const Text &path_;
  bool new_; // empty when locked
};

void lockExclusively(int fd, const Text &path) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      throwErrno(path, "flock", errno);
}

} // namespace

void lockAndRun(int fd, const Text &path, const FileSystem::LockedFileBody &body) {
  lockExclusively(fd, path);
  RealLockedFile locked(fd, path);
  body(locked);
}

Result<void> RealFS::withLockedAppend(const Text &path, const LockedFileBody &body) {
  return ioExceptionToLeft([&] {
    OsFile file = OsFile::openForReadingAndAppending(path, "openFile");
    if (!file.isRegular())
      throw IOException(path, "flock", IOErrorKind::InappropriateType, "not a regular file");
    lockAndRun(file.fd(), path, body);
    file.close(path);
  });
}

Result<void> RealFS::withDirectoryLock(const Text &dir, const DirectoryLockBody &body) {
  int fd = -1;
  Result<void> opened = ioExceptionToLeft([&] {
    std::string raw = osPath(dir, "openDirStream");
    fd = ::open(raw.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      throwErrno(dir, "openDirStream", errno);
  });
  if (!opened)
    return opened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Result<void> locked = ioExceptionToLeft([&] { lockExclusively(fd, dir); });
  HeldSpan span(*held_);
  body(locked);
  return {};
}

Result<void> RealFS::syncFile(const Text &path) {
  return ioExceptionToLeft([&] {
    OsFile file = OsFile::openForReading(path, "openFile");
    syncDescriptor(file.fd(), path);
    file.close(path);
  });
}

namespace {

void renameOrThrow(const Text &from, const Text &to) {
  std::string rawFrom = osPath(from, "rename"), rawTo = osPath(to, "rename");
  if (::rename(rawFrom.c_str(), rawTo.c_str()) != 0)
    throwErrno(from, "rename", errno);
}

} // namespace

Result<void> RealFS::renameFileUnsynced(const Text &from, const Text &to) {
  return ioExceptionToLeft([&] { renameOrThrow(from, to); });
}

Result<void> RealFS::syncFileSystem(const Text &path) {
  return ioExceptionToLeft([&] {
    std::string raw = osPath(path, "syncfs");
    int fd = ::open(raw.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throwErrno(path, "syncfs", errno);
    int rc = ::syncfs(fd), err = errno;
    ::close(fd);
    if (rc != 0)
      throwErrno(path, "syncfs", err);
  });
}

Result<void> RealFS::renameFile(const Text &from, const Text &to) {
  return ioExceptionToLeft([&] {
    renameOrThrow(from, to);
    // The new name reaches the disk with its directory.
    syncDirectory(directoryOf(to));
  });
}

namespace {

// A descriptor closed (quietly) with its owner.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() {
    if (fd >= 0)
      ::close(fd);
  }
};

} // namespace

Result<void> RealFS::renameFileNoReplace(const Text &from, const Text &to) {
  return ioExceptionToLeft([&] {
    std::string rawFrom = osPath(from, "rename"), rawTo = osPath(to, "rename");
    // Open for the flush of its new name where its directory cannot be read.
    ClosedAtEnd file{::open(rawFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY)};
    if (::renameat2(AT_FDCWD, rawFrom.c_str(), AT_FDCWD, rawTo.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      if (err != EINVAL)
        throwErrno(to, "rename", err);
      // A file system without the no-replace rename (NFS, CIFS, many FUSE
      // ones): a hard link fails at once when the name is taken, even by
      // another program naming it at the same moment; the old name goes
      // after.
      if (::linkat(AT_FDCWD, rawFrom.c_str(), AT_FDCWD, rawTo.c_str(), 0) == 0) {
        (void)::unlinkat(AT_FDCWD, rawFrom.c_str(), 0);
      } else {
        err = errno;
        if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS)
          throwErrno(to, "rename", err);
        // Nor hard links: only a look first is left.
        struct stat st {};
        if (::fstatat(AT_FDCWD, rawTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          throwErrno(to, "rename", EEXIST);
        if (::renameat(AT_FDCWD, rawFrom.c_str(), AT_FDCWD, rawTo.c_str()) != 0)
          throwErrno(to, "rename", errno);
      }
    }
    // The new name reaches the disk with its directory.
    syncDirectory(directoryOf(to), file.fd);
  });
}

namespace {

// Removes the regular files of the directory that `stale` takes. A listing
// that fails removes nothing: the write that follows reports the directory.
void removeStale(const Text &dir, const std::function<bool(const Text &)> &stale) {
  std::string raw = osPath(dir, "getDirectoryContents");
  DIR *d = ::opendir(raw.c_str());
  if (!d)
    return;
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(d))
    if (stale(fromOsBytes(e->d_name)))
      names.emplace_back(e->d_name);
  for (const std::string &name : names) {
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      (void)::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

// Gives the unnamed file open at `fd` the name `raw`; false (errno set) when
// that fails. Through /proc any user may link an unnamed file; AT_EMPTY_PATH
// needs a privilege on older kernels, so it is the second way. Without
// `allowed`, both ways are refused as where neither is there.
bool linkUnnamed(int fd, const std::string &raw, bool allowed) {
  if (!allowed) {
    errno = ENOENT;
    return false;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, raw.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno != ENOENT)
    return false;
  return ::linkat(fd, "", AT_FDCWD, raw.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether a failed linkUnnamed says the file cannot be linked here at all
// (no /proc, and AT_EMPTY_PATH refused), rather than this name failing.
bool linkRefused(int err) { return err == ENOENT || err == EPERM; }

// Copies the whole file open at `from` (read from its start) to `to`.
void copyWhole(int from, int to, const Text &path) {
  struct stat st {};
  if (::fstat(from, &st) != 0)
    throwErrno(path, "hGetBuf", errno);
  off_t in = 0;
  while (in < st.st_size) {
    ssize_t n = ::copy_file_range(from, &in, to, nullptr, static_cast<size_t>(st.st_size - in), 0);
    if (n > 0)
      continue;
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
      throwErrno(path, "hPutBuf", n == 0 ? EIO : errno);
    // No copy in the kernel between these files: through a buffer.
    std::string buffer(kReadChunk, '\0');
    while (in < st.st_size) {
      ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        throwErrno(path, "hGetBuf", got == 0 ? EIO : errno);
      writeAll(to, std::string_view(buffer.data(), static_cast<size_t>(got)), path, "hPutBuf");
      in += got;
    }
  }
}

// Renames `rawTemp` onto the path, removing the temporary when that fails.
void renameTemporary(const std::string &rawTemp, const std::string &raw, const Text &path) {
  if (::rename(rawTemp.c_str(), raw.c_str()) == 0)
    return;
  int err = errno;
  ::unlink(rawTemp.c_str());
  throwErrno(path, "rename", err);
}

} // namespace

Result<void> RealFS::writeFileWholeFrom(const Text &path, const ContentWriter &content,
                                        const Text &lockPath,
                                        const std::function<bool(const Text &)> &stale) {
  // The content's own failure (or the one a write answered it), given back
  // once the temporary is gone.
  std::optional<Failure> stopped;
  auto writeContent = [&](int fd) {
    Result<void> r = content([&](std::string_view piece) -> Result<void> {
      return ioExceptionToLeft([&] { writeAll(fd, piece, path, "hPutBuf"); });
    });
    if (!r)
      stopped = std::move(r.error());
    return !stopped;
  };
  Result<void> done = ioExceptionToLeft([&] {
    std::string rawLock = osPath(lockPath, "openFile");
    ClosedAtEnd lock{::open(rawLock.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (lock.fd < 0)
      throwErrno(lockPath, "openFile", errno);
    const Text dir = directoryOf(path);
    const std::string raw = osPath(path, "openFile");
    const std::string rawDir = osPath(dir, "openFile");
    auto temporary = [&] { return osPath(path + ".tmp-" + newRandomUUID(), "openFile"); };
    auto unlock = [&] { ::flock(lock.fd, LOCK_UN); };

    lockExclusively(lock.fd, lockPath);
    removeStale(dir, stale);
    unlock();

    // A new named temporary, opened for writing (under the lock).
    auto openNamed = [&](std::string &rawTemp) {
      for (;;) {
        rawTemp = temporary();
        int fd =
            ::open(rawTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0)
          return fd;
        if (errno != EEXIST)
          throwErrno(path, "openFile", errno);
      }
    };
    // Readable too: where it cannot be linked, its bytes are copied.
    ClosedAtEnd file{::open(rawDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)};
    if (file.fd >= 0) {
      if (!writeContent(file.fd))
        return; // the unnamed file goes with its descriptor
      syncDescriptor(file.fd, path);
      lockExclusively(lock.fd, lockPath);
      const bool linkable = config_.linkUnnamedFiles;
      if (!linkUnnamed(file.fd, raw, linkable)) {
        std::string rawTemp;
        if (errno == EEXIST) {
          // A file is there (a damaged cache written over): a name of its
          // own first, then the one step that replaces it.
          rawTemp = temporary();
          if (!linkUnnamed(file.fd, rawTemp, linkable))
            throwErrno(path, "rename", errno);
        } else if (linkRefused(errno)) {
          // Unnamed files that cannot be linked here: the bytes written go
          // to a named temporary, flushed, renamed onto the path.
          ClosedAtEnd named{openNamed(rawTemp)};
          try {
            copyWhole(file.fd, named.fd, path);
            syncDescriptor(named.fd, path);
            if (::close(std::exchange(named.fd, -1)) != 0 && errno != EINTR)
              throwErrno(path, "hClose", errno);
          } catch (...) {
            ::unlink(rawTemp.c_str());
            throw;
          }
        } else {
          throwErrno(path, "rename", errno);
        }
        renameTemporary(rawTemp, raw, path);
      }
      unlock();
    } else {
      int err = errno;
      // Only "no unnamed files here" leads to a named one.
      if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
        throwErrno(path, "openFile", err);
      lockExclusively(lock.fd, lockPath);
      std::string rawTemp;
      file.fd = openNamed(rawTemp);
      try {
        if (!writeContent(file.fd)) {
          ::unlink(rawTemp.c_str());
          return;
        }
        syncDescriptor(file.fd, path);
      } catch (...) {
        ::unlink(rawTemp.c_str());
        throw;
      }
      renameTemporary(rawTemp, raw, path);
      unlock();
    }
    int closed = ::close(std::exchange(file.fd, -1));
    if (closed != 0 && errno != EINTR)
      throwErrno(path, "hClose", errno);
    // The new name reaches the disk with its directory.
    syncDirectory(dir);
  });
  if (stopped)
    return fail(std::move(*stopped));
  return done;
}

} // namespace gvm
