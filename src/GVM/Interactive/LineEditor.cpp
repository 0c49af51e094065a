// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/LineEditor.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/Interactive/ReadSignals.hpp"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <langinfo.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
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

Text commonCharPrefix(const std::vector<Text> &texts) {
  if (texts.empty())
    return {};
  const Text &first = texts.front();
  size_t common = first.size();
  for (const Text &t : texts) {
    size_t i = 0;
    while (i < common && i < t.size() && t[i] == first[i])
      ++i;
    common = i;
  }
  // Back to the start of the character the cut fell in (a Text is UTF-8:
  // only continuation bytes are 10xxxxxx).
  while (common > 0 && common < first.size() &&
         (static_cast<unsigned char>(first[common]) & 0xC0) == 0x80)
    --common;
  return first.substr(0, common);
}

std::vector<std::string> linesOfEditedText(std::string_view text) {
  std::vector<std::string> lines(1);
  size_t backslashes = 0; // the run of backslashes before the byte
  for (char c : text) {
    if (c == '\n' && backslashes % 2 == 0) {
      lines.emplace_back();
      backslashes = 0;
      continue;
    }
    lines.back() += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return lines;
}

std::string shownAsEdited(std::string_view line) {
  std::string shown;
  shown.reserve(line.size());
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7f) {
      shown += '^';
      shown += b == 0x7f ? '?' : static_cast<char>(b + 0x40);
    } else
      shown += c;
  }
  return shown;
}

namespace {

constexpr unsigned char kEscape = 0x1b;
// Bracketed paste's marks, as the terminal sends them around a paste.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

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
  bool listing = false; // the candidate list is shown (its question, its pager)
  // The lines of a paste after the one that was given, each given by a
  // read of its own, as lines typed ahead are.
  std::deque<std::string> pasted;
  const ReadSignals *signals = nullptr;         // those of the read under way
  const struct sigaction *stopAction = nullptr; // SIGTSTP's before the read
  // Keys read from the terminal and not yet handed to readline: they come
  // first, and readline's look for a key ready counts them.
  std::string ahead;
  bool hideKeys = false;       // readline is told no key is ready, until its next key
  bool replayedEscape = false; // the next key is an ESC handed again after a search
  std::string handed;          // the last keys handed, as long as a paste's mark
  bool pasteOpen = false;      // a paste's start handed in this call, not its end
  bool inputEnded = false;     // the terminal's read gave the end or failed
  bool closingSet = false;     // `closing` holds the keys of the read's end
  std::string closing;
  size_t closingAt = 0;
};
ReadState g_read;
// What the signals of a read brought; atomic, as the handler may run on
// another thread (and lock-free, so a handler may use it).
std::atomic<int> g_interrupted = 0;
std::atomic<int> g_ending = 0;  // SIGHUP or SIGTERM came at the prompt
std::atomic<int> g_resized = 0; // the window changed size
std::atomic<int> g_stopped = 0; // SIGTSTP came (Ctrl-Z)
static_assert(std::atomic<int>::is_always_lock_free);
void (*g_windowHandler)(int) = nullptr;   // who else watches the window size

// A signal for the process may be taken by any thread that does not block
// it, such as a background task's, and would then leave the reader waiting
// for input: it is passed on to the reader, whose wait it ends.
void onSignal(int sig) {
  if (sig == SIGINT)
    g_interrupted = 1;
  else if (sig == SIGWINCH)
    g_resized = 1;
  else if (sig == SIGTSTP)
    g_stopped = 1;
  else
    g_ending = sig;
  if (ReadSignals::passOnToReader(sig))
    return;
  if (sig == SIGWINCH && g_windowHandler != nullptr)
    g_windowHandler(sig);
}

// Lines split at the line ends that a paste brings (it comes as one
// line), but not at one a backslash escapes (a completed name's): the
// first is given now, the others one by one.
void takeLine(std::string_view line) {
  std::vector<std::string> lines = linesOfEditedText(line);
  g_read.result = ReadLine{ReadLine::Kind::Line, std::move(lines.front())};
  for (size_t i = 1; i < lines.size(); ++i)
    g_read.pasted.push_back(std::move(lines[i]));
  if (!isBlankLine(g_read.result.line))
    add_history(g_read.result.line.c_str());
}

