// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of the built-in self-test: what a test gives back, a runnable
// test and an entry of the catalogue.
//
// Making a Test runs nothing; its action runs when the runner calls it, and
// anew at every call. An action may write progress of its own (a
// benchmark's figure) to the error stream it is given, so that it stands on
// the runner's progress line between the description and the verdict.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"

#include <functional>
#include <string_view>

namespace gvm {

// A test's verdict: success, or a failure carrying its message.
using TestResult = Result<void>;

// Where the runner and the actions write: a whole piece of bytes at a time.
using TestSink = std::function<void(std::string_view)>;

using TestAction = std::function<TestResult(const TestSink &err)>;

struct Test {
  Text description;
  TestAction action;
};

// A catalogue entry: its key on the command line and its test. Fast entries
// make the default selection; Slow ones run when named or with "all".
struct TTest {
  enum class Speed { Fast, Slow };
  Speed speed = Speed::Fast;
  Text key;
  Test test;
};

inline TTest Fast(Text key, Test test) { return {TTest::Speed::Fast, std::move(key), std::move(test)}; }
inline TTest Slow(Text key, Test test) { return {TTest::Speed::Slow, std::move(key), std::move(test)}; }

inline bool isFast(const TTest &t) { return t.speed == TTest::Speed::Fast; }

} // namespace gvm
