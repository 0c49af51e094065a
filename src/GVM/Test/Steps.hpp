// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps the scanning, restoring and cache tests are made of, each run
// on the test stack over the states the test threads (GVM/Test/
// TestContext.hpp): a scan as one session of the test environment, a file's
// existence, the database read back into the state, a file read with a
// warning in place of a failure.

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Test/TestContext.hpp"

#include <optional>
#include <vector>

namespace gvm {

// withSession "some_env" over addFiles of the roots; the scan's answer.
bool scanSession(TestStates &s, const std::vector<Text> &roots,
                 std::optional<Priority> priority = std::nullopt);
bool mockFileExists(TestStates &s, const Text &path);
// The whole log replayed into the state; a log that cannot be read stops
// the program with its message.
LoadCounts reloadDatabase(TestStates &s);
// The file's text, or "" after a warning.
Text readTextOrWarn(TestStates &s, const Text &path);
// openDB of the kind with the given threshold, answering the caches it
// took; a failure stops the program with its message.
CachesOpened openDatabaseOrStop(TestStates &s, CacheSerialization kind, int64_t threshold);

} // namespace gvm
