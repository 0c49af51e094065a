// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Pages.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace gvm {

void releasePages(const void *p, size_t n) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto from = reinterpret_cast<uintptr_t>(p);
  uintptr_t to = from + n;
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (n == 0 || to <= from)
    return;
  (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void handBackPages(const char *p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  // A read of a byte handed back is a fault even where its page stayed.
  ASAN_POISON_MEMORY_REGION(p, n);
#endif
  releasePages(p, n);
}

} // namespace gvm
