// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: output lines, the status line, questions and the clock.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/RealFS.hpp"

#include <cerrno>
#include <ctime>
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

int64_t windowWidth() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
    return 80;
  return ws.ws_col;
}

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

void RealFS::putLine(const Text &text) {
  std::string line = toOsBytes(text);
  line += '\n';
  writeTo(config_.out, line, "<stdout>", "hFlush");
}

void RealFS::putStatus(const Text &text) {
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

void RealFS::clearStatus() { putStatus("\r"); }

Text RealFS::askLine(const Text &question) {
  std::string q = toOsBytes(question);
  q += '\n';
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
