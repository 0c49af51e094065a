// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/EntryPoint.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/Time.hpp"
#include "support/QuotedNames.hpp"
#include "support/TempDir.hpp"
#include "GVM/Utils/Digest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;

constexpr const char *kChildVariable = "GVM_TEST_ENTRY_POINT_CHILD";

// Started with kChildVariable set (by TasksEndBeforeTheProcessExits), this
// process plays the program before any test runs: one entry-point run whose
// body leaves a task behind that is the first to use SHA-1, so OpenSSL sets
// itself up inside the task, and then the process exits.
[[maybe_unused]] const bool kIsChild = [] {
  const char *marker = std::getenv(kChildVariable);
  if (!marker)
    return false;
  std::exit(runEntryPoint("gvm_tests", [path = std::string(marker)](BackgroundTasks &tasks) {
    auto hashing = std::make_shared<std::promise<void>>();
    tasks.start([path, hashing] {
      std::string block(1 << 16, 'x');
      for (int k = 0; k < 2000; ++k) {
        Sha1 h;
        h.update(block);
        (void)h.finish();
        if (k == 0)
          hashing->set_value();
      }
      std::ofstream(path) << "done";
    });
    // The run ends while the task is hashing.
    hashing->get_future().wait();
  }));
}();

// Damage found in stored data is a stop of its own kind, reported alike.
TEST(EntryPoint, FatalStopIsReportedWithStatusOne) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runEntryPoint("prog", [](BackgroundTasks &) { fatalError("Broken invariant"); }), 1);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "prog: Broken invariant\nCallStack (from C++):\n"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runEntryPoint("prog", [](BackgroundTasks &) { damagedData("StartSession expected"); }),
            1);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "prog: StartSession expected\nCallStack (from C++):\n"));
  EXPECT_EQ(runEntryPoint("prog", [](BackgroundTasks &) {}), 0);
}

constexpr int kStopLine = __LINE__ + 1;
template <class T> [[noreturn]] void stopWith(T) { fatalError(fromOsBytes("stop at /d/\xff")); }

std::exception_ptr stopped(const std::function<void()> &run) {
  try {
    run();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

// The report is written as standard output would write it: a name's raw
// bytes (U+DC00 + b in a text) come out as those bytes. The place names the
// file within the project and the function without its template arguments.
TEST(EntryPoint, FailureReportGivesRawBytesAndTheSourcePlace) {
  EXPECT_EQ(failureReport("p", stopped([] {
              throw IOException(fromOsBytes("/d/\xff\xfe"), "openBinaryFile",
                                IOErrorKind::NoSuchThing, "");
            })),
            "p: /d/\xff\xfe: openBinaryFile: does not exist\n");
  std::string fatal = failureReport("p", stopped([] { stopWith(7); }));
  std::string place = "p: stop at /d/\xff\nCallStack (from C++):\n"
                      "  raised at tests/GVM/EntryPointTest.cpp:" +
                      std::to_string(kStopLine) + ":";
  EXPECT_TRUE(fatal.starts_with(place)) << fatal;
  EXPECT_TRUE(fatal.ends_with(" in void gvm::{anonymous}::stopWith(T)\n")) << fatal;
}

// A NUL in a failure's text (a path a piped script gave) does not end the
// report early: it is written as "\NUL".
TEST(EntryPoint, AReportIsWrittenWholeWithItsNuls) {
  const Text path = Text("/d/a") + '\0' + "b";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runEntryPoint("prog",
                          [&](BackgroundTasks &) {
                            throw IOException(path, "openFile", IOErrorKind::NoSuchThing, "x");
                          }),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "prog: /d/a\\NULb: openFile: does not exist (x)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runEntryPoint("prog", [&](BackgroundTasks &) { fatalError("stop at " + path); }), 1);
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "prog: stop at /d/a\\NULb\nCallStack (from C++):\n"));
}

