// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: output lines, the status line, questions and the clock.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/FS/RealFSDetail.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace gvm {

namespace {

// Standard output is buffered: a write to it fails when its buffer goes
// out, and is reported as that flush, as at the end of the run; standard
// error is written at once.
void writeTo(std::FILE *f, std::string_view bytes, const char *name, const char *step) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    throwErrno(name, step, errno);
}

// The window size is asked once, and again after each change of it
// (SIGWINCH), not for every status text.
constinit std::atomic<bool> windowChanged{true};
constinit std::atomic<int64_t> knownWidth{80};

extern "C" void noteWindowChange(int) { windowChanged.store(true, std::memory_order_relaxed); }

int64_t windowWidth() {
  static std::once_flag watching;
  std::call_once(watching, [] {
    // Only where nothing else handles the signal (its default ignores it).
    struct sigaction old {};
    if (::sigaction(SIGWINCH, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      return;
    struct sigaction sa {};
    sa.sa_handler = noteWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, nullptr);
  });
  if (windowChanged.exchange(false, std::memory_order_relaxed)) {
    winsize ws{};
    knownWidth.store(::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 ? 80 : ws.ws_col,
                     std::memory_order_relaxed);
  }
  return knownWidth.load(std::memory_order_relaxed);
}

// The least time between two redraws of the status line: about 20 a second.
constexpr std::chrono::milliseconds kStatusInterval{50};

} // namespace

Text fitStatusText(const Text &text, int64_t width) {
  int64_t column = 0;
  int64_t left = width;
  size_t i = 0;
  while (i < text.size() && left > 0) {
    size_t start = i;
    char32_t c = nextCodePoint(text, i);
    int64_t need = c == U'\t' ? 8 - column % 8 : 1;
    if (need > left) {
      i = start;
      break;
    }
    column += need;
    left -= need;
  }
  return text.substr(0, i);
}

RealFS::RealFS(RealFSConfig config)
    : config_(std::move(config)), held_(std::make_shared<HeldDirectories>()) {
  // Asked once: the lines of a run all go to the same place.
  outTerminal_ = config_.out != nullptr && ::isatty(fileno(config_.out)) == 1;
  errTerminal_ = config_.err != nullptr && ::isatty(fileno(config_.err)) == 1;
  if (!config_.background) {
    ownTasks_ = std::make_unique<BackgroundTasks>();
    config_.background = ownTasks_.get();
  }
}

RealFS::~RealFS() {
  if (ownTasks_)
    ownTasks_->waitAll();
  // The last status of the run is shown, even when it came too soon after
  // the one before.
  try {
    std::lock_guard g(statusMutex_);
    drawPendingStatus();
  } catch (...) {
    // Nothing to tell it to.
  }
}

std::chrono::steady_clock::time_point RealFS::statusClock() const {
  return statusClock_ ? statusClock_() : std::chrono::steady_clock::now();
}

void RealFS::drawStatus(const Text &text) {
  pendingStatus_.reset();
  int64_t width = 80;
  if (config_.terminalWidth) {
    if (auto w = config_.terminalWidth())
      width = *w;
  } else {
    width = windowWidth();
  }
  std::string line = "\r\x1b[K";
  line += toOsBytes(fitStatusText(text, width));
  statusShown_ = text != "\r" && !text.empty();
  writeTo(config_.err, line, "<stderr>", "hPutStr");
  // Standard error shows at once; a redirected stream must too.
  std::fflush(config_.err);
}

void RealFS::drawPendingStatus() {
  if (pendingStatus_) {
    Text text = std::move(*pendingStatus_);
    drawStatus(text);
  }
}

void RealFS::putLine(const OutputLine &text) {
  std::string line = text.osBytes(outTerminal_);
  line += '\n';
  std::lock_guard g(statusMutex_);
  drawPendingStatus();
  writeTo(config_.out, line, "<stdout>", "hFlush");
}

void RealFS::putStatus(const Text &plain) {
  const Text text = errTerminal_ ? escapeStatusForTerminal(plain) : plain;
  std::lock_guard g(statusMutex_);
  const auto now = statusClock();
  if (statusDrawnAt_ && now - *statusDrawnAt_ < kStatusInterval) {
    pendingStatus_ = text; // drawn by the next redraw, line or clearing
    return;
  }
  statusDrawnAt_ = now;
  drawStatus(text);
}

void RealFS::clearStatus() {
  std::lock_guard g(statusMutex_);
  drawPendingStatus();
  // What follows a clearing (a message, a new task) shows at once.
  statusDrawnAt_.reset();
  drawStatus("\r");
}

Text RealFS::askLine(const Text &question) {
  std::string q = toOsBytes(outTerminal_ ? escapeLinesForTerminal(question) : question);
  q += '\n';
  {
    std::lock_guard g(statusMutex_);
    drawPendingStatus();
  }
  writeTo(config_.out, q, "<stdout>", "hFlush");
  // The question must be out before the wait for its answer, also when
  // standard output is a pipe or a file.
  if (std::fflush(config_.out) != 0)
    throwErrno("<stdout>", "hFlush", errno);
  std::string answer;
  bool any = false;
  for (;;) {
    int c = std::fgetc(config_.in);
    if (c == EOF) {
      if (std::ferror(config_.in))
        throwErrno("<stdin>", "hGetLine", errno);
      break;
    }
    any = true;
    if (c == '\n')
      break;
    answer += static_cast<char>(c);
  }
  if (!any)
    throw IOException("<stdin>", "hGetLine", IOErrorKind::EOF_, "");
  return fromOsBytes(answer);
}

TimeStamp roundToSecond(int64_t s, int64_t ns) {
  constexpr int64_t half = 500000000;
  if (ns < half)
    return s;
  if (ns > half)
    return s + 1;
  return s % 2 == 0 ? s : s + 1;
}

TimeStamp RealFS::getTime() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
    throwErrno("", "getPOSIXTime", errno);
  return roundToSecond(ts.tv_sec, ts.tv_nsec);
}

} // namespace gvm
