// SPDX-License-Identifier: GPL-3.0-or-later
// The commands as the program runs them, on real files in a scratch HOME.
#include "gravenmoor/Commands.hpp"
#include "gravenmoor/ProgramRun.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;
using programtest::firstLine;
using programtest::runMain;
using programtest::RunResult;
namespace fs = std::filesystem;

// A scratch HOME with a tree to scan: two files of one content, one of
// another.
class CommandsTest : public ::testing::Test {
protected:
  // The two contents differ in length (4 and 5 bytes), so the sizes expected below can be told
  // apart. Making tree/sub also makes tree itself.
  void SetUp() override {
    fs::create_directories(tree + "/sub");
    writeFile(tree + "/a", "same");
    writeFile(tree + "/sub/b", "same");
    writeFile(tree + "/c", "other");
  }

  // What one run leaves for the next is the files under this HOME; the input holds the answers to
  // the questions a command may ask, one a line.
  RunResult run(std::vector<Text> words, const std::string &input = "") {
    return runMain(words, home.path(), input);
  }
  // A scan that sets the tree up as a new storage labelled "photos".
  void firstScan() {
    // The answer 1 picks a new storage and the next line is its label. A failed ASSERT leaves this
    // helper but not the test that called it, so the first checks after the call may then fail as
    // well.
    RunResult r = run({"-a", tree}, "1\nphotos\n");
    ASSERT_EQ(r.failure, "");
  }
  std::vector<SessionSlice> sessionsOf(const std::string &bytes) {
    return splitSessions(bytes).sessions;
  }

  // Must stay the first member: tree and db are built from it, and members are initialised in the
  // order they are declared.
  TempDir home;
  const std::string tree = home / "tree";
  const std::string db = home / ".gvm/db.gvm";
};

// Checks the reports against each other as well as against fixed texts: the ids come from the
// identity files that the scan leaves, so the scan has to run first.
TEST_F(CommandsTest, AScanIsSeenByEveryReport) {
  firstScan();
  const std::string sid = readFile(tree + "/.gvm-id");
  const std::string env = readFile(home / ".gvm/env-id");

  // The environment id must match exactly, while the session id, the time and the last number vary
  // from run to run and are checked by form alone.
  EXPECT_TRUE(std::regex_match(run({"-s", "sessions"}).out,
                               std::regex("V0_1 [0-9a-f]{32} " + env +
                                          " \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\d+\n")));
  // The identity file is a file of the storage too.
  EXPECT_EQ(run({"-s", "coverage"}).out, "(1,2,66.666664)\n(2,1,33.333332)\n");
  // Files are counted by content: "same" once with 4 bytes, "other" with 5 and the identity file
  // with 32 make 3 files and 41 bytes. The line of facts before them is left unchecked.
  EXPECT_TRUE(run({"-s", "stats"}).out.ends_with("files: 3\ntotal size: 41\n"));
  EXPECT_EQ(run({"-s", "storages"}).out, sid + ": [\"photos\"]\n");
  // Four characters of the storage ID are enough here. The back reference \1 demands the same
  // number for sub/b as for a, since both hold the same content, without fixing what that number
  // is.
  EXPECT_TRUE(std::regex_match(run({"-L", sid.substr(0, 4)}).out,
                               std::regex("\\.gvm-id: \\d+\na: (\\d+)\nc: \\d+\nsub/b: \\1\n")));
  std::string dump = run({"-d"}).out;
  EXPECT_TRUE(dump.starts_with("VOp0_1 (AddStorageLabel \"" + sid + "\" \"photos\")\n")) << dump;
  EXPECT_TRUE(dump.ends_with("VOp0_1 EndSession\n")) << dump;
  EXPECT_NE(run({"-f"}).out.find("FileSeen {"), std::string::npos);

  // A second scan asks nothing and appends its own session.
  EXPECT_EQ(run({"--scan", tree}).failure, "");
  // The run was given no input, so a question would have found no answer. Two sessions show that
  // the log grew and the first session was kept.
  EXPECT_EQ(sessionsOf(readFile(db)).size(), 2u);
}

