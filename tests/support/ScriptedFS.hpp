// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real file system with a scripted terminal, clock and identifiers:
// lines, status lines and questions are recorded as events instead of being
// printed, answers, times and ids come from queues. Files are real. Safe for
// background tasks (one lock around the events).

#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/RealFS.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace gvm::testsupport {

class ScriptedFS : public RealFS {
public:
  void putLine(const Text &t) override { add("line " + t); }
  void putStatus(const Text &t) override { add("status " + t); }
  void clearStatus() override { add("clear"); }
  Text askLine(const Text &q) override {
    add("ask " + q);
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
  // recorded too. The test must wait for it (waitForBackgroundTasks) before
  // this file system goes.
  void forkFS(Task task) override {
    startBackgroundTask([this, task = std::move(task)] { task(*this); });
  }

  // The whole disk is not flushed for a test (the crash is not real): the
  // flushes are counted, and a test may make a flush or an unsynced rename
  // fail through the hooks.
  Result<void> syncFileSystem(const Text &path) override {
    ++fileSystemSyncs;
    return syncFileSystemHook ? syncFileSystemHook(path) : Result<void>{};
  }
  Result<void> renameFileUnsynced(const Text &from, const Text &to) override {
    return renameUnsyncedHook ? renameUnsyncedHook(from, to) : RealFS::renameFileUnsynced(from, to);
  }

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

  std::deque<Text> answers;
  std::deque<Text> ids;
  TimeStamp time = 0;
  std::atomic<int> fileSystemSyncs = 0;
  std::function<Result<void>(const Text &)> syncFileSystemHook;
  std::function<Result<void>(const Text &, const Text &)> renameUnsyncedHook;

private:
  void add(std::string e) {
    std::lock_guard g(mutex_);
    events_.push_back(std::move(e));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

} // namespace gvm::testsupport
