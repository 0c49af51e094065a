// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/BackgroundTasks.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/FS/IOException.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace gvm {

namespace {

struct Running {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

class Registry {
public:
  ~Registry() { waitAll(); }

  // A task that cannot fail is started quietly: when no thread can be
  // started, it is dropped (its captures destroyed here) with no line.
  void start(std::function<void()> task, bool quiet = false) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard g(mutex_);
    reapFinished();
    // Room first, so a started thread is always kept (and later joined).
    running_.reserve(running_.size() + 1);
    std::thread thread;
    try {
      thread = std::thread([task = std::move(task), done] {
        runGuarded(task);
        done->store(true);
      });
    } catch (const std::system_error &e) {
      if (quiet)
        return;
      reportFailure(std::make_exception_ptr(
          IOException("", "forkFS", ioErrorKindOfErrno(e.code().value()), e.code().message())));
      return;
    }
    running_.push_back({std::move(thread), done});
  }

  void waitAll() {
    for (;;) {
      std::vector<Running> batch;
      {
        std::lock_guard g(mutex_);
        batch.swap(running_);
      }
      if (batch.empty())
        return;
      for (auto &r : batch)
        if (r.thread.joinable())
          r.thread.join();
    }
  }

private:
  static void reportFailure(const std::exception_ptr &e) {
    std::string line = backgroundFailureLine(e);
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }

  static void runGuarded(const std::function<void()> &task) {
    try {
      task();
    } catch (...) {
      reportFailure(std::current_exception());
    }
  }

  void reapFinished() {
    std::erase_if(running_, [](Running &r) {
      if (!r.done->load())
        return false;
      r.thread.join();
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Running> running_;
};

Registry &registry() {
  static Registry r;
  return r;
}

std::mutex &nameMutex() {
  static auto *m = new std::mutex;
  return *m;
}

std::string &programName() {
  static auto *name = new std::string("gravenmoor");
  return *name;
}

} // namespace

void startBackgroundTask(std::function<void()> task) { registry().start(std::move(task)); }

void releaseInBackground(std::shared_ptr<const void> value) {
  registry().start([value = std::move(value)]() mutable { value.reset(); }, true);
}

void waitForBackgroundTasks() { registry().waitAll(); }

void setProgramName(std::string name) {
  std::lock_guard g(nameMutex());
  programName() = std::move(name);
}

std::string backgroundFailureLine(const std::exception_ptr &e) {
  std::string text;
  try {
    std::rethrow_exception(e);
  } catch (const FatalError &f) {
    text = f.message();
  } catch (const std::exception &x) {
    text = x.what();
  } catch (...) {
    text = "unknown exception";
  }
  std::lock_guard g(nameMutex());
  return programName() + ": " + toOsBytes(text);
}

} // namespace gvm