void onLine(char *line) {
  g_read.done = true;
  if (line == nullptr) {
    // End of input leaves the cursor after the prompt: that line is ended,
    // by readline itself when it leaves bracketed paste mode.
    const char *paste = rl_variable_value("enable-bracketed-paste");
    if (paste == nullptr || std::strcmp(paste, "on") != 0)
      std::fputs("\n", rl_outstream);
    g_read.result = ReadLine{ReadLine::Kind::EndOfInput, {}};
  } else {
    takeLine(line);
    std::free(line);
  }
  rl_callback_handler_remove();
}

// What readline reads when a Ctrl-C, a hangup or a SIGTERM came while it
// wanted a key; bound to nothing (at a terminal Ctrl-C is a signal, never
// this key).
constexpr int kInterruptKey = 3;

int ignoreKey(int, int) { return 0; }

int keyFd() { return g_read.keyFd >= 0 ? g_read.keyFd : fileno(rl_instream); }

bool keyReadyNow() {
  pollfd p{keyFd(), POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// One key from the terminal if one is ready now, without waiting.
bool readAheadNow() {
  unsigned char c;
  if (!keyReadyNow() || ::read(keyFd(), &c, 1) != 1)
    return false;
  g_read.ahead += static_cast<char>(c);
  return true;
}

// Readline's look for a key ready (after an ESC, for a paste's start, and
// for keys typed ahead): the keys read ahead count, and else the terminal
// within readline's own keyboard timeout, as readline looks itself.
int keyReady() {
  if (g_read.hideKeys || g_interrupted || g_ending || g_stopped)
    return 0;
  if (!g_read.ahead.empty())
    return 1;
  const int us = rl_set_keyboard_input_timeout(0);
  rl_set_keyboard_input_timeout(us);
  pollfd p{keyFd(), POLLIN, 0};
  const timespec wait{us / 1000000, static_cast<long>(us % 1000000) * 1000};
  return ppoll(&p, 1, &wait, nullptr) > 0 ? 1 : 0;
}

// A key handed to readline. The paste marks among the keys handed are
// followed: readline reads a paste on until its end.
int handOut(unsigned char c) {
  std::string &h = g_read.handed;
  h += static_cast<char>(c);
  if (h.size() > kPasteStart.size())
    h.erase(0, h.size() - kPasteStart.size());
  if (h == kPasteStart)
    g_read.pasteOpen = true;
  else if (h == kPasteEnd)
    g_read.pasteOpen = false;
  return c;
}

// Readline's incremental search takes an ESC with keys behind it as the
// end of the search and the start of a key sequence (an arrow key moves
// on from the line found). But it first reads those keys for a paste's
// start, hands them back and hands the ESC on as well: the sequence is
// then read from keys it holds itself, past the frame its callback set up
// for a failed sequence, and one that fails there (a lone paste end, ESC
// x) jumps into a frame gone (a crash). So the ESC is handed alone, with
// no key said to be ready (also none that comes within readline's wait),
// which ends the search; then, where keys are behind it, the ESC again and
// those keys, a key sequence as readline meant. A paste's start behind it
// is left to the search, which takes the paste whole.
void searchEscape() {
  const std::string_view start = kPasteStart.substr(1);
  while (g_read.ahead.size() < start.size() && start.starts_with(g_read.ahead) && readAheadNow()) {
  }
  if (std::string_view(g_read.ahead).starts_with(start))
    return;
  g_read.hideKeys = true;
  if (g_read.ahead.empty() && !keyReadyNow())
    return; // the ESC alone, which only ends the search
  g_read.ahead.insert(0, 1, static_cast<char>(kEscape));
  g_read.replayedEscape = true;
}

// A key from the terminal handed to readline.
int handKey(unsigned char c) {
  const bool replayed = std::exchange(g_read.replayedEscape, false);
  // Inside a paste (one in the search too) an ESC is the paste's own.
  if (c == kEscape && !replayed && !g_read.pasteOpen && RL_ISSTATE(RL_STATE_ISEARCH))
    searchEscape();
  return handOut(c);
}

// The keys readline is handed once the input ended, or a Ctrl-C, a hangup
// or a SIGTERM came. Readline reads a paste on until its end: handed the
// end of input there, it inserts the text read with no end (a read past
// it), and an interrupt key it takes into the paste for ever. So a paste
// begun is ended first. Then an interrupt gives kInterruptKey, once (the
// read loop then sees the signal); asked again, readline reads on where no
// paste start was seen (one a macro began): the paste's end again. Then
// the end of input.
int closingKey() {
  if (!g_read.closingSet) {
    g_read.closingSet = true;
    g_read.closing = g_read.pasteOpen ? std::string(kPasteEnd) : std::string();
    if (g_interrupted || g_ending) {
      // Keys read ahead go with the line, as the terminal drops those typed
      // before a Ctrl-C.
      g_read.ahead.clear();
      g_read.closing += static_cast<char>(kInterruptKey);
      g_read.closing += kPasteEnd;
    }
    g_read.closingAt = 0;
  }
  if (g_read.closingAt < g_read.closing.size())
    return handOut(static_cast<unsigned char>(g_read.closing[g_read.closingAt++]));
  return EOF;
}

// SIGTSTP (Ctrl-Z) while a line is read: the terminal is given back its
// modes and the stop that the signal came with is taken; once continued,
// readline's modes come back and the line is drawn again (the list's
// question or pager is left as it is on the screen).
void stopAtTerminal() {
  g_stopped = 0;
  if (g_read.stopAction == nullptr)
    return;
  rl_echo_signal_char(SIGTSTP);
  rl_cleanup_after_signal();
  std::fflush(rl_outstream);
  struct sigaction ours {};
  sigaction(SIGTSTP, g_read.stopAction, &ours);
  sigset_t only;
  sigset_t held;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &only, &held);
  std::raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &held, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  rl_reset_after_signal();
  if (!g_read.listing)
    rl_forced_update_display();
}

// Readline's read of one key. Its own wait keeps SIGINT blocked, and a
// Ctrl-C at the terminal also drops the keys typed and not yet read: a key
// found ready may be gone when it is read, and a blocking read would then
// wait on with the Ctrl-C held. Here the wait lets SIGINT in, a signal
// that came with the key is taken before it, the read does not block (a
// vanished key sends it back to the wait), and a Ctrl-C gives the closing
// keys: the read loop then sees the interrupt. A resize and a stop are
// taken here too, as readline takes them inside its own wait.
int readKey(std::FILE *) {
  g_read.hideKeys = false;
  for (;;) {
    if (g_interrupted || g_ending)
      return closingKey();
    if (g_stopped)
      stopAtTerminal();
    if (g_resized && !g_read.listing) {
      g_resized = 0;
      rl_resize_terminal();
    }
    if (!g_read.ahead.empty()) {
      const auto c = static_cast<unsigned char>(g_read.ahead.front());
      g_read.ahead.erase(0, 1);
      return handKey(c);
    }
    if (g_read.inputEnded)
      return closingKey();
    const int fd = keyFd();
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    const int ready = pselect(fd + 1, &fds, nullptr, nullptr, nullptr, g_read.waitMask);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0) {
      g_read.inputEnded = true;
      continue;
    }
    g_read.signals->takePending();
    if (g_interrupted || g_ending || g_stopped)
      continue;
    unsigned char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1)
      return handKey(c);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    g_read.inputEnded = true;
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
  const Text kept = reverseText(result.keptReversed);
  std::vector<std::string> full;
  std::vector<Text> texts;
  for (const CompletionCandidate &c : result.candidates) {
    texts.push_back(kept + c.replacement);
    full.push_back(toOsBytes(texts.back()));
    g_read.displays[full.back()] = toOsBytes(c.display);
  }
  auto **matches = static_cast<char **>(std::malloc((full.size() + 2) * sizeof(char *)));
  size_t n = 0;
  if (full.size() == 1) {
    rl_completion_append_character = result.candidates.front().isFinished ? ' ' : '\0';
  } else {
    matches[n++] = copyOf(toOsBytes(commonCharPrefix(texts)));
    rl_completion_append_character = '\0';
  }
  for (const std::string &f : full)
    matches[n++] = copyOf(f);
  matches[n] = nullptr;
  return matches;
}

