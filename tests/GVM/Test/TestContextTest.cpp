// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Test/SeenFiles.hpp"
#include "GVM/Test/TestContext.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Digest.hpp"
#include "support/CatchOf.hpp"
#include "support/ScriptedFS.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Exercises runTestStep and runMockStep, which run an action on an in-memory file system and put
// the results back into the caller's states. A test sets up TestStates, runs one or more steps,
// and then inspects the mock files, the operation buffer and the application state separately.
// Later tests move or copy the mock into new states, so that what was written by one step is read
// by another with fresh knowledge. A fatal error leaves the step as an exception, which the helper
// here turns into its message, or into an empty text when nothing was thrown.
template <class F> std::string fatalText(F &&f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

// The placeholder lets a missing file fail a comparison with a readable value, where reading an
// empty optional would not.
Bytes fileOf(const TestStates &s, const Text &path) {
  return s.mock->mockLookupFile(path).value_or("<absent>");
}

Bytes sha1Of(std::string_view bytes) {
  Sha1 h;
  h.update(bytes);
  return h.finish();
}

// A session of the test environment with one label (a session that records
// nothing is not written).
void labelSession(TestStates &s, const Text &label) {
  runTestStep(s, [&](ActionContext &ctx) {
    withSession(ctx, testEnvironmentId,
                [&] { recordOp(ctx, op::AddEnvironmentLabel{testEnvironmentId, label}); });
  });
}

TEST(TestContextTest, SessionTakesTheMockClockAndLandsInTheDatabaseFile) {
  TestStates s(testStateFull(), oneTree(3));
  s.setMockTime(10);
  labelSession(s, "L");
  EXPECT_EQ(s.mock->mockNow(), 10) << "writes do not move the clock";
  // withSession must clear the session it opened, or the next step on these states would start
  // inside it.
  EXPECT_FALSE(s.app._st_session.has_value());
  EXPECT_EQ(s.mock->mockListFiles().size(), 4u) << "the tree's three and the database";
  Bytes db = fileOf(s, testDatabasePath);
  std::vector<SessionDigest> sessions = testSessionDigests(db);
  ASSERT_EQ(sessions.size(), 1u);
  // With a single session, its bytes must be the whole database file.
  EXPECT_EQ(sessions[0].bytes, db) << "one header and its body, nothing else";
  EXPECT_EQ(sessions[0].header.sdat_env, testEnvironmentId);
  EXPECT_EQ(sessions[0].header.sdat_ts, 10);
  EXPECT_EQ(s.buffer.count(), 0) << "the session's buffer was emptied";
}

TEST(TestContextTest, SessionDigestsRunOverWholeSessions) {
  TestStates s(testStateFull(), oneTree(0));
  labelSession(s, "L");
  // Moving the clock gives the second session its own timestamp, which tells the two apart
  // although their labels are equal.
  s.setMockTime(20);
  labelSession(s, "L");
  auto read = runTestStep(s, [](ActionContext &ctx) { return readOpsFile(ctx, testSessionDigests); });
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  Bytes db = fileOf(s, testDatabasePath);
  EXPECT_EQ(sessionDigestOf((*read)[0]), sha1Of((*read)[0].bytes));
  // The digest runs on from the sessions before: the first covers only its own bytes, the second
  // covers both sessions and so equals the SHA-1 of the whole file.
  EXPECT_EQ(sessionDigestOf((*read)[1]), sha1Of(db));
  EXPECT_EQ((*read)[0].bytes + (*read)[1].bytes, db);
  EXPECT_EQ((*read)[1].header.sdat_ts, 20);

  TestStates none(testStateFull(), oneTree(0));
  // No session was recorded in these states, so the database file does not exist. The read reports
  // that as an error value and does not throw.
  auto missing =
      runTestStep(none, [](ActionContext &ctx) { return readOpsFile(ctx, testSessionDigests); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "File /home/user/.gvm/db not found");
}

TEST(TestContextTest, ForkedTaskKeepsItsFilesAndDropsItsStates) {
  TestStates s(testStateFull(), oneTree(0));
  runTestStep(s, [](ActionContext &ctx) {
    ctx.appendToBuffer("abc");
    // The task gets the shared files but its own state and buffer. Its counter of 99 and its three
    // bytes \"def\" are dropped, so afterwards the counter is 0 and the buffer holds 3 bytes, not
    // 6.
    ctx.forkFS([](FileSystem &fs) {
      ActionContext &task = actionContextOf(fs);
      task.state()._st_debugCounter = 99;
      task.appendToBuffer("def");
      ASSERT_TRUE(task.appendToFile("/forked", "x"));
    });
    // The task has run to its end when forkFS returns.
    EXPECT_TRUE(ctx.doesFileExist("/forked"));
  });
  EXPECT_EQ(fileOf(s, "/forked"), "x");
  EXPECT_EQ(s.app._st_debugCounter, 0);
  EXPECT_EQ(s.buffer.count(), 3);
}

TEST(TestContextTest, TheRefusalsReachTheTest) {
  TestStates s(testStateFull(), oneTree(0));
  // Runs one action as a step and gives back the text of the fatal error that stopped it. All the
  // refusals use the same states, so each also shows that the one before left them usable.
  auto refusal = [&](auto &&action) {
    return fatalText([&] { runTestStep(s, [&](ActionContext &ctx) { action(ctx); }); });
  };
  EXPECT_EQ(refusal([](ActionContext &ctx) { (void)ctx.createSymlink("/t", "/l"); }),
            "Not implemented in Mock FS monads");
  EXPECT_EQ(refusal([](ActionContext &ctx) {
              controlIO<int>(ctx, [](auto &run) { return run([] { return 1; }); });
            }),
            "controlIO for MockFS not implemented");
  // Without leave to create parents, /x/y is refused because /x does not exist.
  EXPECT_EQ(refusal([](ActionContext &ctx) { (void)ctx.createDirectoryIfMissing(false, "/x/y"); }),
            "Unable to create /x/y");
  bool handled = false;
  // The mock does not hand a fatal error to a catchFS handler, even one of the matching type. The
  // error goes on to the caller of the step, and the flag shows that the handler did not run.
  EXPECT_EQ(refusal([&](ActionContext &ctx) {
              testsupport::catchFSOf<FatalError>(
                  ctx, [&] { fatalError("inside catchFS"); },
                  [&](const FatalError &) { handled = true; });
            }),
            "inside catchFS");
  EXPECT_FALSE(handled);
  // The states are handed back after a stop.
  ASSERT_NE(s.mock, nullptr);
  // The refused directory left no trace: neither /x nor /x/y is listed.
  EXPECT_EQ(s.mock->mockListDirs(), (std::vector<Text>{"/", "/some", "/some/dir"}));
}

TEST(TestContextTest, MockStepsKeepTheirBufferAndFilesAndCopiesStayApart) {
  std::unique_ptr<MockFSState> mock = memoryOnly();
  OpBuffer buffer;
  // A mock step has files and a buffer but no application state. Its return value is passed
  // through to the caller.
  int64_t length = runMockStep(mock, buffer, [](IOWithBuffer &fs) {
    fs.appendToBuffer("abc");
    EXPECT_TRUE(fs.appendToFile("/f", "x"));
    return fs.bufferLength();
  });
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer.count(), 3);
  EXPECT_EQ(mock->mockLookupFile("/f"), "x");
  EXPECT_EQ(fatalText([&] {
              runMockStep(mock, buffer, [](IOWithBuffer &fs) { (void)fs.createSymlink("/a", "/b"); });
            }),
            "Not implemented in Mock FS monads");
  ASSERT_NE(mock, nullptr) << "handed back after the stop";

  TestStates older(testStateFull(), std::move(mock), std::move(buffer));
  // The copy must own its own mock. If the two shared one, the append below would also turn the
  // older state's /f into \"xy\".
  TestStates newer = older;
  newer.setMockTime(30);
  runTestStep(newer, [](ActionContext &ctx) {
    ctx.state()._st_debugCounter = 1;
    ctx.appendToBuffer("d");
    EXPECT_TRUE(ctx.appendToFile("/f", "y"));
  });
  EXPECT_EQ(newer.mock->mockLookupFile("/f"), "xy");
  EXPECT_EQ(newer.buffer.count(), 4);
  EXPECT_EQ(newer.app._st_debugCounter, 1);
  EXPECT_EQ(older.mock->mockLookupFile("/f"), "x");
  EXPECT_EQ(older.mock->mockNow(), 0);
  // The older buffer keeps the 3 bytes it was given, while the newer one grows to 4.
  EXPECT_EQ(older.buffer.count(), 3);
  EXPECT_EQ(older.app._st_debugCounter, 0);
}

TEST(TestContextTest, UseAnswersOneQuestionWithoutTheTerminal) {
  testsupport::ScriptedFS host;
  TestStates s(testStateAnswer2(), oneTree(0));
  auto answers = runTestStep(
      s,
      [](ActionContext &ctx) {
        // The prepared answer \"2\" serves only the first question. The second gets the \"1\"
        // passed to askUser, which shows that the prepared answer was used up.
        Text first = askUser(ctx, "1", "Which?");
        Text second = askUser(ctx, "1", "And?");
        return std::pair(first, second);
      },
      &host);
  EXPECT_EQ(answers, std::pair(Text("2"), Text("1")));
  EXPECT_TRUE(host.events().empty()) << "nothing asked, nothing printed";
}

TEST(TestContextTest, ScanOnTheMockSetsUpTheStorageAndRecordsTheTree) {
  TestStates s(testStateFull(), oneTree(10));
  bool scanned = runTestStep(s, [](ActionContext &ctx) {
    return withSession(ctx, testEnvironmentId,
                       [&] { return addFiles(ctx, std::nullopt, {testDirPath}); });
  });
  EXPECT_TRUE(scanned);
  EXPECT_TRUE(s.mock->mockFileSize("/some/dir/.gvm-id").has_value());

  // Only the mock file system moves over. The new states start with empty knowledge, so the paths
  // found below can come only from replaying the log.
  TestStates back(testStateSeenFilesCounter(), std::move(s.mock));
  auto loaded = runTestStep(back, [](ActionContext &ctx) {
    return readOpsFile(ctx, [&](std::string_view log) { return testLoadOps(ctx, log); });
  });
  ASSERT_TRUE(loaded);
  const std::set<Text> &paths = seenFilePaths(back.app._st_knowledge.get());
  EXPECT_EQ(paths.size(), 11u) << "the ten and the storage's identity file";
  EXPECT_TRUE(paths.contains("10"));
  EXPECT_TRUE(paths.contains(".gvm-id"));
}

// A fact count the log cannot give: the opening that finds it took the cache.
TEST(TestContextTest, OpenWritesBothCacheKindsAndTakesThemAgain) {
  TestStates s(testStateFull(), oneTree(2));
  runTestStep(s, [](ActionContext &ctx) {
    withSession(ctx, testEnvironmentId, [&] { return addFiles(ctx, std::nullopt, {testDirPath}); });
  });
  auto digests = runTestStep(s, [](ActionContext &ctx) { return readOpsFile(ctx, testSessionDigests); });
  ASSERT_TRUE(digests);
  // The digest of the last session is part of the cache file's name, so it is needed to find the
  // file that openDB writes.
  const Bytes &last = digests->back().digest;
  const Text dir = "/home/user/.gvm";
  const Text name = appKnowledge()->knowledgeName();

  for (CacheSerialization kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    testsupport::ScriptedFS host;
    // Each kind starts from its own clone, so the cache written for the first kind is not there
    // when the second is opened.
    TestStates open(testStateFull(), s.mock->clone());
    ASSERT_TRUE(runTestStep(open, [&](ActionContext &ctx) { return openDB(ctx, kind, 0); }, &host));
    const Text cache = cacheFileName(kind, dir, name, last);
    ASSERT_TRUE(open.mock->mockFileSize(cache).has_value()) << cache;
    int64_t counted = componentOf<FactCounter>(open.app._st_knowledge.get()).fc_c;
    EXPECT_GT(counted, 0);

    // The same cache name holding a count that differs from the log's.
    open.mock->mockDeleteFile(cache);
    // Replaying the log would give the old count. If that is 5, the planted cache says 1005, and
    // reading 1005 back proves that the cache was used.
    componentOf<FactCounter>(open.app._st_knowledge.edit()).fc_c = counted + 1000;
    std::vector<Bytes> all;
    for (const auto &d : *digests)
      all.push_back(d.digest);
    ASSERT_TRUE(runTestStep(open, [&](ActionContext &ctx) { return withKnowledgeCache(ctx, kind, all); }));

    // The edited knowledge stays behind with the old states. Only the files move on, so the raised
    // count can reach the new states only through the cache.
    TestStates again(testStateFull(), std::move(open.mock));
    std::vector<Text> before = again.mock->mockListFiles();
    ASSERT_TRUE(runTestStep(again, [&](ActionContext &ctx) { return openDB(ctx, kind, 0); }, &host));
    EXPECT_EQ(componentOf<FactCounter>(again.app._st_knowledge.get()).fc_c, counted + 1000);
    EXPECT_EQ(again.mock->mockListFiles(), before) << "nothing replayed, so nothing written";
    // The same host serves both openings, so this covers warnings from the first one as well.
    EXPECT_TRUE(host.lines().empty()) << "no warning";
  }
}

} // namespace
} // namespace gvm
