// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: places below a destination. The root is opened as
// it is named; every name below it is entered with openat(O_NOFOLLOW |
// O_DIRECTORY) from the directory before it, so no symbolic link on the way
// is ever followed, and every file is made, linked, renamed or removed
// relative to the directory so reached.
//
// Temporaries: an unnamed file (O_TMPFILE) in the place's directory, given
// its name by linkat, so a process killed before that leaves nothing. Where
// the file system has no unnamed files, or this process already holds many
// temporaries open (a batch of copies keeps each open until it is named),
// the temporary is a file ".gvm-tmp-<32 hexadecimal digits>" at the top of
// the mount that holds the place (namedTemporaryDepth: the root where no
// mount point lies on the way), renamed onto the place without replacing
// anything (or hard-linked to it, then unlinked, where the file system has
// no such rename); removeTemporariesBelow removes those that stopped runs
// left. A
// temporary's write-back failure is told for sure only to the descriptor
// that wrote it (a closed file's state may go with its inode), so each is
// asked through its own: one that cannot stay open has its data written
// out and checked before it is closed.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/FS/RealFSDetail.hpp"
#include "GVM/Utils/Descriptors.hpp"
#include "GVM/Utils/Random.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <span>
#include <stdio.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace gvm {

namespace {

constexpr std::string_view kTemporaryPrefix = ".gvm-tmp-";
constexpr std::string_view kIsLink = "is a symbolic link";

// An open descriptor, closed (quietly) with its owner.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

int openAt(int dir, const std::string &name, int flags, mode_t mode = 0) {
  int fd;
  do
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool isNameBelow(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string rawName(const Text &name, const Text &shown, const std::string &step) {
  std::string raw = osPath(name, step);
  if (!isNameBelow(raw))
    throw IOException(shown, step, IOErrorKind::InvalidArgument, "not a name inside a directory");
  return raw;
}

Fd openRoot(const Text &root, const std::string &step) {
  int fd = openAt(AT_FDCWD, osPath(root.empty() ? Text(".") : root, step), O_PATH | O_DIRECTORY);
  if (fd < 0)
    throwErrno(root, step, errno);
  return Fd(fd);
}

// A directory reached below a destination: a descriptor of its own, or one
// that the held directories keep.
class Dir {
public:
  Dir() = default;
  explicit Dir(Fd own) : own_(std::move(own)) {}
  explicit Dir(std::shared_ptr<const HeldDirectory> held) : held_(std::move(held)) {}
  int get() const { return held_ ? held_->fd : own_.get(); }

private:
  Fd own_;
  std::shared_ptr<const HeldDirectory> held_;
};

// Why `raw` in `dir` could not be entered as a directory (openat said err).
[[noreturn]] void throwNotEntered(int dir, const std::string &raw, const Text &shown,
                                  const std::string &step, int err) {
  struct stat st {};
  if ((err == ENOTDIR || err == ELOOP) &&
      ::fstatat(dir, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode))
      throw IOException(shown, step, IOErrorKind::InappropriateType, std::string(kIsLink));
    if (!S_ISDIR(st.st_mode))
      throw IOException(shown, step, IOErrorKind::InappropriateType, "not a directory");
  }
  throwErrno(shown, step, err);
}

// The key of the directory reached by the root and each name before `end`
// in `names`: the root, a NUL (no path holds one), then every name and a
// "/" after it (no name holds one).
std::string heldKey(const PlaceBelow &place, size_t end) {
  std::string key = place.root;
  key += '\0';
  for (size_t i = 0; i < end; ++i) {
    key += place.names[i];
    key += '/';
  }
  return key;
}

// Keeps a directory just entered (the run made it or entered it without
// following a link), handing back the held form.
Dir keepHeld(HeldDirectories *held, const std::string &key, Fd fd) {
  if (!held)
    return Dir(std::move(fd));
  auto dir = std::make_shared<const HeldDirectory>(fd.release());
  held->keep(key, dir);
  return Dir(std::move(dir));
}

// The directory reached by the root and the first `count` names (an O_PATH
// descriptor); `shown` becomes its path. With `create`, a missing name is
// made a directory first. Within a lock's span, the deepest directory on the
// way that is held is the start, and every directory entered is kept.
Dir enterBelow(HeldDirectories *held, const PlaceBelow &place, size_t count,
               const std::string &step, bool create, Text &shown) {
  Dir dir;
  size_t start = 0;
  std::string key = heldKey(place, count);
  bool found = false;
  if (held) {
    // The key of each shorter way is a prefix of the longest one.
    size_t end = key.size();
    for (size_t i = count;; --i) {
      if (auto hit = held->find(std::string_view(key).substr(0, end))) {
        dir = Dir(std::move(hit));
        start = i;
        found = true;
        break;
      }
      if (i == 0)
        break;
      end -= place.names[i - 1].size() + 1;
    }
  }
  shown = place.root;
  for (size_t i = 0; i < start; ++i)
    shown = joinDirName(shown, place.names[i]);
  size_t keyEnd = place.root.size() + 1;
  for (size_t i = 0; i < start; ++i)
    keyEnd += place.names[i].size() + 1;
  if (!found)
    dir = keepHeld(held, key.substr(0, keyEnd), openRoot(place.root, step));
  for (size_t i = start; i < count; ++i) {
    shown = joinDirName(shown, place.names[i]);
    std::string raw = rawName(place.names[i], shown, step);
    keyEnd += place.names[i].size() + 1;
    // Made meanwhile by another run, or removed again: a few tries.
    for (int attempt = 0;; ++attempt) {
      int fd = openAt(dir.get(), raw, O_PATH | O_DIRECTORY | O_NOFOLLOW);
      if (fd >= 0) {
        dir = keepHeld(held, key.substr(0, keyEnd), Fd(fd));
        break;
      }
      int err = errno;
      if (err == ENOENT && create && attempt < 3) {
        if (::mkdirat(dir.get(), raw.c_str(), 0777) == 0 || errno == EEXIST)
          continue;
        throwErrno(shown, step, errno);
      }
      throwNotEntered(dir.get(), raw, shown, step, err);
    }
  }
  return dir;
}

Dir enterParent(HeldDirectories *held, const PlaceBelow &place, const std::string &step,
                Text &shown) {
  if (place.names.empty())
    throw IOException(place.root, step, IOErrorKind::InvalidArgument, "no name below the root");
  return enterBelow(held, place, place.names.size() - 1, step, false, shown);
}

// A descriptor of the directory that can be read and flushed (an O_PATH one
// can do neither).
Fd openReadable(int dir, const Text &shown, const std::string &step) {
  int fd = openAt(dir, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    throwErrno(shown, step, errno);
  return Fd(fd);
}

PlaceStatus::Kind kindOf(mode_t mode) {
  if (S_ISREG(mode))
    return PlaceStatus::Kind::RegularFile;
  if (S_ISDIR(mode))
    return PlaceStatus::Kind::Directory;
  if (S_ISLNK(mode))
    return PlaceStatus::Kind::SymbolicLink;
  return PlaceStatus::Kind::Other;
}

// The temporaries this process holds open: at most its share of the
// descriptors (GVM/Utils/Descriptors), so a batch of copies never starves
// the rest. A place is taken before the file is opened, so that workers
// opening theirs at the same moment never pass the share together.
std::atomic<size_t> temporariesHeld{0};

bool takeTemporaryPlace() {
  if (temporariesHeld.fetch_add(1) < unnamedTemporaryShare())
    return true;
  --temporariesHeld;
  return false;
}

class RealPendingFile final : public PendingFile {
public:
  // `temporary`: the name in the directory that the first `depth` of the
  // place's names reach, or empty for an unnamed file. `placed`: the file
  // holds a place among the temporaries held (always, an unnamed one),
  // given back when it closes.
  RealPendingFile(std::shared_ptr<HeldDirectories> held, Fd file, PlaceBelow place,
                  Text temporary, bool placed, size_t depth = 0)
      : held_(std::move(held)), file_(std::move(file)), place_(std::move(place)),
        temporary_(std::move(temporary)), depth_(depth), placed_(placed) {
    // Asked of the descriptor while it is open (a named one may be closed
    // once written): the very file's device, whatever its path may reach
    // later.
    struct stat st {};
    if (::fstat(file_.get(), &st) == 0)
      device_ = static_cast<uint64_t>(st.st_dev);
  }
  ~RealPendingFile() override {
    if (!done_)
      (void)drop();
  }

  void write(std::string_view chunk, const Text &path) {
    writeAll(file_.get(), chunk, path, "hPutBuf");
  }

  // Once written: a named temporary that holds no place has its data
  // written out now and is closed, so that its own descriptor tells how
  // that went (its close checked too, as a network file system reports
  // write failures there).
  void written() {
    if (placed_)
      return;
    writeOut();
    closeChecked();
    writtenOut_ = true;
  }

  Result<void> sync() override {
    return ioExceptionToLeft([&] {
      if (!writtenOut_) {
        if (::fsync(file_.get()) != 0)
          throwErrno(place_.path(), "fsync", errno);
        return;
      }
      // Its data is written and was checked through the descriptor that
      // wrote it: what is left is the file's own flush.
      Dir dir = temporaryDir("fsync");
      Fd f(openAt(dir.get(), osPath(temporary_, "fsync"), O_RDONLY | O_NOFOLLOW));
      if (f.get() < 0 || ::fsync(f.get()) != 0)
        throwErrno(temporaryPath(), "fsync", errno);
    });
  }

  Result<void> checkWritten() override {
    return ioExceptionToLeft([&] {
      if (!writtenOut_)
        writeOut();
    });
  }

  Result<void> name(bool durable) override {
    return ioExceptionToLeft([&] {
      Text shown;
      Dir dir = enterParent(held_.get(), place_, "rename", shown);
      const Text path = place_.path();
      std::string last = rawName(place_.names.back(), path, "rename");
      if (temporary_.empty()) {
        linkUnnamed(dir.get(), last, path);
      } else {
        if (file_.get() >= 0)
          closeChecked();
        renameNamed(dir.get(), last, path);
      }
      done_ = true;
      release();
      if (durable) {
        Fd readable = openReadable(dir.get(), shown, "fsync");
        if (::fsync(readable.get()) != 0)
          throwErrno(shown, "fsync", errno);
      }
    });
  }

  std::optional<uint64_t> device() const override { return device_; }

  Result<void> drop() override {
    if (done_)
      return {};
    done_ = true;
    bool named = !temporary_.empty();
    release();
    if (!named)
      return {};
    return ioExceptionToLeft([&] {
      Dir root = temporaryDir("removeLink");
      if (::unlinkat(root.get(), osPath(temporary_, "removeLink").c_str(), 0) != 0)
        throwErrno(temporaryPath(), "removeLink", errno);
    });
  }

private:
  Text temporaryPath() const {
    PlaceBelow in{place_.root,
                  {place_.names.begin(), place_.names.begin() + static_cast<std::ptrdiff_t>(depth_)}};
    return joinDirName(in.path(), temporary_);
  }
  // The directory the named temporary lies in.
  Dir temporaryDir(const std::string &step) {
    Text shown;
    return enterBelow(held_.get(), place_, depth_, step, false, shown);
  }

  void release() {
    if (std::exchange(placed_, false))
      --temporariesHeld;
    file_.reset();
  }

  void closeChecked() {
    if (::close(file_.release()) != 0 && errno != EINTR)
      throwErrno(place_.path(), "hClose", errno);
  }

  // The file's data written out and waited for (what its file system's
  // flush wrote already is only waited for), without a flush of the disk:
  // a failure of its write-back since the file was opened is told here,
  // whoever saw it first elsewhere.
  void writeOut() {
    constexpr unsigned kWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(file_.get(), 0, 0, kWait) != 0)
      throwErrno(place_.path(), "fsync", errno);
  }

  void linkUnnamed(int dir, const std::string &last, const Text &path) {
    // Through /proc any user may link an unnamed file; AT_EMPTY_PATH needs a
    // privilege on older kernels, so it is the second way.
    std::string proc = "/proc/self/fd/" + std::to_string(file_.get());
    if (::linkat(AT_FDCWD, proc.c_str(), dir, last.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return;
    int err = errno;
    if (err == ENOENT && ::linkat(file_.get(), "", dir, last.c_str(), AT_EMPTY_PATH) == 0)
      return;
    if (err == ENOENT)
      err = errno;
    throwErrno(path, "rename", err);
  }

  void renameNamed(int dir, const std::string &last, const Text &path) {
    Dir root = temporaryDir("rename");
    std::string tmp = osPath(temporary_, "rename");
    if (::renameat2(root.get(), tmp.c_str(), dir, last.c_str(), RENAME_NOREPLACE) == 0)
      return;
    int err = errno;
    if (err == EINVAL) {
      // A file system without the no-replace rename (NFS, CIFS, many FUSE
      // ones): a hard link to the name fails at once when the name is taken,
      // even by another run naming it at the same moment; the temporary's
      // own name goes after (a stopped run leaves it to the next one).
      if (::linkat(root.get(), tmp.c_str(), dir, last.c_str(), 0) == 0) {
        (void)::unlinkat(root.get(), tmp.c_str(), 0);
        return;
      }
      err = errno;
      if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
        // Nor hard links: only a look first is left.
        struct stat st {};
        if (::fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          throwErrno(path, "rename", EEXIST);
        if (::renameat(root.get(), tmp.c_str(), dir, last.c_str()) == 0)
          return;
        err = errno;
      }
    }
    throwErrno(path, "rename", err);
  }

  std::shared_ptr<HeldDirectories> held_;
  Fd file_;
  PlaceBelow place_;
  Text temporary_;
  size_t depth_ = 0;
  bool placed_ = false;
  bool writtenOut_ = false; // and closed
  std::optional<uint64_t> device_;
  bool done_ = false;
};

// The mode to make a temporary with in the directory: for a copy, copyMode
// for the group a new file there gets (the directory's where it passes its
// group on, else this process's), so that no one its source keeps out can
// open it at any moment; the umask applies as ever.
mode_t creationMode(int dir, const std::optional<FileAccess> &copyOf) {
  if (!copyOf)
    return 0666;
  struct stat st {};
  const bool inherits = ::fstat(dir, &st) == 0 && (st.st_mode & S_ISGID) != 0;
  return copyMode(*copyOf,
                  inherits ? static_cast<uint32_t>(st.st_gid) : static_cast<uint32_t>(::getegid()));
}

// A copy made in another group than its mode was meant for (a file system
// that gives new files a group of its own choice) keeps only what copyMode
// allows that group. Before any byte is written.
void keepGroupOut(int fd, const std::optional<FileAccess> &copyOf, const Text &path) {
  if (!copyOf)
    return;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throwErrno(path, "openFile", errno);
  const mode_t allowed = copyMode(*copyOf, static_cast<uint32_t>(st.st_gid));
  if ((st.st_mode & 07777 & ~allowed) == 0)
    return;
  if (::fchmod(fd, st.st_mode & allowed) != 0)
    throwErrno(path, "openFile", errno);
}

// A new temporary for the place: unnamed in its directory when possible,
// else named in the directory that the first `namedDepth()` names reach.
std::unique_ptr<RealPendingFile> openTemporary(const std::shared_ptr<HeldDirectories> &held,
                                               const PlaceBelow &file, bool unnamedAllowed,
                                               const std::function<size_t()> &namedDepth,
                                               const std::optional<FileAccess> &copyOf) {
  Text shown;
  Dir dir = enterParent(held.get(), file, "openFile", shown);
  // The place is the file's once it is made; until then it goes back with
  // any failure.
  struct Place {
    bool taken = takeTemporaryPlace();
    ~Place() {
      if (taken)
        --temporariesHeld;
    }
    bool pass() { return std::exchange(taken, false); }
  } place;
  if (unnamedAllowed && place.taken) {
    int fd = openAt(dir.get(), ".", O_TMPFILE | O_WRONLY, creationMode(dir.get(), copyOf));
    if (fd >= 0) {
      auto pending = std::make_unique<RealPendingFile>(held, Fd(fd), file, Text(), place.pass());
      keepGroupOut(fd, copyOf, file.path());
      return pending;
    }
    int err = errno;
    // Only "no unnamed files here" leads to a named one.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
      throwErrno(file.path(), "openFile", err);
  }
  // Where the next run into the root, or into the mount, looks for what a
  // stopped one left, and on the place's own mount.
  const size_t depth = namedDepth();
  Text inPath;
  Dir in = enterBelow(held.get(), file, depth, "openFile", false, inPath);
  for (;;) {
    Text name = Text(kTemporaryPrefix) + newRandomUUID();
    int fd = openAt(in.get(), osPath(name, "openFile"), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                    creationMode(in.get(), copyOf));
    if (fd >= 0) {
      auto pending = std::make_unique<RealPendingFile>(held, Fd(fd), file, std::move(name),
                                                       place.pass(), depth);
      keepGroupOut(fd, copyOf, file.path());
      return pending;
    }
    if (errno != EEXIST)
      throwErrno(joinDirName(inPath, name), "openFile", errno);
  }
}

} // namespace

HeldDirectory::~HeldDirectory() { ::close(fd); }

void HeldDirectories::enter() {
  std::lock_guard g(mutex_);
  ++depth_;
}

void HeldDirectories::leave() {
  decltype(held_) dropped;
  decltype(mountPoints_) droppedPoints;
  std::lock_guard g(mutex_);
  if (--depth_ == 0) {
    dropped.swap(held_);
    droppedPoints.swap(mountPoints_);
  }
}

std::shared_ptr<const HeldDirectory> HeldDirectories::find(std::string_view key) {
  std::lock_guard g(mutex_);
  if (depth_ == 0)
    return nullptr;
  auto it = held_.find(key);
  return it == held_.end() ? nullptr : it->second;
}

void HeldDirectories::keep(const std::string &key, std::shared_ptr<const HeldDirectory> dir) {
  std::lock_guard g(mutex_);
  if (depth_ == 0)
    return;
  // Never so many that a deep tree's walk costs much memory, nor more than
  // the share of the descriptors (GVM/Utils/Descriptors).
  if (held_.size() >= heldDirectoryShare())
    held_.clear();
  held_.insert_or_assign(key, std::move(dir));
}

std::shared_ptr<const HeldDirectories::MountPoints>
HeldDirectories::findMountPoints(const Text &root) {
  std::lock_guard g(mutex_);
  auto it = mountPoints_.find(root);
  return it == mountPoints_.end() ? nullptr : it->second;
}

void HeldDirectories::keepMountPoints(const Text &root, std::shared_ptr<const MountPoints> points) {
  std::lock_guard g(mutex_);
  if (depth_ > 0)
    mountPoints_.insert_or_assign(root, std::move(points));
}

bool isTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || name.size() != kTemporaryPrefix.size() + 32)
    return false;
  for (char c : name.substr(kTemporaryPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

PlaceStatus RealFS::statBelow(const PlaceBelow &place) {
  PlaceStatus out;
  try {
    Text shown;
    Dir dir = enterParent(held_.get(), place, "getFileStatus", shown);
    const Text path = place.path();
    std::string last = rawName(place.names.back(), path, "getFileStatus");
    struct stat st {};
    if (::fstatat(dir.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        throwErrno(path, "getFileStatus", errno);
      return out;
    }
    out.kind = out.reached = kindOf(st.st_mode);
    if (out.kind == PlaceStatus::Kind::SymbolicLink)
      out.reached = ::fstatat(dir.get(), last.c_str(), &st, 0) == 0 ? kindOf(st.st_mode)
                                                                    : PlaceStatus::Kind::Absent;
  } catch (const IOException &e) {
    if (e.kind() != IOErrorKind::NoSuchThing) {
      out.blocked = e.failure();
      out.blockedByLink = e.detail() == kIsLink;
    }
  }
  return out;
}

Result<void> RealFS::createDirectoriesBelow(const PlaceBelow &dir) {
  return ioExceptionToLeft([&] {
    Text shown;
    (void)enterBelow(held_.get(), dir, dir.names.size(), "createDirectory", true, shown);
  });
}

std::expected<std::unique_ptr<PendingFile>, WritingError>
RealFS::writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                            const std::optional<FileAccess> &copyOf) {
  std::unique_ptr<RealPendingFile> pending;
  try {
    pending = openTemporary(
        held_, file, config_.unnamedTemporaries, [&] { return namedTemporaryDepthOf(file); },
        copyOf);
  } catch (const IOException &e) {
    return std::unexpected(WritingError::whileOpening(e.failure()));
  }
  // A failure drops the temporary: nothing of it stays.
  const Text path = file.path();
  try {
    while (auto chunk = content.next()) {
      if (!chunk->empty())
        pending->write(*chunk, path);
      step(*chunk);
    }
    pending->written();
  } catch (const IOException &e) {
    return std::unexpected(WritingError::whileWriting(e.failure()));
  } catch (const WritingError &e) {
    return std::unexpected(e);
  }
  return pending;
}

Result<void> RealFS::createSymlinkBelow(const Text &target, const PlaceBelow &link) {
  return ioExceptionToLeft([&] {
    Text shown;
    Dir dir = enterParent(held_.get(), link, "createSymbolicLink", shown);
    const Text path = link.path();
    std::string last = rawName(link.names.back(), path, "createSymbolicLink");
    // The failure names the target, as createSymlink's does.
    if (::symlinkat(osPath(target, "createSymbolicLink").c_str(), dir.get(), last.c_str()) != 0)
      throwErrno(target, "createSymbolicLink", errno);
  });
}

namespace {

// Removes the temporaries from the directory (see removeTemporariesBelow).
void removeTemporariesIn(HeldDirectories *held, const PlaceBelow &dir,
                         const std::function<bool(const Text &)> &alsoRemove) {
  Text shown;
  Dir at = enterBelow(held, dir, dir.names.size(), "removeLink", false, shown);
  Fd readable = openReadable(at.get(), shown, "getDirectoryContents:openDirStream");
  DIR *listing = ::fdopendir(readable.get());
  if (!listing)
    throwErrno(shown, "getDirectoryContents:openDirStream", errno);
  readable.release();
  std::vector<std::string> doomed;
  for (;;) {
    errno = 0;
    dirent *e = ::readdir(listing);
    if (!e)
      break;
    std::string_view raw = e->d_name;
    if (isTemporaryName(raw) || (alsoRemove && alsoRemove(fromOsBytes(raw))))
      doomed.emplace_back(raw);
  }
  int err = errno;
  ::closedir(listing);
  if (err != 0)
    throwErrno(shown, "getDirectoryContents:readDirStream", err);
  for (const std::string &raw : doomed) {
    struct stat st {};
    if (::fstatat(at.get(), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(at.get(), raw.c_str(), 0) != 0 && errno != ENOENT)
      throwErrno(joinDirName(shown, fromOsBytes(raw)), "removeLink", errno);
  }
}

// Takes a shared flock of the directory without waiting: false where a
// run holds it (a run's lock is exclusive). Shared, so that two clean-ups
// never pass over each other's directories.
bool tryLock(int fd, const Text &shown) {
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
      return true;
    if (errno == EWOULDBLOCK)
      return false;
    if (errno != EINTR)
      throwErrno(shown, "flock", errno);
  }
}

} // namespace

Result<void> RealFS::removeTemporariesBelow(const PlaceBelow &dir,
                                            const std::function<bool(const Text &)> &alsoRemove) {
  return ioExceptionToLeft([&] { removeTemporariesIn(held_.get(), dir, alsoRemove); });
}

Result<std::optional<Text>> RealFS::removeTemporariesUnlessHeld(const std::vector<Text> &above,
                                                                const PlaceBelow &dir) {
  std::optional<Text> heldBy;
  Result<void> r = ioExceptionToLeft([&] {
    // Held until the temporaries are gone: a run that starts meanwhile at
    // one of these waits for them before it writes any.
    std::vector<Fd> locks;
    for (const Text &path : above) {
      Fd fd(openAt(AT_FDCWD, osPath(path, "openDirStream"), O_RDONLY | O_DIRECTORY));
      if (fd.get() < 0)
        throwErrno(path, "openDirStream", errno);
      if (!tryLock(fd.get(), path)) {
        heldBy = path;
        return;
      }
      locks.push_back(std::move(fd));
    }
    for (size_t k = 1; k <= dir.names.size(); ++k) {
      Text shown;
      Dir way = enterBelow(held_.get(), dir, k, "openDirStream", false, shown);
      Fd fd = openReadable(way.get(), shown, "openDirStream");
      if (!tryLock(fd.get(), shown)) {
        heldBy = shown;
        return;
      }
      locks.push_back(std::move(fd));
    }
    removeTemporariesIn(held_.get(), dir, nullptr);
  });
  if (!r)
    return fail(std::move(r.error()));
  return heldBy;
}

size_t RealFS::namedTemporaryDepthOf(const PlaceBelow &file) {
  if (file.names.size() < 2)
    return 0;
  const std::span<const Text> way(file.names.data(), file.names.size() - 1);
  auto points = held_->findMountPoints(file.root);
  if (!points) {
    HeldDirectories::MountPoints read;
    if (auto table = mountedFileSystems())
      read = mountPointsBelow(canonicalizePath(file.root), *table);
    points = std::make_shared<const HeldDirectories::MountPoints>(std::move(read));
    held_->keepMountPoints(file.root, points);
  }
  if (*points)
    return namedTemporaryDepth(**points, way);
  // No mount table (no /proc): a mount of another file system is still
  // told by its device.
  for (size_t k = way.size(); k > 0; --k) {
    Text shown;
    Dir inner = enterBelow(held_.get(), file, k, "openFile", false, shown);
    Dir outer = enterBelow(held_.get(), file, k - 1, "openFile", false, shown);
    struct stat innerStat {}, outerStat {};
    if (::fstat(inner.get(), &innerStat) == 0 && ::fstat(outer.get(), &outerStat) == 0 &&
        innerStat.st_dev != outerStat.st_dev)
      return k;
  }
  return 0;
}

Result<void> RealFS::withLockFile(const PlaceBelow &lockFile, const LockedFileBody &body) {
  return ioExceptionToLeft([&] {
    Text shown;
    Dir dir = enterParent(held_.get(), lockFile, "openFile", shown);
    const Text path = lockFile.path();
    std::string last = rawName(lockFile.names.back(), path, "openFile");
    // The lock file is no content: it takes no part in the open-file rule.
    Fd file(openAt(dir.get(), last, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (file.get() < 0) {
      if (errno == ELOOP)
        throw IOException(path, "openFile", IOErrorKind::InappropriateType, "is a symbolic link");
      throwErrno(path, "openFile", errno);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
      throwErrno(path, "openFile", errno);
    if (!S_ISREG(st.st_mode))
      throw IOException(path, "openFile", IOErrorKind::InappropriateType, "not a regular file");
    HeldSpan span(*held_);
    lockAndRun(file.get(), path, body);
  });
}

} // namespace gvm
