// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: the locked append, fsync and rename.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/FS/RealFSDetail.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// Flushes the directory's names to the disk.
void syncDirectory(const Text &dir) {
  std::string raw = osPath(dir, "fsync");
  int fd = ::open(raw.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throwErrno(dir, "fsync", errno);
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
      syncDirectory(directoryOf(path_));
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

} // namespace gvm
