// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Pages.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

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

} // namespace gvm
