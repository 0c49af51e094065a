// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's lines from a pipe or a file. A hangup or SIGTERM is taken
// only while the reader waits for input, as the line editor takes them at
// the prompt (GVM/Interactive/ReadSignals: left alone where they came
// ignored or blocked).
#include "GVM/FS/IOException.hpp"
#include "GVM/Interactive/ReadSignals.hpp"
#include "GVM/Interactive/Shell.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace gvm {

namespace {

// SIGHUP or SIGTERM came during a read. Atomic: the handler may run on
// another thread.
std::atomic<int> g_ending = 0;
static_assert(std::atomic<int>::is_always_lock_free); // so a handler may use it

void onEndingSignal(int sig) {
  g_ending = sig;
  ReadSignals::passOnToReader(sig);
}

constexpr ReadSignal kEndingSignals[] = {{SIGHUP}, {SIGTERM}};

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

// Waits until the descriptor has input (or its end, or an error, which the
// read then meets); false when a hangup or SIGTERM came.
bool waitForInput(int fd, const ReadSignals &signals) {
  for (;;) {
    if (g_ending)
      return false;
    pollfd p{fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, signals.waitMask()) >= 0)
      return !g_ending;
    if (errno != EINTR)
      throw IOException("<stdin>", "hGetLine", ioErrorKindOfErrno(errno), std::strerror(errno));
  }
}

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
    g_ending = 0;
    ReadSignals signals(kEndingSignals, onEndingSignal);
    // A stream of no descriptor (in memory) never waits.
    const int fd = fileno(in_);
    for (;;) {
      if (fd >= 0 && !inputBuffered(in_) && !waitForInput(fd, signals)) {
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
