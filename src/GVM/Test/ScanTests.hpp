// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanning tests over "/some/dir" of the one-tree file system: "rescan"
// (a same-size change noticed only by a scan with rescan), "re1" (a scan
// with a requirement gives every file it as its highest priority), "arf*"
// (scan, delete every file, scan again) and "ms*" (the same tree scanned b
// times, each from a fresh state).

#include "GVM/Test/Records.hpp"
#include "GVM/Test/TestContext.hpp"

#include <cstdint>

namespace gvm {

TestResult testRescan();
TestResult testRequirements();
Test benchAddRemove(int64_t n);
Test benchManyScans(int64_t a, int64_t b);
// After a repetition of "ms*": the identity file of "/some", then the
// database file.
TestResult checkScanLeftItsFiles(TestStates &s);

} // namespace gvm
