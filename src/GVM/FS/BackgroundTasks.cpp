// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/BackgroundTasks.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/FS/IOException.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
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

  void start(std::function<void()> task) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard g(mutex_);
    reapFinished();
    running_.push_back({std::thread([task = std::move(task), done] {
                          runGuarded(task);
                          done->store(true);
                        }),
                        done});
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
  static void runGuarded(const std::function<void()> &task) {
    try {
      task();
    } catch (...) {
      std::string line = backgroundFailureLine(std::current_exception());
      line += '\n';
      std::fputs(line.c_str(), stderr);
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
  return programName() + ": " + text;
}

} // namespace gvm
