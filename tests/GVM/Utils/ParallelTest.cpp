// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Parallel.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

TEST(Parallel, WorkerLimitIsAFewThreads) {
  EXPECT_GE(workerLimit(), 1u);
  EXPECT_LE(workerLimit(), 8u);
}

} // namespace
} // namespace gvm
