// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signals one read of the shell's input takes, for both readers (the
// stream reader and the line editor): each given signal gets the reader's
// handler for the read and its previous action back after it. A signal is
// taken only where the program's starter left it to the program: one that
// came ignored is left alone (unless it is one whose ignoring is only its
// default, SIGWINCH), and one that came blocked stays blocked, the read
// included. The taken ones are blocked but inside the waits for input
// (waitMask), so one that comes while the reader works is not lost before
// its wait starts; a handler run on another thread passes the signal on to
// the reader (passOnToReader), whose wait it ends.
//
// REQUIRES: one read at a time (the reader's thread is kept process-wide).

#include <csignal>
#include <span>

namespace gvm {

struct ReadSignal {
  int number;
  bool evenIgnored = false; // taken also where it came ignored
};

class ReadSignals {
public:
  // Takes the signals for the reads on this thread until destroyed.
  ReadSignals(std::span<const ReadSignal> signals, void (*handler)(int));
  // Unblocked first, while the handler is still the reader's, so that a
  // pending one only sets what the handler sets; then the actions back.
  ~ReadSignals();
  ReadSignals(const ReadSignals &) = delete;
  ReadSignals &operator=(const ReadSignals &) = delete;

  // The mask of the waits for input: the one the read came with, so the
  // taken signals come in there and those that came blocked do not.
  const sigset_t *waitMask() const { return &oldMask_; }
  // The signal's action before the read; null when the read left it alone.
  const struct sigaction *previousAction(int sig) const;
  // Lets in the taken signals that are pending, so that their handler has
  // run when this returns. A wait that finds its input ready returns with
  // a signal that came with the input still pending (Linux checks the
  // input first): called after a wait, the signal is taken before the
  // input it came with.
  void takePending() const;

  // For the handler: on a thread other than the reader's, the signal is
  // sent on to the reader and true is returned; false on the reader's.
  static bool passOnToReader(int sig);

private:
  static constexpr size_t kMax = 8;
  int numbers_[kMax] = {};
  struct sigaction old_[kMax] {};
  size_t taken_ = 0; // numbers_[0, taken_) are the taken signals
  sigset_t oldMask_{};
};

} // namespace gvm
