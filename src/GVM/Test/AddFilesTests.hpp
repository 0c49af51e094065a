// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanning tests that read the database back into the seen paths:
// "a1f" (one file of a tree, exactly one seen), "af*" (two trees of n files
// in one session) and "af2s*" (the same in two sessions, the fact count
// checked in between). The first session answers every question "2", which
// makes "/some" the storage, so the paths are dir/<i> and other/<i>.

#include "GVM/Test/Records.hpp"

#include <cstdint>

namespace gvm {

TestResult testAddOneFile();
Test benchAddFiles(int64_t n);
Test benchAddFilesTwoStep(int64_t n);

} // namespace gvm
