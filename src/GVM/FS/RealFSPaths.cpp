// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: existence, sizes, listings, directories, deletion,
// links, canonical paths and the current directory.
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Utils/Random.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace gvm {

FileStamp stampOf(const struct stat &st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<struct stat> statOf(const Text &path) {
  struct stat st {};
  std::string raw = toOsBytes(path);
  if (raw.find('\0') != std::string::npos || ::stat(raw.c_str(), &st) != 0)
    return std::nullopt;
  return st;
}

namespace {

std::vector<Text> splitComponents(std::string_view path) {
  std::vector<Text> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos)
      j = path.size();
    auto part = path.substr(i, j - i);
    if (!part.empty() && part != ".")
      parts.emplace_back(part);
    i = j + 1;
  }
  return parts;
}

Text joinComponents(bool absolute, const std::vector<Text> &parts, size_t count) {
  Text out;
  if (absolute)
    out.push_back('/');
  for (size_t k = 0; k < count; ++k) {
    if (k > 0)
      out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty())
    out.push_back('.');
  return out;
}

void createOne(const Text &dir) {
  if (::mkdir(osPath(dir, "createDirectory").c_str(), 0777) == 0)
    return;
  int err = errno;
  if (err == EEXIST || err == EACCES || err == EPERM) {
    // Already there as a directory (perhaps made meanwhile): nothing to do.
    // Anything else there, a dangling symbolic link included, is the
    // failure: no directory is at the path afterwards.
    auto st = statOf(dir);
    if (st && S_ISDIR(st->st_mode))
      return;
  }
  throwErrno(dir, "createDirectory", err);
}

void createWithParents(bool absolute, const std::vector<Text> &parts, size_t count) {
  Text dir = joinComponents(absolute, parts, count);
  if (::mkdir(osPath(dir, "createDirectory").c_str(), 0777) == 0)
    return;
  if (errno == ENOENT && count > 1) {
    createWithParents(absolute, parts, count - 1);
    createOne(dir);
    return;
  }
  createOne(dir);
}

std::optional<Text> realPathOf(const Text &path) {
  std::string raw = toOsBytes(path);
  if (raw.find('\0') != std::string::npos)
    return std::nullopt; // names nothing, so does not resolve
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(raw.c_str(), nullptr), &std::free);
  if (!r)
    return std::nullopt;
  return fromOsBytes(r.get());
}

} // namespace

bool RealFS::doesDirectoryExist(const Text &path) {
  auto st = statOf(path);
  return st && S_ISDIR(st->st_mode);
}

bool RealFS::doesFileExist(const Text &path) {
  auto st = statOf(path);
  return st && !S_ISDIR(st->st_mode);
}

std::optional<IsFileOrDirectory> RealFS::doesFileOrDirectoryExist(const Text &path) {
  if (doesFileExist(path))
    return IsFileOrDirectory::IsFile;
  if (doesDirectoryExist(path))
    return IsFileOrDirectory::IsDirectory;
  return std::nullopt;
}

Result<int64_t> RealFS::fileSize(const Text &path) { return statFileSize(path); }

DirectoryOrSize RealFS::directoryOrFileSize(const Text &path) {
  std::string raw = toOsBytes(path);
  if (raw.find('\0') != std::string::npos)
    return {false, fail(ioFailure(path, "getFileStatus", ENOENT))};
  struct stat st {};
  if (::stat(raw.c_str(), &st) != 0)
    return {false, fail(ioFailure(path, "getFileStatus", errno))};
  DirectoryOrSize out{S_ISDIR(st.st_mode), 0, stampOf(st), S_ISREG(st.st_mode)};
  if (!out.directory)
    out.size = static_cast<int64_t>(st.st_size);
  return out;
}

std::optional<DeviceInode> RealFS::deviceInode(const Text &path) {
  auto st = statOf(path);
  if (!st)
    return std::nullopt;
  return DeviceInode{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)};
}

Text RealFS::getCurrentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd)
    throwErrno("", "getCurrentDirectory", errno);
  return fromOsBytes(cwd.get());
}

namespace {

// Every entry of the directory, "." and ".." included, in system order:
// add(entry) for each.
template <class Add> Result<void> readDirectory(const Text &path, Add &&add) {
  std::string raw = toOsBytes(path);
  if (raw.find('\0') != std::string::npos)
    return fail(ioFailure(path, "getDirectoryContents:openDirStream", ENOENT));
  DIR *d = ::opendir(raw.c_str());
  if (!d)
    return fail(ioFailure(path, "getDirectoryContents:openDirStream", errno));
  for (;;) {
    errno = 0;
    dirent *e = ::readdir(d);
    if (!e) {
      int err = errno;
      if (err != 0) {
        ::closedir(d);
        return fail(ioFailure(path, "getDirectoryContents:readDirStream", err));
      }
      break;
    }
    add(*e);
  }
  if (::closedir(d) != 0)
    return fail(ioFailure(path, "getDirectoryContents:closeDirStream", errno));
  return {};
}

} // namespace

