// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the real file system's sources share among themselves.

#include "GVM/FS/FileSystem.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gvm {

// Takes the exclusive flock of the open descriptor (waiting for it) and runs
// the body on the file; throws IOException on a failure of the lock.
void lockAndRun(int fd, const Text &path, const FileSystem::LockedFileBody &body);

// An O_PATH descriptor of a directory below a destination, closed when the
// last holder lets go of it.
struct HeldDirectory {
  explicit HeldDirectory(int f) : fd(f) {}
  HeldDirectory(const HeldDirectory &) = delete;
  HeldDirectory &operator=(const HeldDirectory &) = delete;
  ~HeldDirectory();
  const int fd;
};

// The directories below destinations that the writes of a locked run have
// reached, each by the root's text and the names on the way, so that a
// file's way is walked once per run and not once per file. Only held while
// a lock of the RealFS is (a run's span): a descriptor stays the directory
// it was opened as, entered without following a link, so a link that
// appears at its name later never takes a write elsewhere; once the lock
// ends every name is looked at afresh. Bounded (a share of the process's
// descriptors): when full it starts again empty. Safe from several threads.
class HeldDirectories {
public:
  // A lock's span starts or ends; the end of the outermost drops them all.
  void enter();
  void leave();
  // The directory held for the key, or nothing (also outside a lock).
  std::shared_ptr<const HeldDirectory> find(std::string_view key);
  // Keeps the directory for the key while a lock is held.
  void keep(const std::string &key, std::shared_ptr<const HeldDirectory> dir);
  // The mount points below a root (mountPointsBelow), or nothing where the
  // mount table could not be read: kept by the root's text for the span of
  // a lock as the directories are.
  using MountPoints = std::optional<std::vector<std::vector<Text>>>;
  std::shared_ptr<const MountPoints> findMountPoints(const Text &root);
  void keepMountPoints(const Text &root, std::shared_ptr<const MountPoints> points);

private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mutex_;
  int depth_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const HeldDirectory>, Hash, std::equal_to<>>
      held_;
  std::unordered_map<Text, std::shared_ptr<const MountPoints>> mountPoints_;
};

// Holds the directories for the span of a lock's body.
class HeldSpan {
public:
  explicit HeldSpan(HeldDirectories &held) : held_(held) { held_.enter(); }
  HeldSpan(const HeldSpan &) = delete;
  HeldSpan &operator=(const HeldSpan &) = delete;
  ~HeldSpan() { held_.leave(); }

private:
  HeldDirectories &held_;
};

} // namespace gvm
