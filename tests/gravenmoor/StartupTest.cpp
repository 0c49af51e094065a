// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandTable.hpp"
#include "gravenmoor/Dispatch.hpp"
#include "gravenmoor/Main.hpp"
#include "gravenmoor/Options.hpp"
#include "gravenmoor/ProgramRun.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

using programtest::firstLine;
using programtest::runMain;
using programtest::RunResult;

TEST(ProgramStart, HelpPrintsBannerAndUsage) {
  TempDir home;
  RunResult r = runMain({}, home.path());
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.outcome, CommandOutcome::Done);
  EXPECT_EQ(r.out, "gravenmoor version 1.2.3\n" + usageText() + "\n");
  EXPECT_EQ(runMain({"-h", "x", "", "z"}, home.path()).out, "Extra arguments: x, , z\n");
}

// The environment identity is made by the first command that records a
// session; a command that opens no database creates nothing, and runs where
// HOME cannot hold the application directory.
TEST(ProgramStart, OnlyARecordingCommandMakesTheIdentity) {
  TempDir home;
  std::filesystem::create_directory(home / "backup");
  writeFile(home / "backup/.gvm-id", "sid");
  writeFile(home / "file", "x");
  const std::vector<std::vector<Text>> quiet = {
      {}, {"--test", "list"}, {"--check-backup", home / "backup"}};
  for (const Text &at : {home.path(), home / "file", home / "none"})
    for (const std::vector<Text> &words : quiet) {
      RunResult r = runMain(words, at);
      EXPECT_EQ(r.failure, "") << at << " " << words.size();
      EXPECT_EQ(r.outcome, CommandOutcome::Done) << at << " " << words.size();
    }
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm"));
  EXPECT_FALSE(std::filesystem::exists(home / "none"));

  std::filesystem::create_directory(home / "tree");
  EXPECT_EQ(runMain({"--scan", home / "tree"}, home.path(), "1\n\n").failure, "");
  EXPECT_EQ(readFile(home / ".gvm/env-id").size(), 32u);
}

TEST(ProgramStart, OptionErrorsStopBeforeAnythingIsTouched) {
  TempDir home;
  RunResult r = runMain({"-h", "--bogus", "--db"}, home.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.failure, "gvm: user error (option `--db' requires an argument db file\n"
                       "unrecognized option `--bogus'\n" +
                           usageText() + ")\n");
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm"));

  r = runMain({}, std::nullopt);
  EXPECT_EQ(r.failure, "gvm: HOME: getEnv: does not exist (no environment variable)\n");
  r = runMain({"-s", "Stats"}, home.path());
  EXPECT_EQ(firstLine(r.failure), "gvm: Unknown show option: Stats");
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm"));
  r = runMain({"--monitor=x"}, home.path());
  EXPECT_TRUE(firstLine(r.failure).ends_with("no parse")) << r.failure;
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm"));
}

TEST(ProgramStart, TheMonitoringOptionStartsTheEndpointOrWarns) {
  TempDir home;
  // A port that is taken: one warning, and the command goes on.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));
  RunResult r = runMain({"--monitor=" + port, "x"}, home.path());
  EXPECT_EQ(r.out, "Warning: monitoring endpoint: cannot listen on 127.0.0.1:" + port +
                       ": Address already in use\nExtra arguments: x\n");
  close(fd);
  // Now free: the start line, then the command.
  r = runMain({"x", "--monitor=" + port}, home.path());
  EXPECT_EQ(r.out, "Started server on http://127.0.0.1:" + port + "\nExtra arguments: x\n");
  // Numbers that name no port, 2^64 (not port 0) among them.
  for (std::string number : {"0", "65536", "-1", "18446744073709551616", "0x10000000000001f90"}) {
    r = runMain({"--monitor=" + number, "-q"}, home.path());
    std::string decimal = number.starts_with("0x") ? "18446744073709559696" : number;
    EXPECT_EQ(r.out, "Warning: monitoring endpoint: cannot listen on port " + decimal +
                         ": not a port number\n");
    EXPECT_EQ(firstLine(r.failure), "gvm: Not implemented");
  }
}

struct DispatchCase {
  std::vector<Text> words;
  std::string out;     // standard output
  std::string failure; // first line of the report
};

