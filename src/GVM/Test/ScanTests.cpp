// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/ScanTests.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Test/ScanChecks.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

namespace {

// Drives scans over an in-memory file system and checks or repeats them. A test is a chain of
// TestStates: the mock file system moves from one state to the next, while the application state
// starts anew, so a later phase knows an earlier one only through the files, unless something is
// carried over by hand. A state whose mock has been moved out must not run another step.
const Text mutablePath = "/some/dir/mutable";

} // namespace

TestResult testRescan() {
  TestStates s(testStateFull(), someDirOverlay());
  runTestStep(s, [&](ActionContext &ctx) {
    warnOnErrorUnit(ctx, ctx.appendToFile(mutablePath, std::string(10000, 'a')));
  });
  (void)scanSession(s, {"/some/dir"});
  // Kept because the later phases are compared with the file index this first scan gave.
  const GVMState reference = s.app;

  // The same size, other bytes; the database read back.
  TestStates t(testStateFull(), std::move(s.mock));
  t.setMockTime(10);
  runTestStep(t, [&](ActionContext &ctx) {
    Result<void> r = ctx.deleteFile(mutablePath);
    // Appending only after a successful delete keeps the size at 10000; on top of the old bytes it
    // would become 20000 and no longer be a same-size change.
    if (r)
      r = ctx.appendToFile(mutablePath, std::string(10000, 'A'));
    warnOnErrorUnit(ctx, r);
  });
  (void)reloadDatabase(t);
  (void)scanSession(t, {"/some/dir"});
  // An unchanged index means the scan took the file for the one already known; a new index means
  // its content was read as a different file.
  const FidIndex first = mutableFileIndex(*reference._st_knowledge);
  if (mutableFileIndex(*t.app._st_knowledge) != first)
    return fail("Expecting file change NOT to be detected");

  TestStates u(testStateFull(), std::move(t.mock));
  u.setMockTime(20);
  (void)reloadDatabase(u);
  // Set on the fresh state before its scan; the file itself is not touched again, so the flag is
  // what differs from the phase before.
  u.app._st_withRescan = true;
  (void)scanSession(u, {"/some/dir"});
  if (mutableFileIndex(*u.app._st_knowledge) == first)
    return fail("Expecting file change to be detected with rescan");
  return {};
}

TestResult testRequirements() {
  TestStates s(testStateFull(), oneTree(10));
  (void)scanSession(s, {"/some/dir"});
  // Not read back: the knowledge is the second session's alone.
  TestStates t(testStateFull(), std::move(s.mock));
  t.setMockTime(10);
  (void)scanSession(t, {"/some/dir"}, Priority::asManyAsPossible());
  // A file without any positive priority stops the program inside this call instead of failing the
  // test.
  if (hasFileBelowMaxPriority(kd_files(*t.app._st_knowledge)))
    return fail("Re-added files don't have max priority");
  return {};
}

Test benchAddRemove(int64_t n) {
  return {"Adding and removing " + showNumberGrouped(n) + " files",
          [n](const TestSink &) -> TestResult {
            TestStates s(testStateFull(), oneTree(n));
            s.setMockTime(10);
            (void)scanSession(s, {"/some/dir"});
            TestStates t(testStateFull(), std::move(s.mock));
            t.setMockTime(20);
            // A failed delete is handed to the warning helper and does not change the benchmark's
            // result.
            runTestStep(t, [&](ActionContext &ctx) {
              for (int64_t i = 1; i <= n; ++i)
                warnOnErrorUnit(ctx, ctx.deleteFile("/some/dir/" + std::to_string(i)));
            });
            (void)scanSession(t, {"/some/dir"});
            return {};
          }};
}

TestResult checkScanLeftItsFiles(TestStates &s) {
  if (!mockFileExists(s, "/some/.gvm-id"))
    return fail("No id file was created");
  if (!mockFileExists(s, testDatabasePath))
    return fail("No database file was created");
  return {};
}

Test benchManyScans(int64_t a, int64_t b) {
  return {"Adding " + showNumberGrouped(a) + " files " + showNumberGrouped(b) + " times",
          [a, b](const TestSink &) -> TestResult {
            // Fewer than one repetition succeeds at once, without building the tree.
            if (b < 1)
              return {};
            std::unique_ptr<MockFSState> mock = oneTree(a);
            LogPosition left;
            for (int64_t i = 1; i <= b; ++i) {
              // A fresh state each time: the storage is found again by
              // its identity file. It knows, as a run that read the file
              // would, where the file's last whole session lies (its
              // registry is fresh, so its sessions carry full identities).
              TestStates r(testStateAnswer2(), std::move(mock));
              // In the first round these are the default values, as no session has ended yet.
              r.app._st_logPosition._lp_lastStart = left._lp_lastStart;
              r.app._st_logPosition._lp_lastEnd = left._lp_lastEnd;
              r.setMockTime(i);
              (void)scanSession(r, {"/some/dir"});
              // Must come before the mock is moved out below, since the check runs its steps on
              // r's file system.
              if (TestResult ok = checkScanLeftItsFiles(r); !ok)
                return ok;
              left = r.app._st_logPosition;
              mock = std::move(r.mock);
            }
            return {};
          }};
}

} // namespace gvm
