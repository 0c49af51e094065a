// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/AddFilesTests.hpp"

#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Test/ScanChecks.hpp"
#include "GVM/Test/SeenFiles.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Time.hpp"

namespace gvm {

namespace {

// These tests scan files of a mock file system in one state, then move that file system into a
// fresh state and reload the database there. Only the mock leaves `firstSession`, so the knowledge
// the scanning state held in memory is dropped and the seen paths checked at the end come from
// what was written. Each later state takes the mock over from the one before it and gets a later
// mock time.
const Text someMarker = "/some/.gvm-id";

// The capture binds a reference, so the paths are not copied and the predicate must not outlive
// `k`. Callers use it within one expression while the state owning the knowledge is still alive.
SeenPredicate seenIn(const Knowledge &k) {
  return [&paths = seenFilePaths(k)](const Text &p) { return paths.contains(p); };
}

// The first session, its identity file and, when `needDatabase`, the
// database file; the mock state left for the next step.
Result<std::unique_ptr<MockFSState>> firstSession(std::unique_ptr<MockFSState> fixture,
                                                  const std::vector<Text> &roots,
                                                  bool needDatabase) {
  TestStates s(testStateAnswer2(), std::move(fixture));
  (void)scanSession(s, roots);
  // The session's own result is discarded above, so the marker file is the evidence that the scan
  // went through.
  if (!mockFileExists(s, someMarker))
    return fail("No id file was created");
  if (needDatabase && !mockFileExists(s, testDatabasePath))
    return fail("No id file was created");
  // A member is not moved implicitly on return, and a `unique_ptr` cannot be copied, hence the
  // explicit move.
  return std::move(s.mock);
}

} // namespace

TestResult testAddOneFile() {
  auto m = firstSession(twoTree("/some/dir", 10, "/some/dir/subdir", 10), {"/some/dir/1"}, false);
  if (!m)
    return fail(m.error());
  TestStates read(testStateSeenFilesCounter(), std::move(*m));
  read.setMockTime(10);
  (void)reloadDatabase(read);
  // Only "/some/dir/1" was given as a root, so its neighbours and the files of "subdir" must not
  // be counted.
  return checkOneFileSeen(static_cast<int64_t>(seenFilePaths(*read.app._st_knowledge).size()));
}

Test benchAddFiles(int64_t n) {
  // `n` is captured by value because the body runs after this function has returned.
  return {"Adding " + showNumberGrouped(n) + " files", [n](const TestSink &) -> TestResult {
            auto m = firstSession(twoTree("/some/dir", n, "/some/other", n),
                                  {"/some/dir", "/some/other"}, true);
            if (!m)
              return fail(m.error());
            TestStates read(testStateSeenFilesCounter(), std::move(*m));
            read.setMockTime(10);
            (void)reloadDatabase(read);
            return checkExpectedSeenPaths(n, seenIn(*read.app._st_knowledge));
          }};
}

Test benchAddFilesTwoStep(int64_t n) {
  return {"Adding " + showNumberGrouped(n) + " files - 2 step", [n](const TestSink &) -> TestResult {
            auto m = firstSession(twoTree("/some/dir", n, "/some/other", n), {"/some/dir"}, true);
            if (!m)
              return fail(m.error());
            TestStates count(testStateCounter(), std::move(*m));
            count.setMockTime(10);
            (void)reloadDatabase(count);
            // The counter must exceed `n`: with 100 files, 100 facts still fail and 101 pass.
            // Checking here tells a loss in the first session from one in the second.
            if (factCounter(*count.app._st_knowledge) <= n)
              return fail("Facts not found in DB");
            TestStates second(testStateFull(), std::move(count.mock));
            second.setMockTime(20);
            (void)scanSession(second, {"/some/other"});
            TestStates read(testStateSeenFiles(), std::move(second.mock));
            read.setMockTime(30);
            (void)reloadDatabase(read);
            return checkExpectedSeenPaths(n, seenIn(*read.app._st_knowledge));
          }};
}

} // namespace gvm
