// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/ReadSignals.hpp"

#include <atomic>
#include <cassert>
#include <pthread.h>

namespace gvm {

namespace {

// The thread whose read takes the signals; atomic, as a handler on another
// thread reads it (and lock-free, so a handler may).
std::atomic<pthread_t> g_reader;
static_assert(std::atomic<pthread_t>::is_always_lock_free);

} // namespace

ReadSignals::ReadSignals(std::span<const ReadSignal> signals, void (*handler)(int)) {
  assert(signals.size() <= kMax);
  g_reader = pthread_self();
  pthread_sigmask(SIG_SETMASK, nullptr, &oldMask_);
  sigset_t block;
  sigemptyset(&block);
  for (const ReadSignal &s : signals) {
    struct sigaction old {};
    sigaction(s.number, nullptr, &old);
    const bool ignored = old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO);
    if (sigismember(&oldMask_, s.number) || (ignored && !s.evenIgnored))
      continue;
    numbers_[taken_] = s.number;
    old_[taken_] = old;
    ++taken_;
    sigaddset(&block, s.number);
  }
  // Blocked before the handler is ours: until the wait, one for this
  // thread waits for it, and one that another thread takes is passed on.
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0; // no restart: the wait for input must end
  for (size_t i = 0; i < taken_; ++i)
    sigaction(numbers_[i], &sa, nullptr);
}

ReadSignals::~ReadSignals() {
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  for (size_t i = 0; i < taken_; ++i)
    sigaction(numbers_[i], &old_[i], nullptr);
}

const struct sigaction *ReadSignals::previousAction(int sig) const {
  for (size_t i = 0; i < taken_; ++i)
    if (numbers_[i] == sig)
      return &old_[i];
  return nullptr;
}

void ReadSignals::takePending() const {
  sigset_t pending;
  if (sigpending(&pending) != 0)
    return;
  for (size_t i = 0; i < taken_; ++i)
    if (sigismember(&pending, numbers_[i]) == 1) {
      // Unblocked, a pending signal is delivered before the call returns.
      sigset_t held;
      pthread_sigmask(SIG_SETMASK, &oldMask_, &held);
      pthread_sigmask(SIG_SETMASK, &held, nullptr);
      return;
    }
}

bool ReadSignals::passOnToReader(int sig) {
  const pthread_t reader = g_reader;
  if (pthread_equal(pthread_self(), reader))
    return false;
  pthread_kill(reader, sig);
  return true;
}

} // namespace gvm
