// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Handing memory back to the system before its owner frees it: a large
// buffer that is read once, front to back, need not stay resident behind
// its readers.

#include <cstddef>

namespace gvm {

// Gives back the whole pages within [p, p + n) (a part page at either end
// stays). Afterwards those bytes of anonymous memory read as zeros, and a
// private mapping of a file that was never written reads the file again:
// only for bytes no one reads again, or a mapping of a file that does not
// change. A refusal of the system is ignored (the pages just stay).
void releasePages(const void *p, size_t n);

// releasePages for bytes of the heap that no one reads again, not even where
// their page stays: an AddressSanitizer build reports any read of them
// until their block is freed.
void handBackPages(const char *p, size_t n);

} // namespace gvm
