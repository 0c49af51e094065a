// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The restoring tests over "/some/dir" of the one-tree file system: "res"
// (scan, restore, delete every tenth file, rescan, restore again, each
// phase knowing only what the database file holds) and "mres-*" (one scan,
// then k restores by copy into new directories).

#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <vector>

namespace gvm {

TestResult testAddRestore();
Test benchMultiRestore(int64_t n, int64_t k);

} // namespace gvm
