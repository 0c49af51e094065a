// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/LineEditor.hpp"

#include "GVM/FS/IOException.hpp"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <langinfo.h>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/select.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

namespace gvm {

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

namespace {

// Readline's callbacks are plain functions: what they need while one read
// runs.
struct ReadState {
  const ShellCompletion *completion = nullptr;
  const InteractionStatus *status = nullptr;
  ActionContext *ctx = nullptr;
  bool done = false;
  ReadLine result;
  std::exception_ptr held;
  std::map<std::string, std::string> displays; // full line text -> display
  const sigset_t *waitMask = nullptr;          // the mask of the waits for input
  int keyFd = -1; // the terminal opened anew, not blocking; -1: the input's own
};
ReadState g_read;
volatile std::sig_atomic_t g_interrupted = 0;
pthread_t g_reader; // the thread in readLine

// A SIGINT for the process may be taken by any thread that does not block
// it, such as a background task's, and would then leave the reader waiting
// for input: it is passed on to the reader, whose wait it ends.
void onInterrupt(int) {
  g_interrupted = 1;
  if (!pthread_equal(pthread_self(), g_reader))
    pthread_kill(g_reader, SIGINT);
}

void onLine(char *line) {
  g_read.done = true;
  if (line == nullptr) {
    // End of input leaves the cursor after the prompt: end that line.
    std::fputs("\n", rl_outstream);
    g_read.result = ReadLine{ReadLine::Kind::EndOfInput, {}};
  } else {
    g_read.result = ReadLine{ReadLine::Kind::Line, line};
    if (!isBlankLine(line))
      add_history(line);
    std::free(line);
  }
  rl_callback_handler_remove();
}

// What readline reads when a Ctrl-C came while it wanted a key; bound to
// nothing (at a terminal Ctrl-C is a signal, never this key).
constexpr int kInterruptKey = 3;

int ignoreKey(int, int) { return 0; }

// Readline's read of one key. Its own wait keeps SIGINT blocked, and a
// Ctrl-C at the terminal also drops the keys typed and not yet read: a key
// found ready may be gone when it is read, and a blocking read would then
// wait on with the Ctrl-C held. Here the wait lets SIGINT in, the read does
// not block (a vanished key sends it back to the wait), and a Ctrl-C gives
// kInterruptKey: the read loop then sees the interrupt.
int readKey(std::FILE *stream) {
  const int fd = g_read.keyFd >= 0 ? g_read.keyFd : fileno(stream);
  for (;;) {
    if (g_interrupted)
      return kInterruptKey;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    if (pselect(fd + 1, &fds, nullptr, nullptr, nullptr, g_read.waitMask) < 0) {
      if (errno == EINTR)
        continue;
      return EOF;
    }
    unsigned char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1)
      return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    return EOF;
  }
}

char *copyOf(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Readline is asked to treat the whole left text as the word (no break
// characters), so every match is the kept text and a candidate.
char **attemptCompletion(const char *, int, int) {
  rl_attempted_completion_over = 1;
  g_read.displays.clear();
  if (g_read.held || g_read.completion == nullptr)
    return nullptr;
  CompletionResult result;
  try {
    Text left = fromOsBytes(std::string_view(rl_line_buffer, static_cast<size_t>(rl_point)));
    result = (*g_read.completion)(*g_read.status, *g_read.ctx, reverseText(left));
  } catch (const IOException &) {
    return nullptr;
  } catch (...) {
    g_read.held = std::current_exception();
    return nullptr;
  }
  if (result.candidates.empty())
    return nullptr;
  const std::string kept = toOsBytes(reverseText(result.keptReversed));
  std::vector<std::string> full;
  for (const CompletionCandidate &c : result.candidates) {
    full.push_back(kept + toOsBytes(c.replacement));
    g_read.displays[full.back()] = toOsBytes(c.display);
  }
  auto **matches = static_cast<char **>(std::malloc((full.size() + 2) * sizeof(char *)));
  size_t n = 0;
  if (full.size() == 1) {
    rl_completion_append_character = result.candidates.front().isFinished ? ' ' : '\0';
  } else {
    size_t common = full.front().size();
    for (const std::string &f : full) {
      size_t i = 0;
      while (i < common && i < f.size() && f[i] == full.front()[i])
        ++i;
      common = i;
    }
    matches[n++] = copyOf(full.front().substr(0, common));
    rl_completion_append_character = '\0';
  }
  for (const std::string &f : full)
    matches[n++] = copyOf(f);
  matches[n] = nullptr;
  return matches;
}

void showMatches(char **matches, int count, int) {
  std::fputs("\n", rl_outstream);
  for (int i = 1; i <= count; ++i) {
    auto it = g_read.displays.find(matches[i]);
    std::fputs(it == g_read.displays.end() ? matches[i] : it->second.c_str(), rl_outstream);
    std::fputs("\n", rl_outstream);
  }
  rl_forced_update_display();
}

// Ctrl-C while a line is read: readline's line state dropped and the
// terminal given back.
void abandonRead() {
  rl_free_line_state();
  rl_callback_sigcleanup();
  rl_callback_handler_remove();
  std::fputs("\n", rl_outstream);
  std::fflush(rl_outstream);
}

// The SIGINT handler of one read, the previous action given back after it.
// SIGINT stays blocked but inside the wait for input (pselect), so one that
// comes while readline works on a key is not lost before the wait starts.
class InterruptDuringRead {
public:
  InterruptDuringRead() {
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: the wait for input must end
    sigaction(SIGINT, &sa, &oldAction_);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &oldMask_);
    waitMask_ = oldMask_;
    sigdelset(&waitMask_, SIGINT);
  }
  // Unblocked first, while the handler is still ours: a pending SIGINT
  // only sets the flag.
  ~InterruptDuringRead() {
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    sigaction(SIGINT, &oldAction_, nullptr);
  }
  InterruptDuringRead(const InterruptDuringRead &) = delete;
  InterruptDuringRead &operator=(const InterruptDuringRead &) = delete;
  const sigset_t *waitMask() const { return &waitMask_; }

private:
  struct sigaction oldAction_ {};
  sigset_t oldMask_{};
  sigset_t waitMask_{};
};

} // namespace

LineEditor::LineEditor(std::FILE *in, std::FILE *out, ShellCompletion completion)
    : in_(in), out_(out), completion_(std::move(completion)) {
  // Editing multi-byte characters needs a UTF-8 character type.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_readline_name = "gravenmoor";
  rl_instream = in_;
  rl_outstream = out_;
  rl_catch_signals = 0;
  rl_getc_function = readKey;
  // A descriptor of its own for the keys, so that only it does not block;
  // the input's own descriptor is shared with whoever started the program.
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(in_));
  g_read.keyFd =
      isatty(fileno(in_)) ? ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  rl_bind_key(kInterruptKey, ignoreKey);
  rl_attempted_completion_function = attemptCompletion;
  rl_completion_display_matches_hook = showMatches;
  static char noBreaks[] = "";
  rl_basic_word_break_characters = noBreaks;
  rl_completer_word_break_characters = noBreaks;
  rl_completer_quote_characters = nullptr;
  rl_filename_quote_characters = nullptr;
  rl_sort_completion_matches = 0;
  using_history();
  clear_history();
}