// An answer to the list's question or to its pager, read as readline
// reads one: 1 yes (y, space), 0 no (n, rubout; q at the pager, and a
// Ctrl-C or the end of input), 2 one line more (the pager's Return).
int askKey(bool forPager) {
  for (;;) {
    const int c = rl_read_key();
    if (c == 'y' || c == 'Y' || c == ' ')
      return 1;
    if (c == 'n' || c == 'N' || c == 0x7f || c == 0x07 || c == kInterruptKey || c < 0)
      return 0;
    if (forPager && (c == '\n' || c == '\r'))
      return 2;
    if (forPager && (c == 'q' || c == 'Q'))
      return 0;
    rl_ding();
  }
}

// The rows of the screen that a line takes (a tab to its tab stop).
int screenRows(std::string_view line, int width) {
  int64_t column = 0;
  size_t i = 0;
  const Text text = fromOsBytes(line);
  while (i < text.size())
    column = nextCodePoint(text, i) == U'\t' ? column + 8 - column % 8 : column + 1;
  return width <= 0 || column == 0 ? 1 : static_cast<int>((column + width - 1) / width);
}

// The candidates' display texts, one a line. As readline lists its own:
// from completion-query-items candidates on, the list is asked for first,
// and with page-completions a screenful at a time is shown ("--More--").
void showMatches(char **matches, int count, int) {
  g_read.listing = true;
  std::fputs("\n", rl_outstream);
  if (rl_completion_query_items > 0 && count >= rl_completion_query_items) {
    std::fprintf(rl_outstream, "Display all %d possibilities? (y or n)", count);
    std::fflush(rl_outstream);
    const bool yes = askKey(false) != 0;
    std::fputs("\n", rl_outstream);
    if (!yes) {
      g_read.listing = false;
      rl_forced_update_display();
      return;
    }
  }
  const char *page = rl_variable_value("page-completions");
  const bool paging = page != nullptr && std::strcmp(page, "on") == 0;
  int height = 0;
  int width = 0;
  rl_get_screen_size(&height, &width);
  int lines = 0;
  for (int i = 1; i <= count; ++i) {
    auto it = g_read.displays.find(matches[i]);
    const char *shown = it == g_read.displays.end() ? matches[i] : it->second.c_str();
    std::fputs(shown, rl_outstream);
    std::fputs("\n", rl_outstream);
    lines += screenRows(shown, width);
    if (paging && height > 1 && lines >= height - 1 && i < count) {
      std::fputs("--More--", rl_outstream);
      std::fflush(rl_outstream);
      const int more = askKey(true);
      std::fputs("\r        \r", rl_outstream);
      if (more == 0)
        break;
      lines = more == 2 ? height - 2 : 0;
    }
  }
  g_read.listing = false;
  rl_forced_update_display();
}

