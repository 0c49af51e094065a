// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Parallel.hpp"

#include "GVM/Error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace gvm {
namespace {

TEST(Parallel, EveryTaskRunsAndTheFirstFailureInOrderWins) {
  EXPECT_GE(workerLimit(), 1u);
  EXPECT_LE(workerLimit(), 8u);
  runTasks({});
  for (size_t n : {1, 2, 5}) {
    std::vector<std::atomic<int>> ran(n);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < n; ++i)
      tasks.emplace_back([&, i] {
        ++ran[i];
        if (i >= 1)
          fatalError("task " + std::to_string(i));
      });
    if (n == 1) {
      runTasks(tasks);
    } else {
      try {
        runTasks(tasks);
        ADD_FAILURE() << "no failure";
      } catch (const FatalError &e) {
        EXPECT_EQ(e.message(), "task 1");
      }
    }
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(ran[i].load(), 1) << i;
  }
}

} // namespace
} // namespace gvm
