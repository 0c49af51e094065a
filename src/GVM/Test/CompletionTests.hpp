// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell completion tests: "ls " and a word completed as the line
// editor asks, cursor at the end, inside one session of the test
// environment. "c-fn": names with spaces in the local context; "c-cwd": the
// 100 files of a local directory; "c-st-*": the n files at the root of a
// scanned storage, read back from the database.

#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <vector>

namespace gvm {

// One failed case: the typed word, the texts expected, those offered.
struct CompletionMismatch {
  Text typed;
  std::vector<Text> expected, offered;
};
// "No completion for ((\"<typed>\",[<expected>]),[<offered>])", the cases
// joined by ", ", each text as a quoted text.
Text completionFailureMessage(const std::vector<CompletionMismatch> &failures);

// How many of the expected texts are not offered.
int64_t missingCount(const std::vector<Text> &expected, const std::vector<Text> &offered);

// Success when every expected text is offered; else "<missing>/<expected
// count> files not present in completion".
TestResult checkAllOffered(const std::vector<Text> &expected, const std::vector<Text> &offered);

TestResult testFilenameCompletion();
TestResult testCommandCompletionLocal();
Test benchStorageCompletion(int64_t n);

} // namespace gvm
