// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/HugePages.hpp"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

namespace gvm {

void adviseHugePages(void *p, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin)
    (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

void tuneHeapGrowth() {
  constexpr int kStep = 64 << 20;
  (void)mallopt(M_TOP_PAD, kStep); // a hint: the heap works the same without it
}

} // namespace gvm