LineEditor::~LineEditor() {
  clear_history();
  rl_getc_function = rl_getc;
  if (g_read.keyFd >= 0)
    ::close(std::exchange(g_read.keyFd, -1));
  rl_attempted_completion_function = nullptr;
  rl_completion_display_matches_hook = nullptr;
}

ReadLine LineEditor::readLine(const Text &prompt, const InteractionStatus &status,
                              ActionContext &ctx) {
  std::fflush(out_);
  g_read.completion = &completion_;
  g_read.status = &status;
  g_read.ctx = &ctx;
  g_read.done = false;
  g_read.held = nullptr;
  g_read.result = ReadLine{};
  g_reader = pthread_self();
  {
    InterruptDuringRead interrupt;
    g_read.waitMask = interrupt.waitMask();
    const std::string p = toOsBytes(prompt);
    rl_callback_handler_install(p.c_str(), onLine);
    const int fd = fileno(in_);
    while (!g_read.done) {
      if (g_interrupted) {
        abandonRead();
        return ReadLine{ReadLine::Kind::Interrupted, {}};
      }
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(fd, &fds);
      if (pselect(fd + 1, &fds, nullptr, nullptr, nullptr, interrupt.waitMask()) < 0) {
        if (errno == EINTR)
          continue;
        int err = errno;
        rl_callback_handler_remove();
        throw IOException("<stdin>", "hGetLine", ioErrorKindOfErrno(err), std::strerror(err));
      }
      rl_callback_read_char();
      if (g_read.held) {
        if (!g_read.done)
          rl_callback_handler_remove();
        std::exception_ptr e = std::exchange(g_read.held, nullptr);
        std::rethrow_exception(e);
      }
    }
  }
  // A Ctrl-C that came once the line was taken (it was held until the
  // handler went) belongs to what the line does: as during a command, the
  // program ends, with SIGINT's own action now given back.
  if (g_interrupted)
    std::raise(SIGINT);
  return g_read.result;
}

} // namespace gvm
