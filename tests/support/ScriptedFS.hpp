// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real file system with a scripted terminal, clock and identifiers:
// lines, status lines and questions are recorded as events, in the form the
// terminal or the pipe it is told it stands for would get, instead of being
// printed; answers, times and ids come from queues. Files are real. Safe for
// background tasks (one lock around the events).

#include "GVM/FS/RealFS.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gvm::testsupport {

class ScriptedFS : public RealFS {
public:
  // A line as the terminal or the pipe it stands for would get it.
  void putLine(const OutputLine &l) override { add("line " + l.form(outputTerminal)); }
  void putStatus(const Text &t) override {
    add("status " + (statusTerminal ? escapeStatusForTerminal(t) : t));
  }
  void clearStatus() override { add("clear"); }
  // Told, as a test chooses, whether standard output and standard error
  // are terminals (the streams it stands for are neither).
  bool outputIsTerminal() override { return outputTerminal; }
  bool statusIsTerminal() override { return statusTerminal; }
  Text askLine(const Text &q) override {
    add("ask " + (outputTerminal ? escapeLinesForTerminal(q) : q));
    std::lock_guard g(mutex_);
    Text a = answers.empty() ? Text() : answers.front();
    if (!answers.empty())
      answers.pop_front();
    return a;
  }
  Text newRandomId() override {
    std::lock_guard g(mutex_);
    if (ids.empty())
      return RealFS::newRandomId();
    Text id = ids.front();
    ids.pop_front();
    return id;
  }
  TimeStamp getTime() override { return time; }
  // A background task runs on this very file system, so its lines are
  // recorded too; this file system waits for its tasks before it goes.
  ~ScriptedFS() override { backgroundTasks().waitAll(); }
  void forkFS(Task task) override {
    backgroundTasks().start([this, task = std::move(task)] { task(*this); });
  }

  // The whole disk is not flushed for a test (the crash is not real): the
  // flushes are counted, and a test may make a flush fail through its hook.
  Result<void> syncFileSystem(const Text &path) override {
    ++fileSystemSyncs;
    return syncFileSystemHook ? syncFileSystemHook(path) : Result<void>{};
  }
  // Pending files pass their flush and their naming through the hooks
  // first: a failure of a hook is the operation's (nothing done).
  std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override {
    auto r = RealFS::writeTemporaryBelow(file, content, step, copyOf);
    if (!r)
      return r;
    return std::make_unique<Hooked>(*this, std::move(*r), file.path());
  }
  // A whole-file read whose hook fails fails so (a file that cannot be
  // opened for want of descriptors, faked).
  Result<Text> readFromFile(const Text &path) override {
    if (readHook)
      if (auto h = readHook(path); !h)
        return fail(std::move(h.error()));
    return RealFS::readFromFile(path);
  }
  // The same hook for a file read with its owners, by the joined path.
  Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override {
    if (readHook)
      if (auto h = readHook(joinDirName(dir, name)); !h)
        return fail(std::move(h.error()));
    return RealFS::readOwnedFile(dir, name);
  }
  // A digest whose hook fails fails so (a file that cannot be read, faked
  // for a test run as root).
  Result<FileDigest> digestFile(const Text &path, size_t headLimit,
                                const std::optional<FileStamp> &look) override {
    if (digestHook)
      if (auto h = digestHook(path); !h)
        return fail(std::move(h.error()));
    return RealFS::digestFile(path, headLimit, look);
  }
  // Directories below a place whose hook fails are not made: the hook's
  // failure is the operation's (a read-only or full disk, faked).
  Result<void> createDirectoriesBelow(const PlaceBelow &dir) override {
    if (directoriesHook)
      if (auto h = directoriesHook(dir); !h)
        return h;
    return RealFS::createDirectoriesBelow(dir);
  }
  // A directory lock whose hook fails is not had: the body is told the
  // hook's failure (as on a file system without locks).
  Result<void> withDirectoryLock(const Text &dir, const DirectoryLockBody &body) override {
    if (!directoryLockHook)
      return RealFS::withDirectoryLock(dir, body);
    return RealFS::withDirectoryLock(dir, [&](const Result<void> &locked) {
      Result<void> hooked = directoryLockHook(dir);
      body(hooked ? locked : hooked);
    });
  }
  // Temporaries in the named form only (as on a file system without
  // unnamed files).
  void useNamedTemporaries() { config_.unnamedTemporaries = false; }
  // Whole writes whose unnamed files cannot be linked (as without /proc and
  // with AT_EMPTY_PATH refused).
  void refuseUnnamedLinks() { config_.linkUnnamedFiles = false; }

