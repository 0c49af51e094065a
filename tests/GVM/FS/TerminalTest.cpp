// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/Questions.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/FS/StateLayer.hpp"
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/MockFS.hpp"
#include "GVM/Show.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace gvm {
namespace {

// Everything written to a temporary stream so far.
std::string contentsOf(std::FILE *f) {
  std::fflush(f);
  long end = std::ftell(f);
  std::string s(static_cast<size_t>(end), '\0');
  std::rewind(f);
  size_t got = std::fread(s.data(), 1, s.size(), f);
  s.resize(got);
  std::fseek(f, 0, SEEK_END);
  return s;
}

struct Streams {
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  std::FILE *in = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
  }
  void input(const std::string &s) {
    std::fwrite(s.data(), 1, s.size(), in);
    std::rewind(in);
  }
  RealFS fs(std::optional<int64_t> width = std::nullopt) {
    RealFSConfig c;
    c.out = out;
    c.err = err;
    c.in = in;
    c.terminalWidth = [width] { return width; };
    return RealFS(c);
  }
};

TEST(FSTerminal, StatusTextFitsTheWidth) {
  struct Case {
    std::string text;
    int64_t width;
    std::string shown;
  } cases[] = {
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcde"},
      {"ab\tc", 10, "ab\tc"},
      {"abc\tx", 5, "abc"}, // the TAB needs 5 columns, 2 are left
      {"\tx", 8, "\t"},
      {"\tx", 7, ""},
      {"a\nb", 3, "a\nb"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"}, // columns are characters
      {"anything", 0, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fitStatusText(c.text, c.width), c.shown) << c.text << " / " << c.width;
}

TEST(FSTerminal, StatusLineAndClearing) {
  Streams s;
  auto fs = s.fs(4);
  EXPECT_FALSE(fs.statusLineShown());
  fs.putStatus("status!");
  EXPECT_TRUE(fs.statusLineShown());
  fs.clearStatus();
  EXPECT_FALSE(fs.statusLineShown());
  EXPECT_EQ(contentsOf(s.err), "\r\x1b[Kstat\r\x1b[K\r");
  auto zero = s.fs(0);
  zero.clearStatus();
  EXPECT_EQ(contentsOf(s.err), "\r\x1b[Kstat\r\x1b[K\r\r\x1b[K");
  // No terminal to ask: 80 columns.
  auto unknown = s.fs(std::nullopt);
  unknown.putStatus(std::string(100, 'x'));
  EXPECT_EQ(contentsOf(s.err).size(), 8 + 5 + 4 + (4 + 80u));
  EXPECT_EQ(contentsOf(s.out), "");
}

// At most one redraw in 50 ms; a text that comes sooner is drawn by the
// next redraw or before what comes next: a line, a question, a clearing
// (after which the next status draws at once) or the end.
TEST(FSTerminal, StatusRedrawsAreSpacedAndTheLastIsShown) {
  Streams s;
  s.input("answer\n");
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  {
    auto fs = s.fs(80);
    fs.setStatusClock([&] { return now; });
    fs.putStatus("a"); // drawn
    now += 10ms;
    fs.putStatus("b"); // too soon: waits
    fs.putStatus("c"); // replaces it
    now += 45ms;
    fs.putStatus("d"); // 55 ms after a: drawn
    now += 1ms;
    fs.putStatus("e");
    fs.putLine("line"); // e first
    fs.putStatus("f");
    (void)fs.askLine("q?"); // f first
    fs.putStatus("g");
    fs.clearStatus();  // g, then the clearing
    fs.putStatus("h"); // at once after a clearing
    now += 1ms;
    fs.putStatus("i"); // shown when the file system goes
  }
  auto k = [](const std::string &t) { return "\r\x1b[K" + t; };
  EXPECT_EQ(contentsOf(s.err),
            k("a") + k("d") + k("e") + k("f") + k("g") + k("\r") + k("h") + k("i"));
  EXPECT_EQ(contentsOf(s.out), "line\nq?\n");
}

TEST(FSTerminal, LinesAndQuestions) {
  Streams s;
  s.input("first\n\nlast\r");
  auto fs = s.fs();
  fs.putLine("hello");
  EXPECT_EQ(fs.askLine("Name?"), "first");
  EXPECT_EQ(fs.askLine("Again?"), "");
  EXPECT_EQ(fs.askLine("Last?"), "last\r");
  try {
    fs.askLine("More?");
    ADD_FAILURE() << "no end of input";
  } catch (const IOException &e) {
    EXPECT_EQ(e.text(), "<stdin>: hGetLine: end of file");
  }
  EXPECT_EQ(contentsOf(s.out), "hello\nName?\nAgain?\nLast?\nMore?\n");
}

TEST(FSTerminal, AQuestionIsWrittenOutBeforeTheAnswerIsRead) {
  Streams s;
  s.input("yes\n");
  auto fs = s.fs();
  fs.putLine("before");
  EXPECT_EQ(fs.askLine("Sure?"), "yes");
  // What the file holds, not what its stream still buffers.
  struct stat st {};
  ASSERT_EQ(fstat(fileno(s.out), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("before\nSure?\n").size()));
}

TEST(FSTerminal, QuestionModes) {
  Streams s;
  s.input("typed\n\n");
  auto fs = s.fs();
  Interactivity mode = Ask{};
  EXPECT_EQ(askUser(fs, mode, "dflt", "Q1"), "typed");
  EXPECT_EQ(askUser(fs, mode, "dflt", "Q2"), ""); // an empty line, not the default
  EXPECT_EQ(mode, Interactivity(Ask{}));
  mode = Use{"x"};
  EXPECT_EQ(askUser(fs, mode, "dflt", "Q3"), "x");
  EXPECT_EQ(mode, Interactivity(UseDefault{}));
  EXPECT_EQ(askUser(fs, mode, "dflt", "Q4"), "dflt");
  EXPECT_EQ(contentsOf(s.out), "Q1\nQ2\n");
}

// Names are shown escaped only where the lines go to a terminal: through
// every layer above the real file system, never on a mock (whatever its host
// writes to), and never into a file.
TEST(FSTerminal, OnlyATerminalIsShownNamesEscaped) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::FILE *tty = std::fopen(::ptsname(master), "w");
  ASSERT_NE(tty, nullptr);
  const Text name = "a\x1b[2J\nb";
  {
    RealFSConfig c;
    c.out = tty;
    RealFS terminal(c);
    EXPECT_TRUE(terminal.outputIsTerminal());
    EXPECT_EQ(displayText(terminal, name), "a\\033[2J\\nb");
    StateLayer<int> layer(terminal, 0);
    EXPECT_TRUE(layer.outputIsTerminal());
    LoggingFS logging(layer, "/nonexistent/log");
    EXPECT_TRUE(logging.outputIsTerminal());
    MockFS mock(emptyMemFS(), terminal);
    EXPECT_FALSE(mock.outputIsTerminal());
    EXPECT_EQ(displayText(mock, name), name);
  }
  std::fclose(tty);
  ::close(master);
  Streams s;
  RealFS file = s.fs();
  EXPECT_FALSE(file.outputIsTerminal());
  EXPECT_EQ(displayText(file, name), name);
}

// A pseudo-terminal: what its writer hands it, read back from its master
// side (the line discipline's "\r\n" for "\n" undone).
struct Pty {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  std::FILE *out = nullptr;
  std::FILE *err = nullptr;
  Pty() {
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      return;
    out = std::fopen(::ptsname(master), "w");
    err = std::fopen(::ptsname(master), "w");
  }
  ~Pty() {
    if (out)
      std::fclose(out);
    if (err)
      std::fclose(err);
    if (master >= 0)
      ::close(master);
  }
  std::string shown() {
    std::fflush(out);
    std::fflush(err);
    std::string got;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1)
        break;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, static_cast<size_t>(n));
    }
    for (size_t at; (at = got.find("\r\n")) != std::string::npos;)
      got.replace(at, 2, "\n");
    return got;
  }
};