// Reading must not create the database as a side effect, and backup and restore must stop before
// making their destination. No scan has run here, so nothing has made the file.
TEST_F(CommandsTest, WithoutADatabaseFileEveryReaderStopsAndMakesNone) {
  const std::string missing =
      "gvm: " + db + ": openBinaryFile: does not exist (No such file or directory)";
  const std::vector<std::vector<Text>> commands = {{"-d"},
                                                   {"-f"},
                                                   {"-s", "sessions"},
                                                   {"-s", "coverage"},
                                                   {"-s", "stats"},
                                                   {"-s", "storages"},
                                                   {"-L", "x"},
                                                   {"-b", home / "bk"},
                                                   {"-r", "s", "p", home / "out"}};
  // Each command prints nothing before it fails. The first line of the failure is compared, so
  // further lines may follow it.
  for (const auto &words : commands) {
    RunResult r = run(words);
    EXPECT_EQ(r.out, "") << words[0];
    EXPECT_EQ(firstLine(r.failure), missing) << words[0];
  }
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(home / "bk"));
  EXPECT_FALSE(fs::exists(home / "out"));
}

// A file of no bytes is a log of no sessions and so differs from a missing file, which is an
// error.
TEST_F(CommandsTest, AnEmptyDatabaseHasEmptyReports) {
  // No scan has made the application directory yet, so it is made here before the file is written
  // into it.
  fs::create_directories(home / ".gvm");
  writeFile(db, "");
  for (auto words : std::vector<std::vector<Text>>{
           {"-d"}, {"-f"}, {"-s", "sessions"}, {"-s", "coverage"}, {"-s", "storages"}}) {
    RunResult r = run(words);
    // Output and failure are joined, so one comparison requires both to be empty.
    EXPECT_EQ(r.out + r.failure, "") << words[0];
  }
  // The statistics print their three lines even when there is nothing to count.
  EXPECT_EQ(run({"-s", "stats"}).out, "facts: 0\nfiles: 0\ntotal size: 0\n");
  // With no storage known, even an empty ID finds none, and the list stops with an error rather
  // than an empty report.
  EXPECT_EQ(firstLine(run({"-L", ""}).failure), "gvm: No storage with this ID found");
}

// The scan has to read the log before it changes anything. Otherwise it could append to a damaged
// file or leave an identity file in the tree for a storage that was never recorded.
TEST_F(CommandsTest, ADamagedDatabaseStopsTheScanAndStaysAsItWas) {
  fs::create_directories(home / ".gvm");
  const std::string damaged = "not a database";
  writeFile(db, damaged);
  for (auto words : std::vector<std::vector<Text>>{{"-a", tree}, {"-s", "sessions"}, {"-d"}}) {
    // The answers are there so that the scan cannot fail for want of input; the damage must be
    // what stops it.
    RunResult r = run(words, "1\n\n");
    EXPECT_NE(r.failure, "") << words[0];
  }
  EXPECT_EQ(readFile(db), damaged);
  EXPECT_FALSE(fs::exists(tree + "/.gvm-id"));
}

// Show sessions prints each header as it is reached.
TEST_F(CommandsTest, ShowSessionsStopsAtADamagedHeaderAfterTheLinesBeforeIt) {
  firstScan();
  ASSERT_EQ(run({"-a", tree}).failure, "");
  writeFile(db, readFile(db) + "X damaged");
  RunResult r = run({"-s", "sessions"});
  // Two whole sessions come before the damage, so two lines are out when the third header fails.
  // Its first byte is X, which is 88, the code in the message.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_EQ(firstLine(r.failure), "gvm: Wrong tag: (code 88)");
}

TEST_F(CommandsTest, AScanReadsItsPriorityFirstAndALaterOneReplacesIt) {
  // The priority is converted before the database is opened for recording, so a bad number leaves
  // no file behind.
  RunResult bad = run({"-a", tree, "-p", "high"});
  EXPECT_EQ(firstLine(bad.failure), "gvm: cannot read \"high\" as a number: no parse");
  EXPECT_FALSE(fs::exists(db));
  // No roots: nothing is recorded, and no database is made.
  EXPECT_EQ(run({"-a", "-p", "high", "-p", "2"}).failure, "");
  EXPECT_FALSE(fs::exists(db));
}

