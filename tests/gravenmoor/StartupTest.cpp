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

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

using programtest::firstLine;
using programtest::runMain;
using programtest::RunResult;

TEST(ProgramStart, HelpPrintsBannerAndUsageAfterMakingTheIdentity) {
  TempDir home;
  RunResult r = runMain({}, home.path());
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.outcome, CommandOutcome::Done);
  EXPECT_EQ(r.out, "gravenmoor version 1.2.3\n" + usageText() + "\n");
  EXPECT_EQ(readFile(home / ".gvm/env-id").size(), 32u);
  EXPECT_EQ(runMain({"-h", "x", "", "z"}, home.path()).out, "Extra arguments: x, , z\n");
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
  EXPECT_EQ(r.out, "Started server on http://localhost:" + port + "\nExtra arguments: x\n");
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
}

} // namespace
} // namespace gvm
