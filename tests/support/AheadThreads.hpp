// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number of threads that read ahead, set for one test, and the threads
// the process has.

#include "GVM/Utils/Parallel.hpp"

#include <cstddef>
#include <dirent.h>
#include <thread>

namespace gvm::test {

// Sets the threads that read ahead for as long as it lives.
struct AheadThreads {
  size_t saved = aheadWorkers();
  explicit AheadThreads(size_t n) { setAheadWorkers(n); }
  ~AheadThreads() { setAheadWorkers(saved); }
  AheadThreads(const AheadThreads &) = delete;
  AheadThreads &operator=(const AheadThreads &) = delete;
};

// The threads of this process. A sanitizer's runtime starts one of its own
// with the first thread the process makes: that one is made first.
inline size_t threadCount() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  size_t n = 0;
  if (DIR *d = ::opendir("/proc/self/task")) {
    while (dirent *e = ::readdir(d))
      n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

} // namespace gvm::test
