// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed values the built-in tests start from: the constants many tests
// share, the application states (each call builds a new one: the knowledge
// is owned by the state) and the lookup of the test file "mutable".
//
// Every standard state holds the database "/home/user/.gvm/db", verbosity
// Quiet with tracing, no picture dates, no rescan, the initial operation
// environment, no session, no storages, debug counter 0; they differ in the
// question mode and the knowledge:
//
//   testStateFull              UseDefault  appKnowledge
//   testStateAnswer1 / 2       Use "1"/"2" appKnowledge
//   testStateStorages          UseDefault  storageDataKnowledge
//   testStateSeenFilesCounter  UseDefault  seenFilesKnowledge
//   testStateSeenFiles         UseDefault  SeenFiles alone
//   testStateCounter           UseDefault  FactCounter alone
//
// A Use answer answers one question; the questions after it take their
// defaults (askUser).

#include "GVM/GVMMonad.hpp"

#include <vector>

namespace gvm {

// A test's outcome: success, or the failure with its message.
using TestResult = Result<void>;

inline const Text testEnvironmentId = "some_env";
inline const Text testDatabasePath = "/home/user/.gvm/db";
inline const Text testAnswer = "2";
inline const Text testDirPrefix = "dir/";
inline const std::vector<Text> testOtherDirs = {"other/"};
inline const Text testDirPath = "/some/dir";
inline const Text testOtherPath = "/some/other";
inline const Text testFileName = "mutable";

inline TestResult factsNotFound() { return fail("Facts not found in DB"); }
inline TestResult noFileAdded() { return fail("No file was added. Expecting 1"); }
inline TestResult sidNotFound() { return fail("Sid not found in dir"); }
inline TestResult fidLost() { return fail("Some FID was lost"); }
inline TestResult fidNotInserted() { return fail("Some FID was not inserted"); }
inline TestResult noIdFile() { return fail("No id file was created"); }

GVMState testStateFull();
GVMState testStateAnswer1();
GVMState testStateAnswer2();
GVMState testStateStorages();
GVMState testStateSeenFilesCounter();
GVMState testStateSeenFiles();
GVMState testStateCounter();
// The file-id test's state: database "/tmp/no-gvm-db", verbosity Chatty,
// the known data alone.
GVMState fidTestState();
// The printed form of a state of fidTestState's shape.
std::string showTestState(const GVMState &s);

// The file index at "mutable" in the latest view of the first storage (by
// id) of the composition's known data. A fatal stop when there is no
// storage, or no file there.
FidIndex mutableFileIndex(const Knowledge &k);

} // namespace gvm
