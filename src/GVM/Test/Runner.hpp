// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The self-test runner and its report.
//
// For each chosen entry, in order, on the error stream: CR, ESC "[K",
// "Running test: " and the description; then " OK" for a pass, or "\nERR: ",
// the message and "\n" for a failure. After the last: CR, ESC "[K",
// "Passed <n>/<total> tests\n"; then, when a test failed, on the output
// stream "\nFailed: " and the failed keys joined by blanks, "\n".
//
// The runner catches nothing: a fatal stop inside an action (or a word that
// names no test, reached in its turn) leaves at once, with no summary. The
// tests run on the in-memory file systems, whose background tasks end
// inside forkFS, so none is still running at the summary.

#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace gvm {

// One element of a run: an entry, or a word that named none (entry null),
// which stops the run with "<word> not found" when the runner reaches it.
struct TestChoice {
  Text word;
  const TTest *entry = nullptr;
};

// The choices of running the entries as they are.
std::vector<TestChoice> choicesOf(std::span<const TTest> entries);

struct TestOutcome {
  Text key;
  int64_t score = 0; // 1 passed, 0 failed
};

std::vector<TestOutcome> runTestList(std::span<const TestChoice> choices, const TestSink &err);

// Runs the choices and prints the summary (and the failed keys); true when
// every test passed.
bool runTests(std::span<const TestChoice> choices, const TestSink &err, const TestSink &out);

// Stops the run: "<word> not found".
[[noreturn]] void testNotFound(const Text &word);

} // namespace gvm
