// SPDX-License-Identifier: GPL-3.0-or-later
// The test runner owns the background tasks the tests start: it joins them
// when the tests are over, before the exit handlers tear libraries down.
#include "GVM/FS/BackgroundTasks.hpp"

#include <gtest/gtest.h>

namespace {

class JoinBackgroundTasks : public ::testing::Environment {
public:
  void TearDown() override { gvm::waitForBackgroundTasks(); }
};

[[maybe_unused]] const auto *const kJoin =
    ::testing::AddGlobalTestEnvironment(new JoinBackgroundTasks);

} // namespace
