// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An input of known size whose bytes are still being written, in order of
// place: a writer publishes how long the written prefix is, readers on other
// threads wait until it covers what they read. Publishing releases the bytes
// written before it; ready() and waitFor() acquire them.
//
// Where the owner allows it, a reader that alone reads a stretch of the
// input, and never again, hands its pages back to the system once done
// (handBack); the input is then no longer whole, and whoever would read it
// again from the start asks handedBack() first.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "GVM/Utils/Pages.hpp"

namespace gvm {

class ReadyPrefix {
public:
  explicit ReadyPrefix(size_t size) : size_(size) {}
  ReadyPrefix(const ReadyPrefix &) = delete;
  ReadyPrefix &operator=(const ReadyPrefix &) = delete;

  // The input's final size.
  size_t size() const { return size_; }
  // The bytes written so far, from the start.
  size_t ready() const { return ready_.load(std::memory_order_acquire); }

  // The ready length once it covers `end` bytes (or the whole input, if
  // shorter), or at once if the writer has failed: then possibly less.
  size_t waitFor(size_t end) const {
    if (end > size_)
      end = size_;
    size_t now = ready();
    if (now >= end)
      return now;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return failed_ || ready() >= end; });
    return ready();
  }

  // The writer: the first `ready` bytes are written (never less than
  // before).
  void publish(size_t ready) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ready_.store(ready, std::memory_order_release);
    }
    changed_.notify_all();
  }
  // The writer: no more bytes will come; waiting readers stop waiting.
  void fail() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      failed_ = true;
    }
    changed_.notify_all();
  }

  // The owner: readers may hand back the bytes they are done with.
  void allowHandBack() { handBackAllowed_.store(true, std::memory_order_relaxed); }
  // A reader done with the n bytes at p, within this input, that no reader
  // reads again: their pages go back if the owner allowed it.
  void handBack(const char *p, size_t n) const {
    if (n == 0 || !handBackAllowed_.load(std::memory_order_relaxed))
      return;
    handedBack_.store(true, std::memory_order_relaxed);
    handBackPages(p, n);
  }
  // Whether some bytes went back: reading the input again must not happen.
  bool handedBack() const { return handedBack_.load(std::memory_order_relaxed); }

private:
  size_t size_;
  std::atomic<size_t> ready_{0};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool failed_ = false;
  std::atomic<bool> handBackAllowed_{false};
  mutable std::atomic<bool> handedBack_{false};
};

} // namespace gvm
