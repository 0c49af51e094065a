// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/CompletionTests.hpp"

#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Interactive/Completion.hpp"
#include "GVM/Interactive/Grammar.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "GVM/Interactive/Status.hpp"
#include "GVM/Show.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace gvm {

namespace {

// The replacement texts offered for "ls <word>", in the order offered.
std::vector<Text> completeLs(TestStates &s, const InteractionStatus &status, const Text &word) {
  // Built on the first call and shared by all later ones, so nothing that belongs to one test may
  // be put into it. The test's state reaches it through the arguments.
  static const ShellCompletion complete =
      shellCompletion(commandGrammar(std::make_shared<ShellActions>()), PathListings{});
  return runTestStep(s, [&](ActionContext &ctx) {
    // The completer takes the text before the cursor reversed, nearest character first: for the
    // word "/s" it gets "s/ sl".
    const CompletionResult r = withSession(
        ctx, testEnvironmentId, [&] { return complete(status, ctx, reverseText("ls " + word)); });
    std::vector<Text> out;
    for (const CompletionCandidate &c : r.candidates)
      out.push_back(c.replacement);
    return out;
  });
}

InteractionStatus firstStatus(TestStates &s) {
  return runTestStep(s, [](ActionContext &ctx) { return initialStatus(ctx); });
}

void showsTexts(std::string &out, const std::vector<Text> &texts) {
  showsList(out, texts, [](std::string &o, const Text &t) { showsText(o, t); });
}

// Counts from 1, so "/some/dir/" with 100 gives "/some/dir/1" to "/some/dir/100", and `n` = 0
// gives an empty list.
std::vector<Text> numberedPaths(std::string_view prefix, int64_t n) {
  std::vector<Text> out;
  for (int64_t i = 1; i <= n; ++i)
    out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

} // namespace

// For the typed word x with y expected and nothing offered, the text is: No completion for
// (("x",["y"]),[]).
Text completionFailureMessage(const std::vector<CompletionMismatch> &failures) {
  std::string out = "No completion for ";
  bool first = true;
  for (const CompletionMismatch &f : failures) {
    if (!first)
      out += ", ";
    first = false;
    out += "((";
    showsText(out, f.typed);
    out += ',';
    showsTexts(out, f.expected);
    out += "),";
    showsTexts(out, f.offered);
    out += ')';
  }
  return out;
}

// The offered texts go into a set, so repeats among them do not matter. Repeats among the expected
// ones count each time: a, a, b against an offer of b gives 2.
int64_t missingCount(const std::vector<Text> &expected, const std::vector<Text> &offered) {
  const std::set<Text> given(offered.begin(), offered.end());
  return std::ranges::count_if(expected, [&](const Text &t) { return !given.contains(t); });
}

// Extra texts in the offer are accepted, which lets a directory hold more than the numbered files.
// With 98 of 100 found, the message starts with "2/100".
TestResult checkAllOffered(const std::vector<Text> &expected, const std::vector<Text> &offered) {
  if (int64_t missing = missingCount(expected, offered); missing > 0)
    return fail(std::to_string(missing) + "/" + std::to_string(expected.size()) +
                " files not present in completion");
  return {};
}

TestResult testFilenameCompletion() {
  MemFS files = emptyMemFS();
  for (const char *p : {"/some/a b", "/some/f 1", "/some/f 2"})
    files.mockWriteFile(p, "");
  TestStates s(testStateFull(), memoryOnly(std::move(files)));
  struct Case {
    Text typed;
    std::vector<Text> expected;
  };
  const Case cases[] = {{"/some/a\\ ", {"/some/a\\ b"}}, {"/some/f", {"/some/f\\ 1", "/some/f\\ 2"}}};
  // Mismatches are collected over all cases, so one message reports every case that failed.
  std::vector<CompletionMismatch> failures;
  for (const Case &c : cases) {
    const InteractionStatus status = firstStatus(s);
    std::vector<Text> offered = completeLs(s, status, c.typed);
    // Sorted copies are compared, so the order of the offer is free, while a missing, extra or
    // repeated text fails. The originals are kept for the message, which shows the offer in its
    // real order.
    std::vector<Text> sortedOffered = offered, sortedExpected = c.expected;
    std::ranges::sort(sortedOffered);
    std::ranges::sort(sortedExpected);
    if (sortedOffered != sortedExpected)
      failures.push_back({c.typed, c.expected, std::move(offered)});
  }
  if (failures.empty())
    return {};
  return fail(completionFailureMessage(failures));
}

TestResult testCommandCompletionLocal() {
  TestStates s(testStateFull(), someDirOverlay());
  const InteractionStatus status = firstStatus(s);
  return checkAllOffered(numberedPaths("/some/dir/", 100), completeLs(s, status, "/some/dir/"));
}

Test benchStorageCompletion(int64_t n) {
  return {"Command completion on storage with " + showNumberGrouped(n) + " files",
          [n](const TestSink &) -> TestResult {
            TestStates s(testStateFull(), oneTree(n));
            (void)scanSession(s, {"/some/dir"});
            // The text of this file is used below, as read, to name the storage in the context. An
            // empty text ends the test before it gets there.
            const Text sid = readTextOrWarn(s, "/some/dir/.gvm-id");
            if (sid.empty())
              return fail("Sid not found in dir");
            // What the completion knows of the storage comes from the
            // database file alone.
            TestStates r(testStateFull(), std::move(s.mock));
            r.setMockTime(10);
            (void)reloadDatabase(r);
            InteractionStatus status = firstStatus(r);
            // The old context has to be saved before the next line overwrites it.
            status._is_previousContext = status._is_context;
            status._is_context = InStorage{sid};
            // Inside the storage, paths start at its root, so the file scanned as "/some/dir/1" is
            // expected as "/1".
            return checkAllOffered(numberedPaths("/", n), completeLs(r, status, "/"));
          }};
}

} // namespace gvm