// Ctrl-C while a line is read: readline's line state dropped and the
// terminal given back.
void abandonRead() {
  g_read.ahead.clear();
  rl_free_line_state();
  rl_callback_sigcleanup();
  rl_callback_handler_remove();
  std::fputs("\n", rl_outstream);
  std::fflush(rl_outstream);
}

// The signals one read takes (GVM/Interactive/ReadSignals): SIGINT
// (Ctrl-C), SIGHUP and SIGTERM (the shell ends as at the end of input),
// SIGWINCH (readline is told the new size; taken also where it came
// ignored, which is what its default does) and SIGTSTP (Ctrl-Z: the stop
// with the terminal's modes given back).
constexpr ReadSignal kReadSignals[] = {{SIGINT}, {SIGHUP}, {SIGTERM}, {SIGWINCH, true}, {SIGTSTP}};

// Who else watches the window size: the handler SIGWINCH had before the
// read, if it had one of its own.
void (*windowHandlerBefore(const struct sigaction *old))(int) {
  if (old == nullptr || (old->sa_flags & SA_SIGINFO) || old->sa_handler == SIG_DFL ||
      old->sa_handler == SIG_IGN)
    return nullptr;
  return old->sa_handler;
}

} // namespace

LineEditor::LineEditor(std::FILE *in, std::FILE *out, ShellCompletion completion)
    : in_(in), out_(out), completion_(std::move(completion)) {
  // Editing multi-byte characters needs a UTF-8 character type.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_readline_name = "gravenmoor";
  // A descriptor of its own for the keys, so that only it does not block;
  // the input's own descriptor is shared with whoever started the program.
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(in_));
  const bool terminal = isatty(fileno(in_)) != 0;
  g_read.keyFd =
      terminal ? ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  // The prompt, the echo and the lists go to the terminal the keys come
  // from, also when the commands' output goes to a file or a pipe.
  if (terminal && isatty(fileno(out_)) == 0) {
    const int fd = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (terminalOut_ = ::fdopen(fd, "w")) == nullptr)
      ::close(fd);
  }
  rl_instream = in_;
  rl_outstream = terminalOut_ != nullptr ? terminalOut_ : out_;
  rl_catch_signals = 0;
  rl_catch_sigwinch = 0; // taken by the read itself, also while it waits
  rl_getc_function = readKey;
  rl_input_available_hook = keyReady;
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
  // Readline's own clear frees the undo lists that edited history lines
  // keep, which the history library's leaves.
  rl_clear_history();
}

