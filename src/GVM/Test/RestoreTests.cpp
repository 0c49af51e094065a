// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/RestoreTests.hpp"

#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/StoryTree/Types.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

namespace {

const Text someDirMarker = "/some/dir/.gvm-id";

Text numbered(std::string_view dir, int64_t i) { return std::string(dir) + std::to_string(i); }

// A session that restores the whole storage at the latest time into `dest`;
// a failed restore is only a warning.
void restoreSession(TestStates &s, const Text &sid, const Text &dest) {
  runTestStep(s, [&](ActionContext &ctx) {
    withSession(ctx, testEnvironmentId, [&] {
      auto r = restoreByCopy(ctx, true, TimeSpec::At(latestStoryTime), sid, "", dest);
      warnOnErrorUnit(ctx, r ? Result<void>() : Result<void>(std::unexpected(r.error())));
    });
  });
}

// "File <i> not restored" at the first number whose copy in `copyDir`
// differs from the original (two missing files are equal).
TestResult checkRestored(TestStates &s, const std::vector<int64_t> &numbers, std::string_view copyDir) {
  return runTestStep(s, [&](ActionContext &ctx) -> TestResult {
    for (int64_t i : numbers) {
      const Text original = warnOnError(ctx, Text(), ctx.readFromFile(numbered("/some/dir/", i)));
      const Text copy = warnOnError(ctx, Text(), ctx.readFromFile(numbered(copyDir, i)));
      if (original != copy)
        return fail("File " + std::to_string(i) + " not restored");
    }
    return {};
  });
}

std::vector<int64_t> numbersWhere(bool tenth) {
  std::vector<int64_t> out;
  for (int64_t i = 1; i <= 100; ++i)
    if ((i % 10 == 0) == tenth)
      out.push_back(i);
  return out;
}

// A phase from the test's first state and an empty buffer, at `clock`.
TestStates phase(std::unique_ptr<MockFSState> mock, int64_t clock) {
  TestStates s(testStateFull(), std::move(mock));
  s.setMockTime(clock);
  return s;
}

} // namespace

TestResult testAddRestore() {
  TestStates scan(testStateFull(), someDirOverlay());
  (void)scanSession(scan, {"/some/dir"});

  TestStates first = phase(std::move(scan.mock), 100);
  const Text sid = readTextOrWarn(first, someDirMarker);
  (void)reloadDatabase(first);
  restoreSession(first, sid, "/some/dir_copy");
  std::vector<int64_t> all;
  for (int64_t i = 1; i <= 100; ++i)
    all.push_back(i);
  if (TestResult r = checkRestored(first, all, "/some/dir_copy/"); !r)
    return r;

  TestStates rescan = phase(std::move(first.mock), 200);
  const std::vector<int64_t> deleted = numbersWhere(true);
  runTestStep(rescan, [&](ActionContext &ctx) {
    for (int64_t i : deleted)
      warnOnErrorUnit(ctx, ctx.deleteFile(numbered("/some/dir/", i)));
  });
  (void)reloadDatabase(rescan);
  (void)scanSession(rescan, {"/some/dir"});

  TestStates second = phase(std::move(rescan.mock), 300);
  const Text sid2 = readTextOrWarn(second, someDirMarker);
  (void)reloadDatabase(second);
  restoreSession(second, sid2, "/some/dir_copy2");
  if (TestResult r = checkRestored(second, numbersWhere(false), "/some/dir_copy2/"); !r)
    return r;
  for (int64_t i : deleted)
    if (const Text p = numbered("/some/dir_copy2/", i); mockFileExists(second, p))
      return fail("File " + p + " should not have been restored");
  return {};
}

Test benchMultiRestore(int64_t n, int64_t k) {
  return {"Restoring " + showNumberGrouped(n) + " files " + showNumberGrouped(k) + " times",
          [n, k](const TestSink &) -> TestResult {
            TestStates s(testStateFull(), oneTree(n));
            (void)scanSession(s, {"/some/dir"});
            const Text sid = readTextOrWarn(s, someDirMarker);
            // Every repetition starts from what the scan left: the storage
            // and its files known, none of the earlier restores replayed.
            const GVMState scanned = s.app;
            std::unique_ptr<MockFSState> mock = std::move(s.mock);
            for (int64_t i = 1; i <= k; ++i) {
              TestStates rep(scanned, std::move(mock));
              rep.setMockTime(100 + 10 * i);
              restoreSession(rep, sid, "/some/dir_" + std::to_string(i));
              mock = std::move(rep.mock);
            }
            return {};
          }};
}

} // namespace gvm
