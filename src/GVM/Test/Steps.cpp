// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Steps.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Test/TestStates.hpp"

namespace gvm {

// Wraps common actions as single steps on a test's states, so that tests read as a sequence of
// calls. A step runs its action through runTestStep with a context made for it. Where a failure
// would make the rest of the test meaningless, the Result is unwrapped after the step and the
// program stops.
bool scanSession(TestStates &s, const std::vector<Text> &roots, std::optional<Priority> priority) {
  return runTestStep(s, [&](ActionContext &ctx) {
    return withSession(ctx, testEnvironmentId, [&] { return addFiles(ctx, priority, roots); });
  });
}

bool mockFileExists(TestStates &s, const Text &path) {
  return runTestStep(s, [&](ActionContext &ctx) { return ctx.doesFileExist(path); });
}

LoadCounts reloadDatabase(TestStates &s) {
  Result<LoadCounts> r = runTestStep(s, [&](ActionContext &ctx) {
    // The log view is used up inside the callback; only the counts leave the step.
    return readOpsFile(ctx, [&](std::string_view log) { return testLoadOps(ctx, log); });
  });
  if (!r)
    fatalError(r.error().text());
  return *r;
}

Text readTextOrWarn(TestStates &s, const Text &path) {
  return runTestStep(s, [&](ActionContext &ctx) {
    // A file that cannot be read and an empty one give the same answer, so callers cannot tell
    // them apart.
    return warnOnError(ctx, Text(), ctx.readFromFile(path));
  });
}

CachesOpened openDatabaseOrStop(TestStates &s, CacheSerialization kind, int64_t threshold) {
  Result<CachesOpened> r =
      runTestStep(s, [&](ActionContext &ctx) { return openDB(ctx, kind, threshold); });
  if (!r)
    fatalError(r.error().text());
  // r is local and not used again, so the caches are moved out of it.
  return std::move(*r);
}

} // namespace gvm