Result<std::vector<Text>> RealFS::getDirectoryContents(const Text &path) {
  std::vector<Text> names;
  Result<void> r =
      readDirectory(path, [&](const dirent &e) { names.push_back(fromOsBytes(e.d_name)); });
  if (!r)
    return fail(r.error());
  return names;
}

Result<std::vector<DirectoryEntry>> RealFS::getDirectoryEntries(const Text &path) {
  std::vector<DirectoryEntry> entries;
  Result<void> r = readDirectory(path, [&](const dirent &e) {
    // Only what the entry itself says for sure: a link, or a file system
    // that does not tell, is looked at by the caller.
    EntryKind kind = e.d_type == DT_DIR   ? EntryKind::Directory
                     : e.d_type == DT_REG ? EntryKind::RegularFile
                                          : EntryKind::Unknown;
    entries.push_back(DirectoryEntry{fromOsBytes(e.d_name), kind});
  });
  if (!r)
    return fail(r.error());
  return entries;
}

Result<void> RealFS::createDirectoryIfMissing(bool createParents, const Text &path) {
  return ioExceptionToLeft([&] {
    bool absolute = !path.empty() && path[0] == '/';
    auto parts = splitComponents(path);
    if (createParents && !parts.empty())
      createWithParents(absolute, parts, parts.size());
    else
      createOne(joinComponents(absolute, parts, parts.size()));
  });
}

Result<void> RealFS::deleteFile(const Text &path) {
  return ioExceptionToLeft([&] {
    if (::unlink(osPath(path, "removeLink").c_str()) != 0)
      throwErrno(path, "removeLink", errno);
  });
}

Result<void> RealFS::removeEmptyDirectory(const Text &path) {
  return ioExceptionToLeft([&] {
    if (::rmdir(osPath(path, "removeDirectory").c_str()) != 0)
      throwErrno(path, "removeDirectory", errno);
  });
}

Result<void> RealFS::createSymlink(const Text &target, const Text &linkPath) {
  return ioExceptionToLeft([&] {
    std::string rawTarget = osPath(target, "createSymbolicLink");
    std::string rawLink = toOsBytes(linkPath);
    if (rawLink.find('\0') != std::string::npos)
      throwErrno(target, "createSymbolicLink", ENOENT);
    if (::symlink(rawTarget.c_str(), rawLink.c_str()) != 0)
      throwErrno(target, "createSymbolicLink", errno);
  });
}

Text RealFS::canonicalizePath(const Text &path) {
  Text absolute = path;
  if (path.empty() || path[0] != '/') {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
      if (errno == ENOENT)
        return path; // the current directory is gone
      throwErrno(path, "getCurrentDirectory", errno);
    }
    absolute = joinDirName(fromOsBytes(cwd.get()), path);
  }
  // The longest leading part that resolves is replaced by its real path; the
  // rest (".." included) is appended as it is. realpath resolves one
  // component after the other, so every prefix of a resolving prefix
  // resolves: the longest is found by bisection, in a logarithmic number of
  // calls (the whole path first, the common case).
  auto parts = splitComponents(absolute);
  Text resolved = "/"; // prefix 0, which always resolves
  size_t k = 0;
  if (auto r = realPathOf(joinComponents(true, parts, parts.size()))) {
    resolved = *r;
    k = parts.size();
  } else {
    size_t failing = parts.size(); // the shortest prefix known not to resolve
    while (failing - k > 1) {
      size_t mid = k + (failing - k) / 2;
      if (auto m = realPathOf(joinComponents(true, parts, mid))) {
        resolved = *m;
        k = mid;
      } else {
        failing = mid;
      }
    }
  }
  for (size_t i = k; i < parts.size(); ++i) {
    if (resolved.back() != '/')
      resolved += '/';
    resolved += parts[i];
  }
  return resolved;
}

void RealFS::catchFS(const std::function<void()> &action, const ExceptionFilter &accepts,
                     const ExceptionHandler &handler) {
  std::exception_ptr caught;
  try {
    action();
  } catch (...) {
    auto e = std::current_exception();
    if (!accepts(e))
      throw;
    caught = e;
  }
  if (caught)
    handler(caught);
}

void RealFS::forkFS(Task task) {
  // The task gets a file system of its own: nothing of the caller's is shared.
  config_.background->start([config = config_, task = std::move(task)] {
    RealFS fs(config);
    task(fs);
  });
}

void RealFS::releaseInBackground(std::shared_ptr<const void> value) {
  config_.background->release(std::move(value));
}

Text RealFS::newRandomId() { return newRandomUUID(); }

} // namespace gvm
