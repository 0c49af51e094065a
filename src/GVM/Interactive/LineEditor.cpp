// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/LineEditor.hpp"

#include "GVM/FS/IOException.hpp"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <langinfo.h>
#include <map>
#include <sys/select.h>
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
};
ReadState g_read;
volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) { g_interrupted = 1; }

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
  InterruptDuringRead interrupt;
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
  return g_read.result;
}

} // namespace gvm
