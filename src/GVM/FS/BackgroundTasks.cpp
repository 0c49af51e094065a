// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/BackgroundTasks.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/OutputLine.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace gvm {

namespace {

void reportFailure(const std::exception_ptr &e) {
  putReportOnStderr(backgroundFailureLine(e) + "\n");
}

} // namespace

void BackgroundTasks::startOn(std::function<void()> task, bool quiet) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_unique<TaskGroup>();
  MutexLock hold(mutex_);
  reapFinished();
  // Room first, so a started thread is always kept (and later joined).
  running_.reserve(running_.size() + 1);
  bool started = thread->trySpawn([task = std::move(task), done] {
    try {
      task();
    } catch (...) {
      reportFailure(std::current_exception());
    }
    done->store(true);
  });
  if (started) {
    running_.push_back({std::move(thread), std::move(done)});
  } else if (!quiet) {
    const std::error_code &why = thread->refusal();
    reportFailure(std::make_exception_ptr(
        IOException("", "forkFS", ioErrorKindOfErrno(why.value()), why.message())));
  }
}

void BackgroundTasks::start(std::function<void()> task) { startOn(std::move(task), false); }

void BackgroundTasks::release(std::shared_ptr<const void> value) {
  if (!value)
    return;
  // A refused thread drops the task, and the value with it, here.
  startOn([value = std::move(value)]() mutable { value.reset(); }, true);
}

void BackgroundTasks::waitAll() {
  for (;;) {
    std::vector<Running> batch;
    {
      MutexLock hold(mutex_);
      batch.swap(running_);
    }
    if (batch.empty())
      return;
    for (auto &r : batch)
      r.thread->join(); // a task reports its own failure
  }
}

void BackgroundTasks::reapFinished() {
  std::erase_if(running_, [](Running &r) {
    if (!r.done->load())
      return false;
    r.thread->join();
    return true;
  });
}

namespace {

std::mutex &nameMutex() {
  static auto *m = new std::mutex;
  return *m;
}

std::string &programName() {
  static auto *name = new std::string("gravenmoor");
  return *name;
}

} // namespace

void setProgramName(std::string name) {
  std::lock_guard g(nameMutex());
  programName() = std::move(name);
}

OutputLine backgroundFailureLine(const std::exception_ptr &e) {
  OutputLine text;
  try {
    std::rethrow_exception(e);
  } catch (const FatalError &f) {
    text = f.line();
  } catch (const std::exception &x) {
    text = Text(x.what());
  } catch (...) {
    text = "unknown exception";
  }
  std::lock_guard g(nameMutex());
  return fromOsBytes(programName()) + ": " + std::move(text);
}

} // namespace gvm
