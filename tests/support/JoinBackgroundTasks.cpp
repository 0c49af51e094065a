// SPDX-License-Identifier: GPL-3.0-or-later
// The test runner owns the background tasks the tests start: it joins them
// after every test, so that no test inherits another's threads (a process a
// test forks included), and once more when the tests are over, before the
// exit handlers tear libraries down.
#include "GVM/FS/BackgroundTasks.hpp"

#include <gtest/gtest.h>

namespace {

class JoinBackgroundTasks : public ::testing::Environment {
public:
  void TearDown() override { gvm::waitForBackgroundTasks(); }
};

class JoinAfterEachTest : public ::testing::EmptyTestEventListener {
public:
  void OnTestEnd(const ::testing::TestInfo &) override { gvm::waitForBackgroundTasks(); }
};

[[maybe_unused]] const auto *const kJoin =
    ::testing::AddGlobalTestEnvironment(new JoinBackgroundTasks);

[[maybe_unused]] const bool kJoinEach = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new JoinAfterEachTest);
  return true;
}();

} // namespace
