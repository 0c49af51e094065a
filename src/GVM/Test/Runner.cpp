// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Runner.hpp"

#include <string>

namespace gvm {

namespace {

// Runs the chosen tests in order and reports on them. runTests hands the choices to runTestList,
// which calls the entries' actions and records a score of 1 or 0, then adds up the scores for the
// summary. The sequence below returns to the start of the line and erases it, so a passed test's
// line is overwritten by what follows.
constexpr std::string_view statusStart = "\r\x1b[K";

} // namespace

std::vector<TestChoice> choicesOf(std::span<const TTest> entries) {
  std::vector<TestChoice> out;
  out.reserve(entries.size());
  for (const TTest &t : entries)
    out.push_back({t.key, &t});
  return out;
}

void testNotFound(const Text &word) { fatalError(word + " not found"); }

std::vector<TestOutcome> runTestList(std::span<const TestChoice> choices, const TestSink &err) {
  std::vector<TestOutcome> outcomes;
  for (const TestChoice &choice : choices) {
    // Looked at only when its turn comes, so the tests chosen before an unknown word have already
    // run.
    if (!choice.entry)
      testNotFound(choice.word);
    const TTest &entry = *choice.entry;
    err(std::string(statusStart) + "Running test: " + entry.test.description);
    TestResult r = entry.test.action(err);
    if (r) {
      err(" OK");
      outcomes.push_back({entry.key, 1});
    } else {
      err("\nERR: " + r.error().text() + "\n");
      outcomes.push_back({entry.key, 0});
    }
  }
  return outcomes;
}

bool runTests(std::span<const TestChoice> choices, const TestSink &err, const TestSink &out) {
  const std::vector<TestOutcome> outcomes = runTestList(choices, err);
  // The tests' cache writes are done by now: the in-memory file systems run
  // a task to its end before forkFS returns.
  int64_t passed = 0;
  std::string failed;
  bool anyFailed = false;
  for (const TestOutcome &o : outcomes) {
    passed += o.score;
    // Scores 1, 0, 0 for keys a, b, c give "Passed 1/3" and "Failed: b c".
    if (o.score == 0) {
      failed += (anyFailed ? " " : "") + o.key;
      anyFailed = true;
    }
  }
  err(std::string(statusStart) + "Passed " + std::to_string(passed) + "/" +
      std::to_string(outcomes.size()) + " tests\n");
  // An empty run ends here too: it reports 0/0 and counts as passed.
  if (!anyFailed)
    return true;
  out("\nFailed: " + failed + "\n");
  return false;
}

} // namespace gvm
