// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/HugePages.hpp"

#include "GVM/Utils/Parallel.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sys/mman.h>
#include <vector>

namespace gvm {

void adviseHugePages(void *p, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin)
    (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void populateMemory(void *p, size_t n, size_t threads) {
  constexpr uintptr_t kPage = 4096;
  auto begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
  if (end <= begin || threads == 0)
    return;
  size_t pages = (end - begin) / kPage;
  threads = std::min<size_t>(threads, pages);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < threads; ++k) {
    uintptr_t from = begin + pages * k / threads * kPage;
    uintptr_t to = begin + pages * (k + 1) / threads * kPage;
    tasks.emplace_back([from, to] {
#ifdef MADV_POPULATE_WRITE
      (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
      (void)from;
      (void)to;
#endif
    });
  }
  runTasks(tasks);
}

} // namespace gvm
