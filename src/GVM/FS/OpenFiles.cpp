// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/OpenFiles.hpp"

#include "GVM/FS/IOException.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace gvm {

namespace {

// Readers count up; a writer is -1. In shards by inode, so that the
// threads reading files side by side seldom wait for each other. Never
// destroyed, so background tasks still running during the process's exit
// find it intact.
struct LockTable {
  std::mutex mutex;
  // Keyed by device and inode, so two names of one file share an entry. The table lives in this
  // process's memory and says nothing to other processes.
  std::map<std::pair<dev_t, ino_t>, int64_t> holders;
};

constexpr size_t kLockShards = 64;

// The shard depends on nothing but device and inode, so every lock and unlock of one file meets
// the same mutex. Inode 130 on device 1 gives 130 ^ 31 = 157, hence shard 29.
LockTable &lockTable(const struct stat &st) {
  static auto *tables = new LockTable[kLockShards];
  return tables[(static_cast<size_t>(st.st_ino) ^ static_cast<size_t>(st.st_dev) * 31) %
                kLockShards];
}

// Never waits for a holder: a conflict returns false at once. Two readers bring the count to 2 and
// a writer is then refused; a writer sets -1 and refuses readers and writers alike.
bool tryLock(const struct stat &st, bool writer) {
  auto &t = lockTable(st);
  std::lock_guard g(t.mutex);
  // A fresh entry starts at 0 and is then always granted, so a refusal leaves no empty entry
  // behind.
  auto [it, fresh] = t.holders.try_emplace({st.st_dev, st.st_ino}, 0);
  if (writer) {
    if (!fresh && it->second != 0)
      return false;
    it->second = -1;
    return true;
  }
  if (it->second < 0)
    return false;
  ++it->second;
  return true;
}

// Must get the same device and inode that tryLock got. The entry goes with its last holder, so the
// map lists just the files held now.
void unlock(const struct stat &st, bool writer) {
  auto &t = lockTable(st);
  std::lock_guard g(t.mutex);
  auto it = t.holders.find({st.st_dev, st.st_ino});
  if (it == t.holders.end())
    return;
  if (writer || --it->second <= 0)
    t.holders.erase(it);
}

} // namespace

// The source is left with no descriptor and no lock, so its destructor does nothing and each is
// given up once.
OsFile::OsFile(OsFile &&o) noexcept
    : fd_(std::exchange(o.fd_, -1)), st_(o.st_), lock_(std::exchange(o.lock_, Lock::None)) {}

OsFile &OsFile::operator=(OsFile &&o) noexcept {
  if (this != &o) {
    // Has to run before st_ is overwritten, because release() finds the table entry through the
    // old st_. The descriptor is still open here, which keeps the inode number from passing to
    // another file while the entry exists.
    release();
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    st_ = o.st_;
    lock_ = std::exchange(o.lock_, Lock::None);
  }
  return *this;
}

// A failing close goes unnoticed here; a caller that must know of it calls close(path) first.
OsFile::~OsFile() {
  release();
  if (fd_ >= 0)
    ::close(fd_);
}

// Setting lock_ to None makes a second call harmless, so close() and the destructor can both call
// it.
void OsFile::release() {
  if (lock_ != Lock::None)
    unlock(st_, lock_ == Lock::Writer);
  lock_ = Lock::None;
}

void OsFile::close(const Text &path) {
  if (fd_ < 0)
    return;
  release();
  // fd_ is cleared before the system call, so the destructor does not close the number again when
  // this throws.
  int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close() whatever it answers; EINTR is no failure.
  if (::close(fd) != 0 && errno != EINTR)
    throwErrno(path, "hClose", errno);
}