// The first word is the count and the last the new file; words between them name the databases to
// read, and without one the configured database is read.
TEST_F(CommandsTest, TruncateCopiesTheFirstSessionsAndMakesNothingOnAMistake) {
  firstScan();
  ASSERT_EQ(run({"-a", tree}).failure, "");
  const std::string log = readFile(db);
  const auto sessions = sessionsOf(log);
  ASSERT_EQ(sessions.size(), 2u);

  // The copies are compared byte for byte with slices of the log, so sessions are copied as they
  // stand. A count of 0 still makes an empty file, and 9 with two sessions copies both without an
  // error.
  EXPECT_EQ(run({"--truncate", "1", home / "one"}).failure, "");
  EXPECT_EQ(readFile(home / "one"), sessions[0].bytes);
  EXPECT_EQ(run({"--truncate", "0", home / "none"}).failure, "");
  EXPECT_EQ(readFile(home / "none"), "");
  EXPECT_EQ(run({"--truncate", "9", db, home / "all"}).failure, "");
  EXPECT_EQ(readFile(home / "all"), log);

  // The count is read before the new file is made, so a bad count leaves nothing behind.
  EXPECT_EQ(firstLine(run({"--truncate", "x", home / "bad"}).failure),
            "gvm: cannot read \"x\" as a number: no parse");
  EXPECT_FALSE(fs::exists(home / "bad"));
  // With two mistakes at once the existing file is the one reported: that check comes before the
  // count is read.
  EXPECT_EQ(firstLine(run({"--truncate", "x", home / "one"}).failure),
            "gvm: Not proceeding: file " + home / "one" + " already exists");
  EXPECT_EQ(readFile(home / "one"), sessions[0].bytes);
  EXPECT_EQ(readFile(db), log);
}

// The last word is the new file and the words before it are id prefixes.
TEST_F(CommandsTest, SliceTakesTheSessionsWhoseIdsBeginWithAWord) {
  firstScan();
  ASSERT_EQ(run({"-a", tree}).failure, "");
  const auto sessions = sessionsOf(readFile(db));
  const Text second = sessions[1].header.sdat_id;

  // Six characters pick the second session alone, as long as the first id does not begin with the
  // same six.
  EXPECT_EQ(run({"--slice", second.substr(0, 6), home / "second"}).failure, "");
  auto sliced = sessionsOf(readFile(home / "second"));
  ASSERT_EQ(sliced.size(), 1u);
  EXPECT_EQ(sliced[0].header.sdat_id, second);

  // Without a prefix no session is selected, yet the file is made, empty.
  EXPECT_EQ(run({"--slice", home / "nothing"}).failure, "");
  EXPECT_EQ(readFile(home / "nothing"), "");
}

// One matching word is enough, as "ab1" is beside "x". Case counts, a word longer than the id
// never matches, and the empty word begins any id, unlike an empty list, which selects nothing.
TEST(SessionSelection, AnyWordThatBeginsTheIdSelects) {
  SessionData h;
  h.sdat_id = "ab12";
  const std::pair<std::vector<Text>, bool> cases[] = {
      {{}, false},        {{"ab"}, true},       {{"AB"}, false}, {{""}, true},
      {{"ab123"}, false}, {{"x", "ab1"}, true}, {{"ab12"}, true}};
  for (const auto &[words, selected] : cases)
    EXPECT_EQ(sessionsWithIdPrefixes(words)(h), selected) << ::testing::PrintToString(words);
}

// The last word is the file to make, the others are inputs. No input gives an empty database, and
// an output that exists is refused.
TEST_F(CommandsTest, MergeWritesTheSessionsOfItsInputsIntoANewDatabase) {
  firstScan();
  EXPECT_EQ(run({"-m", db, home / "merged"}).failure, "");
  auto merged = sessionsOf(readFile(home / "merged"));
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].header.sdat_id, sessionsOf(readFile(db))[0].header.sdat_id);
  EXPECT_EQ(run({"-m", home / "empty"}).failure, "");
  EXPECT_EQ(readFile(home / "empty"), "");
  EXPECT_EQ(firstLine(run({"-m", db, home / "merged"}).failure),
            "gvm: Not proceeding: file " + home / "merged" + " already exists");
}