// Every line, status and question is escaped once by the file system that
// writes it, and only at a terminal: a name as plain text, a name quoted in
// its printed form, a line laid out with a tab. The rows are the names a
// disk can hold that a terminal must not be handed as they are.
TEST(FSTerminal, EveryLineIsEscapedOnceWhereItIsWritten) {
  struct Case {
    Text name;
    std::string plain;  // at a terminal, as plain text
    std::string quoted; // at a terminal, quoted
  } cases[] = {
      {"e\x1b[2J x", "e\\033[2J x", "\"e\\033[2J x\""},
      {"t\x1b]0;pwned\a y", "t\\033]0;pwned\\a y", "\"t\\033]0;pwned\\a y\""},
      // Latin-1 "Été": no UTF-8, each byte its own.
      {fromOsBytes("\xc9t\xe9"), "\\311t\\351", "\"\\311t\\351\""},
      {"a\\033b", "a\\\\033b", "\"a\\\\033b\""},
      {Text("n\0l\n\x7f\xc2\x85", 7), "n\\000l\\n\\177\\302\\205", "\"n\\000l\\n\\177\\302\\205\""},
      {"plain \xc3\xa9", "plain \xc3\xa9", "\"plain \xc3\xa9\""},
  };
  for (const auto &c : cases) {
    auto write = [&](RealFS &fs) {
      fs.putLine("Adding " + c.name);
      fs.putLine("Descending into " + OutputLine::quoted(c.name) + " " + c.name);
      fs.putLine(c.name + OutputLine::printed("\t") + "Length mismatch");
      fs.putLine(OutputLine::printed("Fid \"\\255\"\t[1]\n2"));
      fs.putStatus("1 B\tCopying " + c.name);
    };
    const std::string raw = toOsBytes(c.name);
    {
      Pty tty;
      ASSERT_NE(tty.err, nullptr);
      RealFSConfig conf;
      conf.out = tty.out;
      conf.err = tty.err;
      conf.terminalWidth = [] { return std::optional<int64_t>(200); };
      {
        RealFS fs(conf);
        write(fs);
      }
      EXPECT_EQ(tty.shown(), "Adding " + c.plain + "\nDescending into " + c.quoted + " " + c.plain +
                                 "\n" + c.plain + "\tLength mismatch\n" +
                                 "Fid \"\\255\"\t[1]\n2\n\r\x1b[K1 B\tCopying " + c.plain)
          << raw;
    }
    Streams s;
    {
      RealFS fs = s.fs(200);
      write(fs);
    }
    EXPECT_EQ(contentsOf(s.out), "Adding " + raw + "\nDescending into " +
                                     toOsBytes(showText(c.name)) + " " + raw + "\n" + raw +
                                     "\tLength mismatch\nFid \"\\255\"\t[1]\n2\n")
        << raw;
    EXPECT_EQ(contentsOf(s.err), "\r\x1b[K1 B\tCopying " + raw) << raw;
  }
}

