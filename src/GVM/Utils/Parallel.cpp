// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sched.h>
#include <thread>

namespace gvm {

namespace {
// Keeps two process-wide settings in atomics, given defaults from the processor count at first use
// and replaceable through their setters. Relaxed order suffices, as each number stands alone and
// publishes no other data.
std::atomic<size_t> &splitFrom() {
  static std::atomic<size_t> from{std::thread::hardware_concurrency() > 1 ? size_t{8} << 20
                                                                          : SIZE_MAX};
  return from;
}
} // namespace

size_t splitReadingFrom() { return splitFrom().load(std::memory_order_relaxed); }
void setSplitReadingFrom(size_t bytes) { splitFrom().store(bytes, std::memory_order_relaxed); }

namespace {
size_t processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on: 2 when it is confined to 2 of 16.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}
std::atomic<size_t> &aheadThreads() {
  static std::atomic<size_t> threads{processorsToRunOn()};
  return threads;
}
} // namespace

size_t aheadWorkers() { return aheadThreads().load(std::memory_order_relaxed); }
void setAheadWorkers(size_t threads) { aheadThreads().store(threads, std::memory_order_relaxed); }

size_t workerLimit() {
  unsigned n = std::thread::hardware_concurrency();
  // The count is 0 when unknown, which becomes 1; 16 becomes 8.
  return std::clamp<size_t>(n, 1, 8);
}

} // namespace gvm
