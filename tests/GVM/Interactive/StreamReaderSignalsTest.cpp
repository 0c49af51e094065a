// SPDX-License-Identifier: GPL-3.0-or-later
// The stream reader's wait for input and the hangup or SIGTERM that ends
// it. The read runs on a thread of its own, so that the test can send the
// signal once it waits and give up on it, with a message, when it does not
// end: a lost signal fails the test rather than hanging it.
#include "GVM/Interactive/Shell.hpp"

#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace gvm {
namespace {

using shelltest::ShellFixture;

constexpr auto kDeadline = std::chrono::seconds(10);

volatile std::sig_atomic_t g_caught = 0;
void noteSignal(int sig) { g_caught = sig; }

// Whether the thread sleeps in the kernel's poll, the reader's wait.
bool waitsInPoll(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/wchan");
  std::string wchan;
  std::getline(f, wchan);
  return wchan.find("do_sys_poll") != std::string::npos;
}

// How the signal stood when the read began, and where it is sent.
enum class Came { Caught, Blocked, Ignored };
enum class Sent { ToTheReader, ToTheProcess };

struct Row {
  int sig;
  Came came;
  Sent sent;
  const char *what;
};

// What the reader's thread saw.
struct Outcome {
  ReadLine first;
  ReadLine second;
  int ending = 0;
  bool blockedAfter = false;
  bool pendingAfter = false; // left for the thread, not taken by the read
  void (*actionAfter)(int) = nullptr;
};

// A hangup or SIGTERM that comes while the reader waits for input ends the
// input (a line begun and not ended dropped), whether it is sent to the
// reader or to the process, where another thread that does not block it
// takes it and passes it on. One that came blocked stays blocked, one that
// came ignored stays ignored: the wait goes on to the next line. One that
// came blocked and is sent to the process is taken by the thread that does
// not block it, with the action it came with. Either way the signal's own
// action and mask are given back after the read.
TEST(StreamReaderSignals, AHangupOrSIGTERMEndsTheWaitUnlessItCameBlockedOrIgnored) {
  const Row rows[] = {
      {SIGTERM, Came::Caught, Sent::ToTheReader, "SIGTERM sent to the reader"},
      {SIGTERM, Came::Caught, Sent::ToTheProcess, "SIGTERM sent to the process"},
      {SIGTERM, Came::Blocked, Sent::ToTheReader, "SIGTERM that came blocked"},
      {SIGTERM, Came::Blocked, Sent::ToTheProcess, "SIGTERM that came blocked, sent to the process"},
      {SIGTERM, Came::Ignored, Sent::ToTheProcess, "SIGTERM that came ignored"},
      {SIGHUP, Came::Caught, Sent::ToTheReader, "SIGHUP sent to the reader"},
      {SIGHUP, Came::Caught, Sent::ToTheProcess, "SIGHUP sent to the process"},
      {SIGHUP, Came::Blocked, Sent::ToTheReader, "SIGHUP that came blocked"},
      {SIGHUP, Came::Blocked, Sent::ToTheProcess, "SIGHUP that came blocked, sent to the process"},
      {SIGHUP, Came::Ignored, Sent::ToTheProcess, "SIGHUP that came ignored"},
  };
  for (const Row &row : rows) {
    for (const std::string begun : {"", "half a li"}) {
      SCOPED_TRACE(std::string(row.what) + ", \"" + begun + "\" begun");
      const int sig = row.sig;
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      std::FILE *in = ::fdopen(p[0], "r");
      const std::string written = "one\n" + begun;
      ASSERT_EQ(::write(p[1], written.data(), written.size()),
                static_cast<ssize_t>(written.size()));
      struct sigaction own {}, old {};
      own.sa_handler = row.came == Came::Ignored ? SIG_IGN : noteSignal;
      sigemptyset(&own.sa_mask);
      ::sigaction(sig, &own, &old);
      // This thread takes what is sent to the process.
      sigset_t one, oldMask;
      sigemptyset(&one);
      sigaddset(&one, sig);
      ::pthread_sigmask(SIG_UNBLOCK, &one, &oldMask);
      g_caught = 0;

      ShellFixture f;
      std::promise<pid_t> readerTid;
      std::future<pid_t> tid = readerTid.get_future();
      std::packaged_task<Outcome()> read([&] {
        if (row.came == Came::Blocked)
          ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
        StreamLineReader r(in);
        Outcome o;
        o.first = r.readLine("ignored", f.status, f.ctx);
        readerTid.set_value(::gettid());
        o.second = r.readLine("ignored", f.status, f.ctx);
        o.ending = r.endingSignal();
        sigset_t mask, pending;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        o.blockedAfter = sigismember(&mask, sig) == 1;
        ::sigpending(&pending);
        o.pendingAfter = sigismember(&pending, sig) == 1;
        if (o.pendingAfter) {
          const timespec now{0, 0};
          ::sigtimedwait(&one, nullptr, &now);
        }
        struct sigaction after {};
        ::sigaction(sig, nullptr, &after);
        o.actionAfter = after.sa_handler;
        return o;
      });
      std::future<Outcome> done = read.get_future();
      std::thread reader(std::move(read));

      bool waiting = false;
      const auto until = std::chrono::steady_clock::now() + kDeadline;
      if (tid.wait_until(until) == std::future_status::ready)
        for (const pid_t t = tid.get();
             !(waiting = waitsInPoll(t)) && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!waiting) {
        ADD_FAILURE() << "the reader did not come to its wait for a second line in " << kDeadline;
      } else if (row.sent == Sent::ToTheReader) {
        ::pthread_kill(reader.native_handle(), sig);
      } else {
        ::kill(::getpid(), sig);
      }
      if (row.came != Came::Caught) {
        // The wait goes on: it takes the next line.
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
          ADD_FAILURE() << "the wait ended";
        EXPECT_EQ(::write(p[1], "two\n", 4), 4);
      }
      if (done.wait_for(kDeadline) == std::future_status::timeout) {
        ADD_FAILURE() << "the reader still waits " << kDeadline.count() << " s after " << row.what
                      << ": the signal was lost";
        ::close(std::exchange(p[1], -1)); // its end of input ends the wait
        if (done.wait_for(kDeadline) == std::future_status::timeout) {
          std::fprintf(stderr, "the reader still waits after %s and its input's end\n", row.what);
          std::_Exit(1);
        }
      }
      reader.join();
      const Outcome o = done.get();

      EXPECT_EQ(o.first.kind, ReadLine::Kind::Line);
      EXPECT_EQ(o.first.line, "one");
      if (row.came == Came::Caught) {
        EXPECT_EQ(o.second.kind, ReadLine::Kind::EndOfInput);
        EXPECT_EQ(o.ending, sig);
      } else {
        EXPECT_EQ(o.second.kind, ReadLine::Kind::Line);
        EXPECT_EQ(o.second.line, begun + "two");
        EXPECT_EQ(o.ending, 0);
      }
      EXPECT_EQ(o.blockedAfter, row.came == Came::Blocked);
      const bool leftPending = row.came == Came::Blocked && row.sent == Sent::ToTheReader;
      EXPECT_EQ(o.pendingAfter, leftPending);
      EXPECT_EQ(o.actionAfter, own.sa_handler);
      // Taken by the reader, not passed on, but where it came blocked and
      // another thread took it: there the action it came with ran.
      const bool takenElsewhere = row.came == Came::Blocked && row.sent == Sent::ToTheProcess;
      EXPECT_EQ(g_caught, takenElsewhere ? sig : 0);

      ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
      ::sigaction(sig, &old, nullptr);
      if (p[1] >= 0)
        ::close(p[1]);
      std::fclose(in);
    }
  }
}

} // namespace
} // namespace gvm
