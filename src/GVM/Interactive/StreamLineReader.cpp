// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's lines from a pipe or a file. A hangup or SIGTERM is taken
// only while the reader waits for input, as the line editor takes them at
// the prompt: they stay blocked but inside that wait (ppoll), so one that
// comes just before it is not lost, and a handler run on another thread
// passes the signal on to the reader, whose wait it ends.
#include "GVM/FS/IOException.hpp"
#include "GVM/Interactive/Shell.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <pthread.h>

namespace gvm {

namespace {

volatile std::sig_atomic_t g_ending = 0; // SIGHUP or SIGTERM came during a read
pthread_t g_reader;                      // the thread in readLine

void onEndingSignal(int sig) {
  g_ending = sig;
  if (!pthread_equal(pthread_self(), g_reader))
    pthread_kill(g_reader, sig);
}

// Whether the stream's next byte is in its buffer already, so that taking
// it waits for nothing. glibc's read area, as gnulib's freadahead reads it;
// a pushed-back character (the backup area, flag 0x100) counts as there.
bool inputBuffered(std::FILE *in) {
#if defined(__GLIBC__)
  return in->_IO_read_ptr < in->_IO_read_end || (in->_flags & 0x100) != 0;
#else
  (void)in;
  return false; // the stream is unbuffered (see the constructor)
#endif
}

// SIGHUP and SIGTERM for one read (left alone where they are ignored), the
// previous actions and mask given back after it: unblocked first, while the
// handler is still ours, so a pending one only sets the flag.
class EndingSignalsDuringRead {
public:
  EndingSignalsDuringRead() {
    g_ending = 0;
    g_reader = pthread_self();
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: the wait must end
    sigset_t block;
    sigemptyset(&block);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler == SIG_IGN && !(old_[i].sa_flags & SA_SIGINFO))
        continue;
      sigaction(kSignals[i], &sa, nullptr);
      taken_[i] = true;
      sigaddset(&block, kSignals[i]);
    }
    pthread_sigmask(SIG_BLOCK, &block, &oldMask_);
    waitMask_ = oldMask_;
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (taken_[i])
        sigdelset(&waitMask_, kSignals[i]);
  }
  ~EndingSignalsDuringRead() {
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (taken_[i])
        sigaction(kSignals[i], &old_[i], nullptr);
  }
  EndingSignalsDuringRead(const EndingSignalsDuringRead &) = delete;
  EndingSignalsDuringRead &operator=(const EndingSignalsDuringRead &) = delete;

  // Waits until the descriptor has input (or its end, or an error, which
  // the read then meets); false when a hangup or SIGTERM came.
  bool waitForInput(int fd) {
    for (;;) {
      if (g_ending)
        return false;
      pollfd p{fd, POLLIN, 0};
      if (ppoll(&p, 1, nullptr, &waitMask_) >= 0)
        return !g_ending;
      if (errno != EINTR)
        throw IOException("<stdin>", "hGetLine", ioErrorKindOfErrno(errno), std::strerror(errno));
    }
  }

private:
  static constexpr int kSignals[] = {SIGHUP, SIGTERM};
  struct sigaction old_[std::size(kSignals)] {};
  bool taken_[std::size(kSignals)] = {};
  sigset_t oldMask_{};
  sigset_t waitMask_{};
};

} // namespace

StreamLineReader::StreamLineReader(std::FILE *in) : in_(in) {
#if !defined(__GLIBC__)
  // Without a look into the buffer, every byte is waited for alone.
  std::setvbuf(in_, nullptr, _IONBF, 0);
#endif
}

ReadLine StreamLineReader::readLine(const Text &, const InteractionStatus &, ActionContext &) {
  std::string line;
  bool any = false;
  bool ended = false;
  {
    EndingSignalsDuringRead signals;
    // A stream of no descriptor (in memory) never waits.
    const int fd = fileno(in_);
    for (;;) {
      if (fd >= 0 && !inputBuffered(in_) && !signals.waitForInput(fd)) {
        ended = true;
        break;
      }
      int c = std::fgetc(in_);
      if (c == EOF) {
        if (std::ferror(in_))
          throw IOException("<stdin>", "hGetLine", ioErrorKindOfErrno(errno),
                            std::strerror(errno));
        break;
      }
      any = true;
      if (c == '\n')
        break;
      line += static_cast<char>(c);
    }
  }
  // One that came once the line was taken (held until the handler went)
  // belongs to what the line does: its own action, now given back, is taken.
  // One with the end of input ends the input as a wait it ended does.
  if (g_ending && !ended && any)
    std::raise(g_ending);
  if (g_ending) {
    endingSignal_ = g_ending;
    return ReadLine{ReadLine::Kind::EndOfInput, {}};
  }
  if (!any)
    return ReadLine{ReadLine::Kind::EndOfInput, {}};
  return ReadLine{ReadLine::Kind::Line, std::move(line)};
}

} // namespace gvm