LineEditor::~LineEditor() {
  rl_clear_history();
  rl_getc_function = rl_getc;
  rl_input_available_hook = nullptr;
  g_read.ahead.clear();
  if (g_read.keyFd >= 0)
    ::close(std::exchange(g_read.keyFd, -1));
  rl_attempted_completion_function = nullptr;
  rl_completion_display_matches_hook = nullptr;
  g_read.pasted.clear();
  rl_outstream = out_;
  if (terminalOut_ != nullptr)
    std::fclose(terminalOut_);
}

ReadLine LineEditor::readLine(const Text &prompt, const InteractionStatus &status,
                              ActionContext &ctx) {
  std::fflush(out_);
  if (!g_read.pasted.empty()) {
    // Shown as a line typed ahead is, when the prompt takes it.
    ReadLine r{ReadLine::Kind::Line, std::move(g_read.pasted.front())};
    g_read.pasted.pop_front();
    std::fputs((toOsBytes(prompt) + shownAsEdited(r.line) + "\n").c_str(), rl_outstream);
    std::fflush(rl_outstream);
    if (!isBlankLine(r.line))
      add_history(r.line.c_str());
    return r;
  }
  g_read.completion = &completion_;
  g_read.status = &status;
  g_read.ctx = &ctx;
  g_read.done = false;
  g_read.held = nullptr;
  g_read.result = ReadLine{};
  g_interrupted = 0;
  g_ending = 0;
  g_stopped = 0;
  g_read.hideKeys = false;
  g_read.replayedEscape = false;
  g_read.pasteOpen = false;
  g_read.inputEnded = false;
  g_read.closingSet = false;
  {
    ReadSignals signals(kReadSignals, onSignal);
    g_windowHandler = windowHandlerBefore(signals.previousAction(SIGWINCH));
    g_read.waitMask = signals.waitMask();
    g_read.signals = &signals;
    g_read.stopAction = signals.previousAction(SIGTSTP);
    const std::string p = toOsBytes(prompt);
    rl_callback_handler_install(p.c_str(), onLine);
    const int fd = fileno(in_);
    while (!g_read.done) {
      if (g_stopped)
        stopAtTerminal();
      if (g_ending || g_interrupted) {
        abandonRead();
        g_read.result = ReadLine{ReadLine::Kind::Interrupted, {}};
        break;
      }
      if (g_resized) {
        g_resized = 0;
        rl_resize_terminal();
      }
      // Keys read ahead are handed before the terminal is waited for.
      if (g_read.ahead.empty()) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        if (pselect(fd + 1, &fds, nullptr, nullptr, nullptr, signals.waitMask()) < 0) {
          if (errno == EINTR)
            continue;
          int err = errno;
          rl_callback_handler_remove();
          throw IOException("<stdin>", "hGetLine", ioErrorKindOfErrno(err), std::strerror(err));
        }
        // A Ctrl-C is a Ctrl-C whatever keys came with it.
        signals.takePending();
        if (g_stopped || g_ending || g_interrupted)
          continue;
      }
      rl_callback_read_char();
      // A paste is read whole inside one call.
      g_read.hideKeys = false;
      g_read.pasteOpen = false;
      if (g_read.held) {
        if (!g_read.done)
          rl_callback_handler_remove();
        std::exception_ptr e = std::exchange(g_read.held, nullptr);
        std::rethrow_exception(e);
      }
    }
    g_read.signals = nullptr;
    g_read.stopAction = nullptr;
  }
  const ReadLine::Kind kind = g_read.result.kind;
  // A Ctrl-C, a hangup or a SIGTERM that came once the line was taken (it
  // was held until the handler went) belongs to what the line does: as
  // during a command, the signal's own action, now given back, is taken.
  // A hangup or SIGTERM that came at the prompt, or with the end of input
  // (a hangup brings both), ends the input.
  if (g_ending && kind == ReadLine::Kind::Line)
    std::raise(g_ending);
  if (g_ending) {
    endingSignal_ = g_ending;
    return ReadLine{ReadLine::Kind::EndOfInput, {}};
  }
  if (g_interrupted && kind != ReadLine::Kind::Interrupted)
    std::raise(SIGINT);
  return g_read.result;
}

} // namespace gvm