  std::vector<std::string> events() {
    std::lock_guard g(mutex_);
    return events_;
  }
  // The printed lines only.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto &e : events())
      if (e.rfind("line ", 0) == 0)
        out.push_back(e.substr(5));
    return out;
  }
  void clearEvents() {
    std::lock_guard g(mutex_);
    events_.clear();
  }

  bool outputTerminal = false;
  bool statusTerminal = false;
  std::deque<Text> answers;
  std::deque<Text> ids;
  TimeStamp time = 0;
  std::atomic<int> fileSystemSyncs = 0;
  std::function<Result<void>(const Text &)> syncFileSystemHook;
  std::function<Result<void>(const Text &)> directoryLockHook;
  std::function<Result<void>(const PlaceBelow &)> directoriesHook;
  std::function<Result<void>(const Text &)> readHook;
  std::function<Result<void>(const Text &)> digestHook;
  // Called with the place's path before a pending file is flushed, before
  // its own write-back state is asked (checkWritten), and before it is
  // named (with its durability).
  std::function<Result<void>(const Text &)> pendingSyncHook;
  std::function<Result<void>(const Text &)> pendingCheckHook;
  std::function<Result<void>(const Text &, bool)> pendingNameHook;
  // The device a pending file reports, by its place's path (a second file
  // system faked below a destination); nothing: the file's own.
  std::function<std::optional<uint64_t>(const Text &)> pendingDeviceHook;
  // The same for deviceInode (its inode the real one).
  std::function<std::optional<uint64_t>(const Text &)> deviceHook;
  std::optional<DeviceInode> deviceInode(const Text &path) override {
    auto id = RealFS::deviceInode(path);
    if (id && deviceHook)
      if (auto d = deviceHook(path))
        id->device = *d;
    return id;
  }

  // Each directory whose temporaries were looked through (removeTemporariesBelow,
  // and removeTemporariesUnlessHeld where it found no run holding it), and
  // each passed over as held: the listings a clean-up made, counted.
  Result<void> removeTemporariesBelow(const PlaceBelow &dir,
                                      const std::function<bool(const Text &)> &also) override {
    note("listed " + dir.path());
    return RealFS::removeTemporariesBelow(dir, also);
  }
  Result<std::optional<Text>> removeTemporariesUnlessHeld(const std::vector<Text> &above,
                                                          const PlaceBelow &dir) override {
    auto r = RealFS::removeTemporariesUnlessHeld(above, dir);
    note((!r ? "failed " : *r ? "passed over " : "listed ") + dir.path());
    return r;
  }
  std::vector<std::string> temporaryLooks() {
    std::lock_guard g(mutex_);
    return looks_;
  }
  void clearTemporaryLooks() {
    std::lock_guard g(mutex_);
    looks_.clear();
  }

  // The mount table a test makes up (file systems faked below a
  // destination, or a table that cannot be read); none: the real one.
  std::function<Result<std::vector<MountedFileSystem>>()> mountsHook;
  Result<std::vector<MountedFileSystem>> mountedFileSystems() override {
    return mountsHook ? mountsHook() : RealFS::mountedFileSystems();
  }

private:
  class Hooked : public PendingFile {
  public:
    Hooked(ScriptedFS &fs, std::unique_ptr<PendingFile> inner, Text path)
        : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}
    Result<void> sync() override {
      if (fs_.pendingSyncHook)
        if (auto h = fs_.pendingSyncHook(path_); !h)
          return h;
      return inner_->sync();
    }
    Result<void> checkWritten() override {
      if (fs_.pendingCheckHook)
        if (auto h = fs_.pendingCheckHook(path_); !h)
          return h;
      return inner_->checkWritten();
    }
    Result<void> name(bool durable) override {
      if (fs_.pendingNameHook)
        if (auto h = fs_.pendingNameHook(path_, durable); !h)
          return h;
      return inner_->name(durable);
    }
    Result<void> drop() override { return inner_->drop(); }
    std::optional<uint64_t> device() const override {
      if (fs_.pendingDeviceHook)
        if (auto d = fs_.pendingDeviceHook(path_))
          return d;
      return inner_->device();
    }

  private:
    ScriptedFS &fs_;
    std::unique_ptr<PendingFile> inner_;
    Text path_;
  };

  void add(std::string e) {
    std::lock_guard g(mutex_);
    events_.push_back(std::move(e));
  }
  void note(std::string look) {
    std::lock_guard g(mutex_);
    looks_.push_back(std::move(look));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> looks_;
};

} // namespace gvm::testsupport
