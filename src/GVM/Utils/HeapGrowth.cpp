// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/HeapGrowth.hpp"

#include <malloc.h>

namespace gvm {

void tuneHeapGrowth() {
  constexpr int kStep = 64 << 20;
  (void)mallopt(M_TOP_PAD, kStep); // a hint: the heap works the same without it
}

} // namespace gvm