// The common way in for the flag-based openers below. Whatever throws after the descriptor is
// stored, the destructor of `f` closes it.
OsFile OsFile::open(const Text &path, const std::string &step, int flags, int mode, Lock lock,
                    bool privateLog) {
  OsFile f;
  std::string raw = osPath(path, step);
  do {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    f.fd_ = ::open(raw.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  } while (f.fd_ < 0 && errno == EINTR);
  if (f.fd_ < 0)
    throwErrno(path, step, errno);
  if (::fstat(f.fd_, &f.st_) != 0)
    throwErrno(path, step, errno);
  if (S_ISDIR(f.st_.st_mode))
    throw IOException(path, step, IOErrorKind::InappropriateType, "is a directory");
  // The checks use the status of the open descriptor, not of the path, so they concern the very
  // file that the lines will go to.
  if (privateLog) {
    if (!S_ISREG(f.st_.st_mode))
      throw IOException(path, step, IOErrorKind::InappropriateType, "not a regular file");
    if (f.st_.st_uid != ::geteuid())
      throw IOException(path, step, IOErrorKind::PermissionDenied, "not owned by the user");
    // Another name of the same file would be another of the user's files,
    // which the lines would be appended to.
    if (f.st_.st_nlink != 1)
      throw IOException(path, step, IOErrorKind::PermissionDenied, "the file has other links");
    // A log left readable by others becomes private too.
    if (::fchmod(f.fd_, 0600) != 0)
      throwErrno(path, step, errno);
  }
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  // Regular files opened for reading keep O_NONBLOCK, which does not affect them, and save two
  // system calls. For a pipe or terminal it must go, or a read without data would fail with
  // EAGAIN, which readSome throws.
  if (!(reading && S_ISREG(f.st_.st_mode))) {
    int fl = ::fcntl(f.fd_, F_GETFL);
    if (fl < 0 || ::fcntl(f.fd_, F_SETFL, fl & ~O_NONBLOCK) != 0)
      throwErrno(path, step, errno);
  }
  // lock_ is set only after tryLock succeeds; set earlier, a refusal would make the destructor
  // remove the entry of the real holder. Devices and pipes take no lock.
  if (S_ISREG(f.st_.st_mode) && lock != Lock::None) {
    if (!tryLock(f.st_, lock == Lock::Writer))
      throwFileLocked(path, step);
    f.lock_ = lock;
  }
  return f;
}

OsFile OsFile::openForReading(const Text &path, const std::string &step) {
  return open(path, step, O_RDONLY, 0, Lock::Reader, false);
}

// Saves the fstat by taking the status the caller already has. The file type and the lock key are
// therefore those of `seen` until checkRegular replaces them with the open file's own.
OsFile OsFile::openLooked(const Text &path, const std::string &step, const struct stat &seen) {
  OsFile f;
  std::string raw = osPath(path, step);
  do {
    f.fd_ = ::open(raw.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (f.fd_ < 0 && errno == EINTR);
  if (f.fd_ < 0)
    throwErrno(path, step, errno);
  f.st_ = seen;
  if (S_ISREG(f.st_.st_mode)) {
    if (!tryLock(f.st_, false))
      throwFileLocked(path, step);
    f.lock_ = Lock::Reader;
  }
  return f;
}

OsFile OsFile::openForReadingIn(const Text &dir, const Text &name, const Text &path,
                                const std::string &step, struct stat &dirStatus) {
  osPath(path, step); // a NUL anywhere names nothing
  // Keeps the lookup to one step inside `dir`: "..", "a/b" and an empty name are refused before
  // anything is opened.
  if (name.empty() || name == "." || name == ".." || name.find('/') != Text::npos)
    throw IOException(path, step, IOErrorKind::InvalidArgument, "not a name inside a directory");
  const std::string rawDir = toOsBytes(dir.empty() ? Text(".") : dir);
  const std::string rawName = toOsBytes(name);
  int d;
  do {
    // O_PATH asks for no read permission on the directory itself. The file is opened through this
    // descriptor, so dirStatus describes the directory it was really found in, even if the path is
    // renamed meanwhile.
    d = ::open(rawDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (d < 0 && errno == EINTR);
  if (d < 0)
    throwErrno(path, step, errno);
  // Declared after the check of `d`, so it never closes -1, and it covers each later return and
  // throw.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{d};
  if (::fstat(d, &dirStatus) != 0)
    throwErrno(path, step, errno);
  OsFile f;
  do {
    // O_NOFOLLOW concerns just the last component, here the name; links within `dir` are followed.
    // A link in its place fails with ELOOP, reported below as a wrong type.
    f.fd_ = ::openat(d, rawName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (f.fd_ < 0 && errno == EINTR);
  if (f.fd_ < 0) {
    if (errno == ELOOP)
      throw IOException(path, step, IOErrorKind::InappropriateType, "is a symbolic link");
    throwErrno(path, step, errno);
  }
  if (::fstat(f.fd_, &f.st_) != 0)
    throwErrno(path, step, errno);
  if (S_ISDIR(f.st_.st_mode))
    throw IOException(path, step, IOErrorKind::InappropriateType, "is a directory");
  if (S_ISREG(f.st_.st_mode)) {
    if (!tryLock(f.st_, false))
      throwFileLocked(path, step);
    f.lock_ = Lock::Reader;
  }
  return f;
}

void OsFile::checkRegular(const Text &path, const std::string &step,
                          const std::string &notRegularStep) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throwErrno(path, step, errno);
  if (S_ISDIR(st.st_mode))
    throw IOException(path, step, IOErrorKind::InappropriateType, "is a directory");
  if (!S_ISREG(st.st_mode))
    throw IOException(path, notRegularStep, IOErrorKind::InappropriateType, "not a regular file");
  // The lock moves to the open file's own device and inode.
  const Lock held = lock_;
  // The old lock goes first: if the device and inode are unchanged, a writer would otherwise be
  // refused by its own entry. If the new lock is refused, the object holds none and the destructor
  // has nothing to unlock.
  release();
  st_ = st;
  if (held != Lock::None) {
    if (!tryLock(st_, held == Lock::Writer))
      throwFileLocked(path, step);
    lock_ = held;
  }
}

// O_APPEND puts each write at the current end of the file. The mode 0666 applies just to a new
// file and is narrowed by the umask.
OsFile OsFile::openForAppending(const Text &path, const std::string &step) {
  return open(path, step, O_WRONLY | O_APPEND | O_CREAT, 0666, Lock::Writer, false);
}

OsFile OsFile::openForReadingAndAppending(const Text &path, const std::string &step) {
  return open(path, step, O_RDWR | O_APPEND | O_CREAT, 0666, Lock::Writer, false);
}

OsFile OsFile::openForWriting(const Text &path, const std::string &step) {
  // O_TRUNC would empty a file that the lock then refuses: truncate afterwards.
  // An empty file (a new one) is left alone: on ext4 a truncation to zero
  // makes the close flush the file's data, which costs a copy of many small
  // files dearly.
  OsFile f = open(path, step, O_WRONLY | O_CREAT, 0666, Lock::Writer, false);
  if (f.isRegular() && f.st_.st_size != 0 && ::ftruncate(f.fd_, 0) != 0)
    throwErrno(path, step, errno);
  return f;
}

// A symbolic link as the last component makes the open fail. The mode 0600 covers a new file;
// open() sets it on an existing one.
OsFile OsFile::openPrivateLog(const Text &path, const std::string &step) {
  return open(path, step, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600, Lock::Writer, true);
}

std::string osPath(const Text &path, const std::string &step) {
  std::string raw = toOsBytes(path);
  // c_str() would end at the NUL, so "a\0b" would silently name "a"; it is reported as a file that
  // does not exist.
  if (raw.find('\0') != std::string::npos)
    throwErrno(path, step, ENOENT);
  return raw;
}

// One write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
// other 6. On an exception, the bytes already written stay in the file.
void writeAll(int fd, std::string_view bytes, const Text &path, const std::string &step) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throwErrno(path, step, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// May return fewer than `max` bytes; with a nonzero `max`, 0 means the end of the file.
size_t readSome(int fd, char *buf, size_t max, const Text &path, const std::string &step) {
  for (;;) {
    ssize_t n = ::read(fd, buf, max);
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      throwErrno(path, step, errno);
  }
}

// pread leaves the descriptor's own position alone, so reads at different offsets can share one
// descriptor. It needs a file that can seek.
size_t readSomeAt(int fd, char *buf, size_t max, int64_t offset, const Text &path,
                  const std::string &step) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, max, static_cast<off_t>(offset));
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      throwErrno(path, step, errno);
  }
}

} // namespace gvm
