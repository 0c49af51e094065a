// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Shell.hpp"

#include "GVM/Interactive/GrammarActions.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/IParser/Words.hpp"
#include "GVM/Interactive/LineEditor.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "GVM/Utils/Time.hpp"
#include "ShellFixture.hpp"
#include "support/FailingFS.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace gvm {
namespace {

using shelltest::ShellFixture;

TEST(ShellLoop, Prompt) {
  const TimeStamp day = 1481500800; // 2016-12-12T00:00:00
  struct Row {
    std::optional<Text> sid;
    TimeSpec time;
    const char *want;
  } rows[] = {
      {std::nullopt, TimeSpec::At(latestStoryTime), "/photos > "},
      {std::nullopt, TimeSpec::Merged(), "/photos > "},
      {"0a1b2c3d4e", TimeSpec::At(latestStoryTime), "[0a1b2c...] /photos > "},
      {"0a1b2c3d4e", TimeSpec::At(day), "[0a1b2c...@2016-12-12T00:00:00] /photos > "},
      {"0a1b2c3d4e", TimeSpec::Merged(), "[0a1b2c...*] /photos > "},
      {"ab1", TimeSpec::At(latestStoryTime), "[ab1...] /photos > "},
  };
  for (const Row &r : rows)
    EXPECT_EQ(shellPrompt(r.sid, "/photos", r.time), r.want);
  EXPECT_TRUE(isBlankLine(" \t "));
  EXPECT_TRUE(isBlankLine(""));
  EXPECT_FALSE(isBlankLine(" x"));
}

TEST(ShellLoop, CompletionInsertsWholeCharacters) {
  using V = std::vector<Text>;
  struct Row {
    V texts;
    Text want;
  } rows[] = {
      {{"ls \xC3\xA9" "1", "ls \xC3\xA8" "2"}, "ls "},      // é1, è2: C3 alone is no character
      {{"\xC3\xA9" "1", "\xC3\xA9" "2"}, "\xC3\xA9"},         // é1, é2
      {{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"}, ""},     // two emoji
      {{"a" + fromOsBytes("\xC3") + "1", "a" + fromOsBytes("\xC3") + "2"},
       "a" + fromOsBytes("\xC3")},                           // a byte of a name is one character
      {{"abc", "abd", "ab"}, "ab"},
      {{"same", "same"}, "same"},
      {{}, ""},
  };
  for (const Row &r : rows)
    EXPECT_EQ(commonCharPrefix(r.texts), r.want);
}

TEST(ShellLoop, EditedTextEndsALineWhereTheGrammarDoes) {
  using V = std::vector<std::string>;
  struct Row {
    std::string text;
    V want;
  } rows[] = {
      {"", {""}},
      {"ls", {"ls"}},
      {"ls a\nls b", {"ls a", "ls b"}},                 // a paste of two lines
      {"ls a\\\nb", {"ls a\\\nb"}},                 // an escaped line end
      {"ls a\\\\\nls b", {"ls a\\\\", "ls b"}},      // an escaped backslash, then a line end
      {"ls a\\\\\\\nb", {"ls a\\\\\\\nb"}},          // three backslashes: the last escapes
      {"a\\\n\\\nb\nc", {"a\\\n\\\nb", "c"}},         // two escaped in a row
      {"ls a\\", {"ls a\\"}},                         // a line ending in a backslash
      {"x\\\n", {"x\\\n"}},
      {"a\n", {"a", ""}},
      {"\n\n", {"", "", ""}},
      {"a\tb\\ c\n\xc3\xa9\\\n", {"a\tb\\ c", "\xc3\xa9\\\n"}},
  };
  for (const Row &r : rows)
    EXPECT_EQ(linesOfEditedText(r.text), r.want) << r.text;
  // A completed name, each character the grammar escapes at its start, in
  // its middle and at its end, and two in a row: the line that completion
  // leaves is one line, and its word reads back as the name.
  for (const std::string name : {"zz\nquit", "\nx", "x\n", "a\n\nb", "a\\\nb", "\\", "x\\",
                                 " \t\n\\", "\t\tx", "a  b", "\\\\"}) {
    const Text word = escapeWord(name);
    const std::string line = "info --file " + word + " ";
    EXPECT_EQ(linesOfEditedText(line), V{line}) << name;
    EXPECT_EQ(unescapeWord(word), name);
  }
}

TEST(ShellLoop, PastedLinesShowAsTheLineUnderEdit) {
  struct Row {
    std::string line;
    std::string want;
  } rows[] = {
      {"ls some", "ls some"},
      {"ls \x1b[2J\x1b[31mred", "ls ^[[2J^[[31mred"},
      {"t\x1b]0;title\x07", "t^[]0;title^G"},
      {std::string("a\0b\x01\x1f\x7f", 6), "a^@b^A^_^?"},
      {"tab\tkept", "tab\tkept"},
      {"zz\\\nquit", "zz\\\nquit"},              // an escaped line end breaks the line
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // other bytes as they are
  };
  for (const Row &r : rows)
    EXPECT_EQ(shownAsEdited(r.line), r.want);
}

// Reads from a script; records the prompts it was shown. before[n] runs
// just before line n (from 0) is given.
class ScriptReader final : public LineReader {
public:
  explicit ScriptReader(std::vector<ReadLine> script) : script_(std::move(script)) {}
  ReadLine readLine(const Text &prompt, const InteractionStatus &, ActionContext &) override {
    prompts.push_back(prompt);
    if (auto step = before.find(next_); step != before.end())
      step->second();
    if (next_ == script_.size())
      return ReadLine{ReadLine::Kind::EndOfInput, {}};
    return script_[next_++];
  }
  std::vector<Text> prompts;
  std::map<size_t, std::function<void()>> before;

private:
  std::vector<ReadLine> script_;
  size_t next_ = 0;
};

ReadLine line(std::string l) { return ReadLine{ReadLine::Kind::Line, std::move(l)}; }
const ReadLine interrupted{ReadLine::Kind::Interrupted, {}};

// A debug command that records a label, then stops the program.
class StoppingActions final : public ShellActions {
public:
  ShellAction debugDump() const override {
    return [](InteractionStatus &s, ActionContext &ctx) {
      shellLabelStorage(ctx, "ab", "lost");
      (void)s;
      fatalError("stop in a command");
    };
  }
};

template <class FS> struct LoopFixtureOn : shelltest::ShellFixtureOn<FS> {
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<StoppingActions>());
  LoopFixtureOn() { this->put("db.gvm", ""); }
  // Runs the shell; how it ended is the test's to look at where it asks.
  void run(ScriptReader &r) { ended = interactive("env1", this->ctx, r, grammar, this->status); }
  ShellEnd ended = ShellEnd::Ended;
  std::vector<std::string> sessionLabels() {
    std::vector<std::string> out;
    std::string log = shelltest::readFile(this->path("db.gvm"));
    SessionSplitter split(log);
    while (auto s = split.next())
      out.push_back(std::string(s->bytes.find("x1") != std::string_view::npos   ? "x1"
                                : s->bytes.find("x2") != std::string_view::npos ? "x2"
                                                                               : "-"));
    return out;
  }
};
using LoopFixture = LoopFixtureOn<testsupport::ScriptedFS>;

TEST(ShellLoop, LinesMessagesAndPrompts) {
  LoopFixture f;
  ScriptReader r({line(""), line("  "), interrupted, line("cs ab"), line("ls x y")});
  f.seeStorage("ab12cd34ef56");
  f.run(r);
  const Text local = f.root + " > ";
  EXPECT_EQ(r.prompts, (std::vector<Text>{local, local, local, local, "[ab12cd...] / > ",
                                          "[ab12cd...] / > "}));
  std::vector<std::string> lines = f.real.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("Unable to parse command (line 1, column 1):")) << lines[0];
  EXPECT_EQ(lines[1], "Ctrl-C pressed. Type quit to exit");
  EXPECT_TRUE(lines[2].starts_with("Unable to parse command (line 1, column ")) << lines[2];
  // Nothing recorded, nothing appended.
  EXPECT_EQ(f.sessionLabels(), std::vector<std::string>{});
}

// A line beyond the limit is refused unparsed and the session goes on; one
// of exactly the limit is parsed.
TEST(ShellLoop, ALineTooLongIsRefusedAndTheSessionGoesOn) {
  LoopFixture f;
  const std::string atLimit = "label --storage ab x1" + std::string(kMaxShellLineBytes - 21, 'y');
  ASSERT_EQ(atLimit.size(), kMaxShellLineBytes);
  ScriptReader r({line(std::string(kMaxShellLineBytes + 1, 'a')), line(atLimit + "z"),
                  line("scan " + std::string(kMaxShellLineBytes, ' ')), line(atLimit),
                  line("quit")});
  f.run(r);
  EXPECT_EQ(r.prompts.size(), 5u);
  EXPECT_EQ(f.real.lines(), (std::vector<std::string>{"Line too long (65537 bytes; at most 65536)",
                                                      "Line too long (65537 bytes; at most 65536)",
                                                      "Line too long (65541 bytes; at most 65536)"}));
  EXPECT_EQ(f.sessionLabels(), std::vector<std::string>{"x1"});
  EXPECT_TRUE(shellLineHints(f.grammar, f.status, f.ctx, "ls " + std::string(kMaxShellLineBytes, 'a'))
                  .empty());
  EXPECT_FALSE(shellLineHints(f.grammar, f.status, f.ctx, "ls a").empty());
}

TEST(ShellLoop, SessionsEndAtCommitQuitAndEndOfInput) {
  {
    LoopFixture f;
    ScriptReader r({line("label --storage ab x1"), line("commit"), line(""),
                    line("label --storage ab x2"), line("quit"), line("never read")});
    f.run(r);
    // After the first commit every line is a session of its own; the empty
    // one recorded nothing and is not appended.
    EXPECT_EQ(f.sessionLabels(), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(r.prompts.size(), 5u);
  }
  {
    LoopFixture f;
    ScriptReader r({line("label --storage ab x1")});
    f.run(r); // end of input
    EXPECT_EQ(f.sessionLabels(), std::vector<std::string>{"x1"});
  }
}

TEST(ShellLoop, AStopInACommandAppendsNothing) {
  LoopFixture f;
  ScriptReader r({line("label --storage ab x1"), line("commit"), line("label --storage ab x2"),
                  line("debug")});
  EXPECT_THROW(f.run(r), FatalError);
  // The sessions before the stopping one are in the file; the stopping one,
  // label included, is not.
  EXPECT_EQ(f.sessionLabels(), (std::vector<std::string>{"x1", "x2"}));
  ScriptReader again({line("debug")});
  LoopFixture g;
  EXPECT_THROW(g.run(again), FatalError);
  EXPECT_EQ(g.sessionLabels(), std::vector<std::string>{});
}

// An append that fails at commit is one line, and the session goes on with
// all it holds: what reaches the file at last is, byte for byte, what a run
// without the failed commits writes. After the first commit every line ends
// a session, and a failed one is tried again at the next line; at quit a
// failed append is a stop.
TEST(ShellLoop, AFailedCommitKeepsTheSession) {
  LoopFixtureOn<testsupport::FailingFS> f;
  f.real.ids = {"s1", "s2", "s3", "s4"};
  ScriptReader r({line("label --storage ab x1"), line("commit"), line("label --storage ab x2"),
                  line("commit"), line("label --storage ab x3"), line("label --storage ab x4"),
                  line(""), line("label --storage ab x5"), line("quit")});
  auto full = [&] { f.real.roomLeft = 0; };
  auto room = [&] { f.real.roomLeft.reset(); };
  r.before = {{1, full}, {3, room}, {5, full}, {6, room}, {7, full}};
  EXPECT_THROW(f.run(r), FatalError);
  const std::string failure =
      f.path("db.gvm") + ": hPutBuf: resource exhausted (No space left on device)";
  EXPECT_EQ(f.real.lines(), (std::vector<std::string>{failure, failure, failure}));

  LoopFixture plain;
  plain.real.ids = {"s1", "s2", "s3", "s4"};
  ScriptReader same({line("label --storage ab x1"), line("label --storage ab x2"), line("commit"),
                     line("label --storage ab x3"), line("label --storage ab x4"), line("quit")});
  plain.run(same);
  EXPECT_EQ(plain.sessionLabels(), (std::vector<std::string>{"x1", "-", "-"}));
  EXPECT_EQ(shelltest::readFile(f.path("db.gvm")), shelltest::readFile(plain.path("db.gvm")));
  // The stopped session's labels are known, not written.
  EXPECT_EQ(seenStorages(f.ctx.state()._st_knowledge.get()).at("ab"),
            (LabelList{"x5", "x4", "x3", "x2", "x1"}));
}

// A terminal whose input ends once its answers are given: the next
// question meets the end of input, as a read of the real one does.
class InputEndingFS final : public testsupport::ScriptedFS {
public:
  Text askLine(const Text &q) override {
    if (answers.empty()) {
      (void)ScriptedFS::askLine(q); // the question is shown all the same
      throw IOException("<stdin>", "hGetLine", IOErrorKind::EOF_, "");
    }
    return ScriptedFS::askLine(q);
  }
};

// The end of input at each question the shell's commands ask fails that
// command alone: it records nothing and makes no directory; the shell ends
// as at the end of input, the commands before it appended, and says so.
TEST(ShellLoop, TheEndOfInputAtAQuestionFailsThatCommandOnly) {
  const char *sid = "ab12cd34ef56ab12cd34ef56ab12cd34";
  struct Row {
    const char *name;
    std::vector<std::string> lines; // "@" stands for the fixture's root
    std::vector<Text> answers;      // those given before the input ends
    const char *unmade;             // nothing made there
    const char *kept;               // an identity file the command set up
  } rows[] = {
      {"scan, at the choice", {"scan loose"}, {}, "loose/.gvm-id", nullptr},
      {"scan, at the label", {"scan loose"}, {"1"}, "loose/.gvm-id", nullptr},
      {"scan, at the choice asked again", {"scan loose"}, {"9"}, "loose/.gvm-id", nullptr},
      {"scan, at a later root", {"scan loose other"}, {"1", ""}, "other/.gvm-id",
       "loose/.gvm-id"},
      {"backup by size", {"backup -s 1M @/loosebk"}, {}, "loosebk", nullptr},
      {"backup of a local path", {"backup s/a @/loosebk"}, {}, "loosebk", nullptr},
      {"backup of a storage path", {"cs ab12cd", "backup / @/loosebk"}, {}, "loosebk", nullptr},
      {"tracked restore, at the choice", {"cs ab12cd", "restore --track / @/loosert"}, {},
       "loosert", nullptr},
      {"tracked restore, at the label", {"cs ab12cd", "restore --track / @/loosert"}, {"1"},
       "loosert", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    LoopFixtureOn<InputEndingFS> f;
    f.storage("s", sid);
    f.put("s/a", "a");
    f.put("loose/b", "b");
    f.put("other/c", "c");
    f.ctx.state()._st_interactive = Ask{};
    // The storage s scanned in the same session, then a label.
    f.real.answers.assign(row.answers.begin(), row.answers.end());
    std::vector<ReadLine> script{line("scan " + f.path("s")), line("label --storage ab12 x1")};
    for (std::string l : row.lines) {
      if (auto at = l.find('@'); at != std::string::npos)
        l.replace(at, 1, f.root);
      script.push_back(line(l));
    }
    script.push_back(line("label --storage ab12 never"));
    ScriptReader r(script);
    f.run(r);
    EXPECT_EQ(f.ended, ShellEnd::InputEndedAtQuestion);
    EXPECT_TRUE(f.real.answers.empty());
    // No line read after the failed command.
    EXPECT_EQ(r.prompts.size(), script.size() - 1);
    std::vector<Text> kept;
    if (row.kept)
      kept.push_back(f.path(row.kept));
    ASSERT_FALSE(f.real.lines().empty());
    EXPECT_EQ(f.real.lines().back(),
              inputEndedAtQuestionLine("<stdin>: hGetLine: end of file", kept).form(false));
    EXPECT_FALSE(std::filesystem::exists(f.path(row.unmade)));
    if (row.kept) {
      EXPECT_TRUE(std::filesystem::exists(f.path(row.kept)));
    }
    // The session holds the scan and the label before, nothing of the
    // failed command (whose paths all begin with "loose" or "other").
    EXPECT_EQ(f.sessionLabels(), std::vector<std::string>{"x1"});
    const std::string log = shelltest::readFile(f.path("db.gvm"));
    EXPECT_NE(log.find(f.path("s")), std::string::npos);
    EXPECT_EQ(log.find("loose"), std::string::npos);
    EXPECT_EQ(log.find("other"), std::string::npos);
  }
}

// A command that recorded before its question met the end of input is not
// appended half done: its session is lost, as at any stop.
class RecordingThenAsking final : public ShellActions {
public:
  ShellAction debugDump() const override {
    return [](InteractionStatus &, ActionContext &ctx) {
      shellLabelStorage(ctx, "ab", "x2");
      (void)askUser(ctx, "", "A question");
    };
  }
};

TEST(ShellLoop, TheEndOfInputAfterARecordLosesTheSession) {
  LoopFixtureOn<InputEndingFS> f;
  f.grammar = commandGrammar(std::make_shared<RecordingThenAsking>());
  f.ctx.state()._st_interactive = Ask{};
  ScriptReader r({line("label --storage ab x1"), line("debug")});
  EXPECT_THROW(f.run(r), IOException);
  EXPECT_EQ(f.sessionLabels(), std::vector<std::string>{});
}

TEST(ShellLoop, StreamReaderLines) {
  std::FILE *in = std::tmpfile();
  std::fputs("one\n\ntwo", in);
  std::rewind(in);
  StreamLineReader r(in);
  ShellFixture f;
  std::vector<std::string> got;
  for (;;) {
    ReadLine l = r.readLine("ignored", f.status, f.ctx);
    if (l.kind != ReadLine::Kind::Line)
      break;
    got.push_back(l.line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "", "two"}));
  std::fclose(in);
}

} // namespace
} // namespace gvm
