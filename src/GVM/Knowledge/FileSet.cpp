// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileSet.hpp"

#include "GVM/Error.hpp"

#include <string>

namespace gvm {

void addToFileSet(SortedSet<FidIndex> &files, int64_t &total, FidIndex i, int64_t size) {
  int64_t sum = 0;
  if (__builtin_add_overflow(total, size, &sum)) {
    // A content already held adds nothing, so the overflow of its size does not matter; only a new
    // one stops, before anything is changed.
    if (files.contains(i))
      return;
    fatalError("File set size overflows: " + std::to_string(total) + " + " + std::to_string(size));
  }
  if (files.insert(i))
    total = sum;
}

} // namespace gvm