// The stop report at a terminal is escaped as every line written there is,
// its own line breaks kept; elsewhere it keeps its bytes (a NUL as "\NUL").
TEST(EntryPoint, AReportIsEscapedOnlyAtATerminal) {
  struct Case {
    std::string report, terminal, pipe;
  } cases[] = {
      {"p: /w/bk\x1b[2J: not a backup directory (no .gvm-id)\n",
       "p: /w/bk\\033[2J: not a backup directory (no .gvm-id)\n",
       "p: /w/bk\x1b[2J: not a backup directory (no .gvm-id)\n"},
      {"p: Not proceeding: file o\x1b]0;t\a already exists\n",
       "p: Not proceeding: file o\\033]0;t\\a already exists\n",
       "p: Not proceeding: file o\x1b]0;t\a already exists\n"},
      {std::string("p: /d/a\0b\xc9t\xe9\\: openFile\n", 24),
       "p: /d/a\\000b\\311t\\351\\\\: openFile\n", "p: /d/a\\NULb\xc9t\xe9\\: openFile\n"},
      {"p: stop at /d/\x9b\nCallStack (from C++):\n  raised at x.cpp:1:2 in f\n",
       "p: stop at /d/\\233\nCallStack (from C++):\n  raised at x.cpp:1:2 in f\n",
       "p: stop at /d/\x9b\nCallStack (from C++):\n  raised at x.cpp:1:2 in f\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(reportForStderr(OutputLine(fromOsBytes(c.report)), true), c.terminal);
    EXPECT_EQ(reportForStderr(OutputLine(fromOsBytes(c.report)), false), c.pipe);
  }
  // Standard error a terminal: the run's report is asked of it there.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int tty = ::open(::ptsname(master), O_WRONLY | O_NOCTTY);
  ASSERT_GE(tty, 0);
  std::fflush(stderr);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(tty, STDERR_FILENO);
  int status = runEntryPoint("prog", [](BackgroundTasks &) {
    throw IOException("/w/bk\x1b[2J", "openFile", IOErrorKind::NoSuchThing, "");
  });
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(tty);
  EXPECT_EQ(status, 1);
  char buf[512];
  ssize_t n = ::read(master, buf, sizeof buf);
  ::close(master);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "prog: /w/bk\\033[2J: openFile: does not exist\r\n");
}

// A stop that quotes a name (a restore's "Nothing known at", a word that
// reads as no number) keeps the quoted piece to its report: a terminal
// shows the name escaped once, as every line shows it, a pipe its printed
// form byte for byte. So does a background task's failure line.
TEST(EntryPoint, AStopQuotesANameAsEveryLineDoes) {
  for (const auto &c : testsupport::quotedNames()) {
    SCOPED_TRACE(c.kind);
    auto nothingKnown = [&] { return "Nothing known at " + OutputLine::quoted(c.name); };
    const std::exception_ptr stops[] = {
        stopped([&] { ioFailureStop(nothingKnown() + " on storage s"); }),
        stopped([&] { fatalError(nothingKnown() + " on storage s"); }),
    };
    for (bool terminal : {false, true}) {
      const Text name = terminal ? c.terminal : c.pipe;
      const std::string line = toOsBytes("p: Nothing known at " + name + " on storage s\n");
      EXPECT_EQ(reportForStderr(failureReportLine("p", stops[0]), terminal), line);
      EXPECT_TRUE(reportForStderr(failureReportLine("p", stops[1]), terminal)
                      .starts_with(line + "CallStack (from C++):\n"));
      EXPECT_EQ(reportForStderr(backgroundFailureLine(stops[1]) + "\n", terminal),
                toOsBytes("gravenmoor: Nothing known at " + name + " on storage s\n"));
      try {
        (void)parseSize(c.name);
        ADD_FAILURE() << "no stop";
      } catch (const FatalError &e) {
        const std::string report = reportForStderr(fatalReport("p", e), terminal);
        EXPECT_EQ(report.substr(0, report.find('\n')),
                  toOsBytes("p: cannot read " + name + " as a number: no parse"));
      }
    }
    // The bytes a pipe gets, and the message a caller compares, are the
    // printed form's as they were.
    EXPECT_EQ(failureReport("p", stops[0]),
              toOsBytes("p: Nothing known at " + c.pipe + " on storage s\n"));
  }
}

TEST(EntryPoint, RunWaitsForItsTasks) {
  std::atomic<bool> ended = false;
  EXPECT_EQ(runEntryPoint("prog",
                          [&](BackgroundTasks &tasks) {
                            tasks.start([&] {
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                              ended = true;
                            });
                          }),
            0);
  EXPECT_TRUE(ended);
}

// A value released in the background is destroyed on another thread, and
// by the time the run's tasks are joined.
TEST(EntryPoint, ReleasedValuesAreGoneWhenTheTasksEnd) {
  std::atomic<bool> destroyed = false;
  std::thread::id where;
  auto value = std::shared_ptr<int>(new int(7), [&](int *p) {
    where = std::this_thread::get_id();
    delete p;
    destroyed = true;
  });
  std::weak_ptr<int> watch = value;
  BackgroundTasks tasks;
  tasks.release(std::move(value));
  tasks.waitAll();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(watch.expired());
  EXPECT_NE(where, std::this_thread::get_id());
}

// A task still hashing while the exit handlers tear OpenSSL down makes the
// process fail (a leak report or a crash) after the run was a success.
TEST(EntryPoint, TasksEndBeforeTheProcessExits) {
  TempDir dir;
  std::string marker = dir / "done", out = dir / "out";
  std::string variable = std::string(kChildVariable) + "=" + marker;
  std::vector<char *> env;
  for (char **e = environ; *e; ++e)
    env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  std::string self = "/proc/self/exe";
  char *argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &files, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
  EXPECT_EQ(readFile(out), "");
  EXPECT_EQ(readFile(marker), "done");
}

} // namespace
} // namespace gvm