// The check reads contents only with the rescan option: a copy damaged
// without changing its size is found only then.
TEST_F(CommandsTest, BackupThenTheCheckOfItsCopies) {
  firstScan();
  const std::string bk = home / "bk";
  // The words after the option are left over and do not stop the backup. The empty line answers
  // its question.
  RunResult backup = run({"-b", bk, "extra", "words"}, "\n");
  ASSERT_EQ(backup.failure, "");
  EXPECT_EQ(backup.outcome, CommandOutcome::Done);
  // A copy is named by the hash of its content and its size: the first two pairs of digits, d0 and
  // 94, are directories, and _5 is the length of "other".
  const std::string copy = bk + "/d0/94/d0941e68da8f38151ff86a61fc59f7c5cf9fcaa2_5";
  ASSERT_EQ(readFile(copy), "other");
  RunResult sound = run({"--cb", bk});
  EXPECT_EQ(sound.out, "");
  EXPECT_EQ(sound.outcome, CommandOutcome::Done);
  // Five bytes again, so the size still agrees with the name and only reading the content can show
  // the damage.
  writeFile(copy, "OTHER");
  EXPECT_EQ(run({"--cb", bk}).out, "");
  // A mismatch is reported as a line of output and by the outcome.
  RunResult damaged = run({"-R", "--check-backup", bk});
  EXPECT_EQ(damaged.out, copy + "\tFile ID mismatch\n");
  EXPECT_EQ(damaged.outcome, CommandOutcome::NotDone);
}

TEST_F(CommandsTest, RestoreCopiesFromTheKnowledgeOrStopsBeforeItsSessionIsWritten) {
  firstScan();
  const std::string sid = readFile(tree + "/.gvm-id");
  const std::string out = home / "out";
  // The words are the storage ID, a path in the storage and the destination. The path itself is
  // not repeated below the destination: sub/b arrives as out/b.
  RunResult restored = run({"-r", sid, "sub", out}, "1\n\n");
  ASSERT_EQ(restored.failure, "");
  EXPECT_EQ(restored.outcome, CommandOutcome::Done);
  EXPECT_EQ(readFile(out + "/b"), "same");

  // A destination below a file cannot be made.
  const std::string log = readFile(db);
  RunResult r = run({"-r", sid, "sub", tree + "/a/x"});
  EXPECT_EQ(firstLine(r.failure),
            "gvm: " + tree + "/a/x: createDirectory: inappropriate type (Not a directory)");
  // The log is the same to the byte, so the failed restore has recorded no session, not even an
  // empty one.
  EXPECT_EQ(readFile(db), log);

  // Only the whole id names the storage; any other stops before the
  // destination is made.
  for (const std::string &id : {sid.substr(0, 8), std::string("nothing")}) {
    r = run({"-r", id, "sub", home / "elsewhere"});
    EXPECT_EQ(firstLine(r.failure), "gvm: No storage with this ID found") << id;
    EXPECT_FALSE(fs::exists(home / "elsewhere"));
  }
  EXPECT_EQ(readFile(db), log);
}

TEST(StorageLabels, TheLabelsArePrintedAsQuotedTexts) {
  // The piped form separates an escape from a character that would be read as part of it: \233
  // before the digit 1 and \SO before H (else \SOH) are followed by \&. The first literal is split
  // for the like reason in C++, where \xa9 would take in the 1.
  const std::pair<std::vector<Text>, std::string> cases[] = {
      {{}, "s: []"},
      {{"home", "old"}, "s: [\"home\",\"old\"]"},
      {{"a\"b\\c"}, "s: [\"a\\\"b\\\\c\"]"},
      {{"\xc3\xa9"
        "1",
        "\x0e"
        "H",
        "\x7f\t"},
       "s: [\"\\233\\&1\",\"\\SO\\&H\",\"\\DEL\\t\"]"},
  };
  for (const auto &[labels, line] : cases)
    EXPECT_EQ(storageLabelsLine("s", labels).pipeForm(), line);
  // For a terminal: escaped as the shell shows labels, a quote escaped.
  EXPECT_EQ(storageLabelsLine("s\x1b", {"a\"b\\c", "\x1b]0;t\a\xc3\xa9", std::string("\0", 1)})
                .terminalForm(),
            "s\\033: [\"a\\\"b\\\\c\",\"\\033]0;t\\a\xc3\xa9\",\"\\000\"]");
}

} // namespace
} // namespace gvm
