// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number of threads that read ahead, set for one test.

#include "GVM/Utils/Parallel.hpp"

#include <cstddef>

namespace gvm::test {

// Sets the threads that read ahead for as long as it lives.
struct AheadThreads {
  size_t saved = aheadWorkers();
  explicit AheadThreads(size_t n) { setAheadWorkers(n); }
  ~AheadThreads() { setAheadWorkers(saved); }
  AheadThreads(const AheadThreads &) = delete;
  AheadThreads &operator=(const AheadThreads &) = delete;
};

} // namespace gvm::test
