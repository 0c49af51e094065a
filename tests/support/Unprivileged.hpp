// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running part of a test without root's rights, so that access checks apply
// to it (CI runs the tests as root). As root the body runs in a forked child
// that has switched to user and group 65534 with no supplementary groups; as
// an ordinary user it runs in place. GoogleTest failures inside the child are
// printed by the child and fail the parent's test.
//
//   if (auto why = test::runUnprivileged([&] { ... }))
//     GTEST_SKIP() << *why;
//
// The body makes what it needs itself (a directory that root made is closed
// to the child); it must not wait for anything of the parent's. A child that
// has not ended after two minutes is killed.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace gvm::test {

inline constexpr uid_t kUnprivilegedId = 65534;

// The reason when no unprivileged identity can be had (the body did not
// run); nothing otherwise.
inline std::optional<std::string> runUnprivileged(const std::function<void()> &body) {
  if (::geteuid() != 0) {
    body();
    return std::nullopt;
  }
  constexpr int kCannotSwitch = 77;
  // The child has only this thread: a lock that another thread held at the
  // fork (the sanitizers' own among them) would stay locked in it for good.
  // So the caller has joined its file systems' background tasks first.
  std::fflush(nullptr); // nothing buffered is written twice
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return std::nullopt;
  }
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
        ::setuid(kUnprivilegedId) != 0 || ::geteuid() == 0)
      ::_exit(kCannotSwitch);
    try {
      body();
    } catch (const std::exception &e) {
      ADD_FAILURE() << "exception: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "unknown exception";
    }
    std::fflush(nullptr);
    // _exit: the child must not run the parent's exit handlers or report.
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  // A child that hangs is killed and fails the test instead of hanging it.
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR))
      break;
    if (waited == 120 * 100) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch)
    return "no unprivileged user id can be taken (switching to 65534 failed)";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the part run as user 65534 failed (its messages are above)";
  return std::nullopt;
}

} // namespace gvm::test
