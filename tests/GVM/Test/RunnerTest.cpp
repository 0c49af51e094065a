// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Checks.hpp"
#include "GVM/Test/Runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gvm {
namespace {

// Runs small made-up entries through the runner and compares everything it writes to its two
// streams, then tests the equality and path-joining checks. S is the prefix of each progress line:
// a carriage return and the terminal sequence that erases to the end of the line, so new progress
// overwrites the text before it. Progress, errors and the summary go to the error stream; the
// output stream gets only the failed keys.
const std::string S = "\r\x1b[K";

struct Streams {
  std::string err, out;
  // The sinks capture this, so the Streams object must outlive them and stay where it is.
  TestSink errSink() {
    return [this](std::string_view s) { err += s; };
  }
  TestSink outSink() {
    return [this](std::string_view s) { out += s; };
  }
};

TTest passing(Text key, Text description = "d") {
  return Fast(key, {description, [](const TestSink &) -> TestResult { return {}; }});
}
TTest failing(Text key, Text message, Text description = "d") {
  // The message is captured by value because the action runs after this function has returned.
  return Slow(key, {description, [message](const TestSink &) -> TestResult { return fail(message); }});
}

struct RunCase {
  const char *name;
  std::vector<TTest> entries;
  std::string err, out;
  bool allPassed;
};

// A passing entry ends with OK and no line break, so the next prefix overwrites it, while a
// failure puts ERR on a new line that stays visible. An empty list counts as passed with 0/0.
TEST(TestRunner, ReportsEveryEntryAndTheFailedKeys) {
  const std::vector<RunCase> cases = {
      {"empty", {}, S + "Passed 0/0 tests\n", "", true},
      {"all pass",
       {passing("a", "A"), passing("b", "B")},
       S + "Running test: A OK" + S + "Running test: B OK" + S + "Passed 2/2 tests\n",
       "",
       true},
      {"first and third fail",
       {failing("k1", "m1"), passing("k2"), failing("k3", "m3")},
       S + "Running test: d\nERR: m1\n" + S + "Running test: d OK" + S + "Running test: d\nERR: m3\n" +
           S + "Passed 1/3 tests\n",
       "\nFailed: k1 k3\n",
       false},
      {"empty message", {failing("k", "")}, S + "Running test: d\nERR: \n" + S + "Passed 0/1 tests\n",
       "\nFailed: k\n", false},
      {"join dir then a failure",
       {passing("jd", "Join dir"), failing("a1f", "M", "Adding 1 file")},
       S + "Running test: Join dir OK" + S + "Running test: Adding 1 file\nERR: M\n" + S +
           "Passed 1/2 tests\n",
       "\nFailed: a1f\n",
       false},
  };
  for (const RunCase &c : cases) {
    Streams s;
    const bool passed = runTests(choicesOf(c.entries), s.errSink(), s.outSink());
    EXPECT_EQ(s.err, c.err) << c.name;
    EXPECT_EQ(s.out, c.out) << c.name;
    EXPECT_EQ(passed, c.allPassed) << c.name;
  }
}

TEST(TestRunner, AnEntryGivenTwiceRunsAndCountsTwice) {
  int runs = 0;
  // The action writes its figure straight after the entry's description, before the result is
  // known.
  const TTest t = Fast("x", {"X", [&](const TestSink &err) -> TestResult {
                               err(" figure");
                               ++runs;
                               return fail("no");
                             }});
  // Both choices point at the same entry; nothing merges them, so it runs twice and its key is
  // listed twice.
  const std::vector<TestChoice> twice = {{"x", &t}, {"x", &t}};
  Streams s;
  EXPECT_FALSE(runTests(twice, s.errSink(), s.outSink()));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(s.err, S + "Running test: X figure\nERR: no\n" + S + "Running test: X figure\nERR: no\n" +
                       S + "Passed 0/2 tests\n");
  EXPECT_EQ(s.out, "\nFailed: x x\n");
}

TEST(TestRunner, AStopEndsTheRunWithoutSummary) {
  int laterRuns = 0;
  const std::vector<TTest> entries = {
      passing("a", "A"),
      Fast("b", {"B", [](const TestSink &) -> TestResult { fatalError("broken"); }}),
      Fast("c", {"C", [&](const TestSink &) -> TestResult {
                   ++laterRuns;
                   return {};
                 }}),
  };
  Streams s;
  // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          (void)runTests(choicesOf(entries), s.errSink(), s.outSink());
        } catch (const FatalError &e) {
          EXPECT_EQ(e.message(), "broken");
          throw;
        }
      },
      FatalError);
  // B had been announced but has neither OK nor ERR, and no summary follows.
  EXPECT_EQ(s.err, S + "Running test: A OK" + S + "Running test: B");
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(laterRuns, 0);

  // A word that names no entry stops the run when it is reached.
  const TTest first = passing("fi", "F");
  const std::vector<TestChoice> words = {{"fi", &first}, {"nope", nullptr}};
  Streams w;
  try {
    (void)runTests(words, w.errSink(), w.outSink());
    ADD_FAILURE() << "no stop";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "nope not found");
  }
  // Words are not checked ahead: fi has already run, and nope is not announced.
  EXPECT_EQ(w.err, S + "Running test: F OK");
  EXPECT_EQ(w.out, "");
}

TEST(TestChecks, CheckEqual) {
  EXPECT_TRUE(checkEqual("any label", -3, -3));
  // The label is copied as given, which is why its own equals sign precedes the colon.
  EXPECT_EQ(checkEqual("count = ", 10, 0).error().text(),
            "Mismatch in count = : expected 10, got 0");
  EXPECT_EQ(checkEqual("n", 10, -7).error().text(), "Mismatch in n: expected 10, got -7");
}

TEST(TestChecks, JoinDirStopsAtTheFirstWrongCase) {
  EXPECT_TRUE(testJoinDir());
  std::vector<std::string> asked;
  // Right for the first case only.
  auto join = [&](std::string_view base, std::string_view path) -> Text {
    asked.push_back(std::string(base) + "|" + std::string(path));
    // Answers /a for base /a/b and /x otherwise, so the second case, a/b with .., fails and asked
    // ends with two entries.
    return base == "/a/b" ? "/a" : "/x";
  };
  EXPECT_EQ(testJoinDir(join).error().text(), "a/b join .. = /x <> a");
  EXPECT_EQ(asked, (std::vector<std::string>{"/a/b|..", "a/b|.."}));
  EXPECT_EQ(testJoinDir([](auto, auto) -> Text { return "q"; }).error().text(),
            "/a/b join .. = q <> /a");
}

} // namespace
} // namespace gvm
