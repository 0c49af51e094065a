// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/ScanTests.hpp"

#include "GVM/Test/TestStates.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Runs checkScanLeftItsFiles on in-memory file systems that hold the database file, the identity
// file, or both, and expects the missing one to be named in the error.
TEST(ScanTests, ARepetitionNeedsTheIdentityFileThenTheDatabase) {
  struct Case {
    std::vector<const char *> files;
    const char *failure; // none: passes
  };
  const Case cases[] = {
      {{"/home/user/.gvm/db"}, "No id file was created"},
      {{"/some/.gvm-id"}, "No database file was created"},
      {{"/some/.gvm-id", "/home/user/.gvm/db"}, nullptr},
  };
  for (const Case &c : cases) {
    MemFS m = emptyMemFS();
    // The check passes on one-byte files, so their presence counts here and not their content.
    for (const char *f : c.files)
      m.mockWriteFile(f, "x");
    TestStates s(testStateAnswer2(), memoryOnly(std::move(m)));
    const TestResult r = checkScanLeftItsFiles(s);
    if (c.failure) {
      EXPECT_EQ(r.error().text(), c.failure);
    } else {
      EXPECT_TRUE(r);
    }
  }
}

} // namespace
} // namespace gvm