// None of these reads, makes or writes the database; those that print the
// extra-arguments line did not do what they were asked.
TEST(Dispatch, EntriesCheckTheirWordsFirst) {
  const DispatchCase cases[] = {
      {{"-q", "w"}, "", "gvm: Not implemented"},
      {{"-m"}, "", "gvm: Usage: merge DBfile ... destDB"},
      {{"--slice"}, "", "gvm: Arguments: session1 ... outputFile"},
      {{"--truncate", "2"}, "", "gvm: Arguments: n [ inputFile ] outputFile"},
      {{"--truncate", "1", "2", "3", "4"}, "", "gvm: Arguments: n [ inputFile ] outputFile"},
      {{"-r", "s", "p"}, "", "gvm: Usage: restore srcstor srcpath destpath"},
      {{"-r", "s", "p", "d", "e"}, "", "gvm: Usage: restore srcstor srcpath destpath"},
      {{"scan", "dir"}, "Extra arguments: scan, dir\n", ""},
      {{"-s", "stats", "x", "y"}, "Extra arguments: x, y\n", ""},
      {{"-d", ""}, "Extra arguments: \n", ""},
      {{"--cb", "dir", "x"}, "Extra arguments: x\n", ""},
      {{"-Lab", "x"}, "Extra arguments: x\n", ""},
      {{"-a", "-p", "x"}, "", "gvm: cannot read \"x\" as a number: no parse"},
      {{"-b", "d", "-S", "1q"}, "", "gvm: cannot read \"1q\" as a number: no parse"},
      {{"-i", "x"}, "Extra arguments: x\n", ""},
      {{"-T", "nope"}, "", "gvm: nope not found"},
  };
  TempDir home;
  for (const auto &c : cases) {
    RunResult r = runMain(c.words, home.path());
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.words);
    EXPECT_EQ(firstLine(r.failure), c.failure) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.outcome, CommandOutcome::NotDone) << ::testing::PrintToString(c.words);
  }
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm/db.gvm"));
}

// The show option and the error texts find a command by its word, so no two
// rows may share one.
TEST(CommandTable, EachWordNamesItsOwnRow) {
  for (int k = 0; k < RunCommand::kCount; ++k) {
    const CommandRow &r = commandRow(static_cast<RunCommand::Kind>(k));
    EXPECT_EQ(static_cast<int>(r.kind), k);
    EXPECT_EQ(commandRowOfWord(r.word), &r) << r.word;
  }
  EXPECT_EQ(commandRowOfWord("show"), nullptr);
  EXPECT_EQ(commandWord(RunCommand::Kind::ShowCoverage), "show coverage");
}

TEST(FailureReport, NamesTheProgramAsInvoked) {
  EXPECT_EQ(programNameOf("/usr/local/bin/gvm"), "gvm");
  EXPECT_EQ(programNameOf("gravenmoor"), "gravenmoor");
  EXPECT_EQ(programNameOf(""), "gravenmoor");
  auto report = [](auto e) { return failureReport("p", std::make_exception_ptr(e)); };
  EXPECT_EQ(report(std::runtime_error("x")), "p: x\n");
  EXPECT_EQ(report(IOException("", "", IOErrorKind::UserError, "m\n")), "p: user error (m\n)\n");
  std::string fatal = failureReport("p", [] {
    try {
      fatalError("stop");
    } catch (...) {
      return std::current_exception();
    }
  }());
  EXPECT_TRUE(fatal.starts_with("p: stop\n")) << fatal;
  EXPECT_NE(fatal.find("StartupTest.cpp"), std::string::npos) << fatal;
  // A failure of the file system is its one line.
  EXPECT_EQ(failureReport("p",
                          [] {
                            try {
                              ioFailureStop(
                                  "/d: openFile: does not exist (No such file or directory)");
                            } catch (...) {
                              return std::current_exception();
                            }
                          }()),
            "p: /d: openFile: does not exist (No such file or directory)\n");
}

// The commands' plain I/O failures are reported in one line: a missing
// database, a backup directory that cannot be listed, a HOME that cannot
// hold the application directory, a database whose directory is missing.
TEST(FailureReport, IOFailuresOfTheCommandsAreOneLine) {
  TempDir home;
  writeFile(home / "file", "x");
  struct Case {
    std::vector<Text> words;
    Text home;
    std::string failure;
  } cases[] = {
      {{"-s", "stats", "--db", home / "none.gvm"},
       home.path(),
       home / "none.gvm" + ": openBinaryFile: does not exist (No such file or directory)\n"},
      {{"--check-backup", home / "none"},
       home.path(),
       home / "none" + ": getDirectoryContents:openDirStream: does not exist (No such file or "
                       "directory)\n"},
      {{"--scan", home.path()},
       home / "file",
       home / "file/.gvm" + ": createDirectory: inappropriate type (Not a directory)\n"},
      {{"--scan", home.path(), "--db", home / "no/db.gvm"},
       home.path(),
       home / "no/db.gvm" + ": openFile: does not exist (No such file or directory)\n"},
  };
  for (const Case &c : cases) {
    RunResult r = runMain(c.words, c.home, "1\n\n");
    EXPECT_EQ(r.failure, "gvm: " + c.failure) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.words);
  }
}

// A run that appends nothing creates no database: a scan whose first
// question meets the end of its input, a shell given no line.
TEST(ProgramStart, ARunThatAppendsNothingCreatesNoDatabase) {
  TempDir home;
  std::filesystem::create_directory(home / "tree");
  RunResult scan = runMain({"--scan", home / "tree"}, home.path(), "");
  EXPECT_NE(scan.failure, "");
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm/db.gvm"));
  RunResult shell = runMain({"-i"}, home.path(), "");
  EXPECT_EQ(shell.failure, "");
  EXPECT_FALSE(std::filesystem::exists(home / ".gvm/db.gvm"));
  // The first session creates it.
  EXPECT_EQ(runMain({"--scan", home / "tree"}, home.path(), "1\n\n").failure, "");
  EXPECT_TRUE(std::filesystem::exists(home / ".gvm/db.gvm"));
}

} // namespace
} // namespace gvm