// A question of several lines keeps its line breaks at a terminal, what
// each line names escaped; a pipe gets its bytes.
TEST(FSTerminal, AQuestionIsEscapedLineByLineAtATerminal) {
  const Text question = "No storage for /t/e\x1b[2J\n1 - /t\x1b]0;x\a";
  {
    Pty tty;
    ASSERT_NE(tty.out, nullptr);
    Streams s;
    s.input("1\n");
    RealFSConfig conf;
    conf.out = tty.out;
    conf.in = s.in;
    RealFS fs(conf);
    EXPECT_EQ(fs.askLine(question), "1");
    EXPECT_EQ(tty.shown(), "No storage for /t/e\\033[2J\n1 - /t\\033]0;x\\a\n");
  }
  Streams s;
  s.input("1\n");
  RealFS fs = s.fs();
  EXPECT_EQ(fs.askLine(question), "1");
  EXPECT_EQ(contentsOf(s.out), question + "\n");
}

TEST(FSTerminal, ClockRoundsHalfToEven) {
  struct Case {
    int64_t s, ns, rounded;
  } cases[] = {
      {12, 500000000, 12}, {13, 500000000, 14}, {12, 500000001, 13}, {12, 499999999, 12},
      {12, 0, 12},         {-3, 500000000, -2}, {0, 999999999, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(roundToSecond(c.s, c.ns), c.rounded) << c.s << "." << c.ns;
  RealFS fs;
  int64_t now = std::time(nullptr);
  EXPECT_LE(std::abs(fs.getTime() - now), 1);
}

TEST(FSTerminal, RandomIds) {
  RealFS fs;
  Text a = fs.newRandomId(), b = fs.newRandomId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

} // namespace
} // namespace gvm
