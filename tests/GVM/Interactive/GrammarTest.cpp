// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Grammar.hpp"

#include "GVM/Interactive/Navigation.hpp"
#include "RecordingMakers.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using shelltest::Log;
using shelltest::RecordingMakers;

// Checks the shell's command grammar: which lines parse in which context, what the parsed action
// stands for, the text of errors and the hints for completion. The grammar is built over
// RecordingMakers, whose actions write a description into a log that this type shares with them.
// take() parses a line, runs its action and returns that description, while error() returns the
// message for a refused line. Both start from a new status, so lines do not affect each other; the
// test of conditions uses a fixture with a lasting status instead.
struct Shell {
  // Declared before grammar, whose initializer hands this pointer to the makers. Both sides then
  // use the same list.
  Log log = std::make_shared<std::vector<std::string>>();
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<RecordingMakers>(log));
  // real, buffer and ctx must stay in this order, as each is built from the one before it.
  testsupport::ScriptedFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{"db"}, Verbosity{},
                                            UseDefault{}, false, false, std::nullopt)};

  // The local directory is set in either case; the storage S1 is entered only on request. This
  // context is what the guarded commands look at.
  static InteractionStatus statusIn(bool inStorage) {
    InteractionStatus s;
    s._is_directories[Local{}] = "/home/u";
    if (inStorage)
      set_is_context(s, InStorage{"S1"});
    return s;
  }
  // What the line's action stands for, or "refused".
  std::string take(bool inStorage, const std::string &line) {
    InteractionStatus s = statusIn(inStorage);
    auto parsed = parseShellLine(grammar, s, ctx, line);
    if (!parsed)
      return "refused";
    // Cleared after parsing, so that what remains is what running the action itself writes, with
    // nothing from earlier lines.
    log->clear();
    (*parsed)(s, ctx);
    // A line must run exactly one recorded action. The return below covers an empty log too,
    // because front() must not be called on an empty list.
    EXPECT_EQ(log->size(), 1u) << line;
    return log->empty() ? "nothing" : log->front();
  }
  // A line that parses gives "parsed", which shows up as a mismatch and not as a crash.
  std::string error(bool inStorage, const std::string &line) {
    InteractionStatus s = statusIn(inStorage);
    auto parsed = parseShellLine(grammar, s, ctx, line);
    return parsed ? "parsed" : unableToParseMessage(parsed.error());
  }
};

// Backslashes are doubled once by C++ and once more in the recorded text. The row "ls a\\\\b" is
// the typed line ls a\\b, whose escaped backslash gives the path a\b. A storage word is taken as
// it stands: in "cs a\\b" the single typed backslash is kept and escapes nothing.
TEST(ShellGrammar, ParseTable) {
  // A line and what it runs locally and in a storage ("refused": it does
  // not parse there).
  struct Row {
    const char *line;
    const char *locally;
    const char *inStorage;
  };
  // B rows give the same result in both contexts, S rows parse only in a storage and L rows only
  // locally. A row whose two results differ is written out as a Row.
  auto B = [](const char *line, const char *t) { return Row{line, t, t}; };
  auto S = [](const char *line, const char *t) { return Row{line, "refused", t}; };
  auto L = [](const char *line, const char *t) { return Row{line, t, "refused"}; };
  // Times are seconds since 1970 in UTC, so one second before that is -1, and "latest" is the
  // largest signed 64-bit number. Size suffixes are decimal: 10k is 10000 and 10G is 10000000000.
  // Where a special form fails, a more general one may still take the words: "--priority 11" is
  // out of the range 1 to 10, so the plain scan reads both words as paths.
  const Row rows[] = {
      // 1, 2
      B("quit", "quit"),
      B("quit   ", "quit"),
      B("commit", "commit"),
      // 3, 4: one path word, escapes resolved
      B("ls /a", "ls \"/a\""),
      B("ls  my\\ file  ", "ls \"my file\""),
      B("ls a\\\\b", "ls \"a\\\\b\""),
      B("ls", "ls \"\""),
      B("ls   ", "ls \"\""),
      // 5
      B("cd ..", "cd \"..\""),
      // 6, 7, 8: "-" is the previous context, never a storage prefix
      B("cs -", "cs -"),
      B("cs -x", "cs \"-x\""),
      B("cs ab12", "cs \"ab12\""),
      B("cs a\\b", "cs \"a\\\\b\""),
      B("cs", "cs"),
      B("cs  ", "cs"),
      // 9, 10
      S("ct *", "ct *"),
      S("ct latest", "ct 9223372036854775807"),
      S("ct 2016-12-12T00:00:00", "ct 1481500800"),
      S("ct 1969-12-31T23:59:59", "ct -1"),
      // 11, 12: a priority that is no priority word is a path
      B("scan --priority top .", "scan AsManyAsPossible \".\""),
      B("scan --priority none .", "scan Skip \".\""),
      B("scan --priority auto .", "scan DefaultPriority \".\""),
      B("scan --priority 10 a", "scan Priority 10 \"a\""),
      B("scan --priority 1 a", "scan Priority 1 \"a\""),
      B("scan --priority 5  a  b ", "scan Priority 5 \"a\" \"b\""),
      B("scan --priority bogus .", "scan - \"--priority\" \"bogus\" \".\""),
      B("scan --priority 0 .", "scan - \"--priority\" \"0\" \".\""),
      B("scan --priority 11 .", "scan - \"--priority\" \"11\" \".\""),
      B("scan --priority Top .", "scan - \"--priority\" \"Top\" \".\""),
      B("scan --priority top", "scan - \"--priority\" \"top\""),
      B("scan --priority", "scan - \"--priority\""),
      B("scan a  b /c  ", "scan - \"a\" \"b\" \"/c\""),
      // 13-19
      B("show coverage", "show coverage"),
      B("show  stats  ", "show stats"),
      B("show settings", "show settings"),
      B("show sessions", "show sessions"),
      B("show storages", "show storages"),
      B("show unreachable", "show unreachable"),
      B("show knowledgeSize", "show knowledgeSize"),
      // 20, 21: the same words, told apart by the context
      Row{"info --file x/y", "info local file \"x/y\"", "info storage file \"S1\" \"x/y\""},
      // 22-26
      L("info --fid 12ab", "info fid \"12ab\""),
      B("info --storage abc", "info storage \"abc\""),
      S("info --storage", "info storage \"S1\""),
      B("info --env", "info env"),
      B("info --env  e1 ", "info env \"e1\""),
      // 27-29
      S("restore --track a b", "restore track \"S1\" \"a\" \"b\""),
      S("restore   --notrack  a   b  ", "restore notrack \"S1\" \"a\" \"b\""),
      S("symlink --track a", "symlink \"S1\" \"--track\" \"a\""),
      S("symlink a\\ b c", "symlink \"S1\" \"a b\" \"c\""),
      // 30-32: a size form first; without a size the path forms read "-s"
      B("backup -s 10G d", "backup size 10000000000 \"d\""),
      B("backup -s 10k d", "backup size 10000 \"d\""),
      B("backup -s 2M d", "backup size 2000000 \"d\""),
      B("backup -s 007 d", "backup size 7 \"d\""),
      Row{"backup -s d", "backup local \"-s\" \"d\"", "backup storage \"S1\" \"-s\" \"d\""},
      Row{"backup a b", "backup local \"a\" \"b\"", "backup storage \"S1\" \"a\" \"b\""},
      // 33-35
      B("set rescan true", "rescan True"),
      B("set  rescan  false  ", "rescan False"),
      B("set verbosity 0", "verbosity Quiet"),
      B("set verbosity 3", "verbosity SayAll"),
      B("debug", "debug"),
      // 36, 37: the label is the rest of the line, trimmed, inner spaces kept
      B("label --environment home xy", "label env \"home\" \"xy\""),
      B("label --storage 3f2a my old disk", "label storage \"3f2a\" \"my old disk\""),
      B("label --storage  3f2a  my  label  \t", "label storage \"3f2a\" \"my  label\""),
      B("label --storage s a\\b", "label storage \"s\" \"a\\\\b\""),
  };
  Shell sh;
  // Each line is tried in both contexts, so a guard that lets a command through in the wrong one
  // is noticed.
  for (const Row &r : rows) {
    EXPECT_EQ(sh.take(false, r.line), r.locally) << "locally: " << r.line;
    EXPECT_EQ(sh.take(true, r.line), r.inStorage) << "in a storage: " << r.line;
  }
}

TEST(ShellGrammar, RefusedEverywhere) {
  // Several lines sit right beside an accepted one: "ls" parses without a path but "cd" does not,
  // "home xy" is a valid environment label but "home x" is not, and "set rescan true" must be in
  // lower case. "info --file" without a path and "restore --track a" without a destination have no
  // more general form to fall back on. Leading spaces are refused, although trailing ones are
  // accepted after a complete command.
  const char *lines[] = {
      " quit",
      "quit x",
      "quitx",
      "Quit",
      "ls a b",
      "lsx",
      "ls\ta",
      "ls a\\",
      "cd",
      "cd a b",
      "ct",
      "ct 2016-12-12",
      "ct x",
      "ct Latest",
      "ct latest,",
      "scan",
      "scan ",
      "show",
      "show stat",
      "show Stats",
      "showstats",
      "show stats x",
      "info",
      "info --envx",
      "info--env",
      "info --storage a b",
      "info --file",
      "info --fid",
      "info --copy a",
      "restore a b",
      "restore --copy a b",
      "restore --trackx a b",
      "restore--track a b",
      "restore --track a",
      "restore --track a b c",
      "symlink a",
      "backup",
      "backup -s 12x d",
      "backup -s 1.5k d",
      "backup -s k d",
      "backup a",
      "backup -s 99999999999999999999 d",
      "set",
      "set rescan",
      "set rescan True",
      "set rescan yes",
      "set rescan 1",
      "set verbosity",
      "set verbosity 4",
      "set verbosity 02",
      "set verbosity -1",
      "debug x",
      "label",
      "label --storage",
      "label --storage 3f2a",
      "label --storage 3f2a ",
      "label --environment home x",
      "label --env home xy",
      " ",
      "   ",
  };
  Shell sh;
  for (const char *line : lines)
    for (bool inStorage : {false, true})
      EXPECT_EQ(sh.take(inStorage, line), "refused")
          << (inStorage ? "in a storage: " : "locally: ") << line;
}

// The conditions look at the status that the previous line left.
TEST(ShellGrammar, ConditionsSeeThePreviousLinesStatus) {
  // Hides the outer Shell within this test. The navigation commands come from GrammarActions and
  // really change the status, which the conditions then read.
  struct Shell : GrammarActions {
    // A callable action that does nothing. run() calls whatever was parsed, "info --fid 12"
    // included, so an empty function would not do here.
    static ShellAction none() {
      return [](InteractionStatus &, ActionContext &) {};
    }
    ShellAction listDirectory(const Text &) const override { return none(); }
    ShellAction showStats() const override { return none(); }
    ShellAction showSettings() const override { return none(); }
    ShellAction showSessions() const override { return none(); }
    ShellAction showStorages() const override { return none(); }
    ShellAction showUnreachable() const override { return none(); }
    ShellAction showKnowledgeSize() const override { return none(); }
    ShellAction infoStorageFile(const Text &, const Text &) const override { return none(); }
    ShellAction infoLocalFile(const Text &) const override { return none(); }
    ShellAction infoFid(const Text &) const override { return none(); }
    ShellAction infoStorageReport(const Text &) const override { return none(); }
    ShellAction restoreFiles(bool, const Text &, const Text &, const Text &) const override {
      return none();
    }
    ShellAction symlinkFiles(const Text &, const Text &, const Text &) const override {
      return none();
    }
    ShellAction debugDump() const override { return none(); }
  };
  shelltest::ShellFixture f;
  // "cs ab" can only find a storage that is known, and it does so by this id's first letters.
  f.seeStorage("ab12");
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<Shell>());
  // Parses against the status as it is now, then lets the action change it for the next line. A
  // refused line leaves it alone.
  auto run = [&](const char *line) {
    auto parsed = parseShellLine(grammar, f.status, f.ctx, line);
    if (parsed)
      (*parsed)(f.status, f.ctx);
    return parsed.has_value();
  };
  // The shell starts locally, where "ct" is not offered; after "cs ab" the same line parses.
  EXPECT_FALSE(run("ct *"));
  EXPECT_TRUE(run("cs ab"));
  EXPECT_TRUE(run("ct *"));
  EXPECT_EQ(f.status._is_time, TimeSpec::Merged());
  // The reverse case: "info --fid" is refused inside a storage and accepted again after the plain
  // "cs".
  EXPECT_FALSE(run("info --fid 12"));
  EXPECT_TRUE(run("cs"));
  EXPECT_FALSE(run("ct latest"));
  EXPECT_TRUE(run("info --fid 12"));
  // Returns to the storage that was left by "cs", which makes "ct" available once more.
  EXPECT_TRUE(run("cs -"));
  EXPECT_TRUE(run("ct latest"));
  EXPECT_EQ(f.status._is_time, TimeSpec::At(9223372036854775807));
}

// The text after "Unable to parse command ", worked out by hand from the
// chain's rules: the error that got farthest, or the last command's alone
// when it read something before failing.
TEST(ShellGrammar, ErrorTexts) {
  // The words come in the order of the grammar's alternatives, each once, however many forms begin
  // with it. Changing the order of the commands changes this text.
  const std::string firstWords = "expecting \"quit\", \"commit\", \"ls\", \"cd\", \"cs\", "
                                 "\"scan\", \"show\", \"info\", \"backup\", \"set\", "
                                 "\"debug\" or \"label\"";
  // The three storage commands "ct", "restore" and "symlink" are added at their places in the
  // chain, not at the end.
  const std::string storageFirstWords =
      "expecting \"quit\", \"commit\", \"ls\", \"cd\", \"cs\", \"ct\", \"scan\", "
      "\"show\", \"info\", \"restore\", \"symlink\", \"backup\", \"set\", \"debug\" or "
      "\"label\"";
  struct Row {
    bool inStorage;
    const char *line;
    // A std::string and not a plain pointer, since several rows are joined from firstWords at run
    // time.
    std::string text;
  };
  // Columns count from 1, so input that ends after "cd" fails at column 3. For an extra word the
  // column is one past its first character: the x of "quit x" stands in column 6 and the error
  // says 7. A size is checked after its suffix is applied: 9999999999999999 fits in 64 bits, but
  // with "k" it is about 10^19 and exceeds the signed limit of about 9.22 * 10^18.
  const Row rows[] = {
      // wrong first word or case
      {false, "Quit", "(line 1, column 1):\nunexpected \"Q\"\n" + firstWords},
      {true, "Quit", "(line 1, column 1):\nunexpected \"Q\"\n" + storageFirstWords},
      {false, "9", "(line 1, column 1):\nunexpected \"9\"\n" + firstWords},
      // a leading space, a line of spaces
      {false, " quit", "(line 1, column 1):\nunexpected \" \"\n" + firstWords},
      {true, "   ", "(line 1, column 1):\nunexpected \" \"\n" + storageFirstWords},
      // a guarded command out of context: only the first character read by
      // the first command is named
      {false, "ct *", "(line 1, column 1):\nunexpected \"c\"\n" + firstWords},
      // a missing word, two words run together, a TAB for a space
      {false, "cd", "(line 1, column 3):\nunexpected end of input\nexpecting \" \""},
      {false, "show", "(line 1, column 5):\nunexpected end of input\nexpecting \" \""},
      {false, "showstats", "(line 1, column 5):\nunexpected \"s\"\nexpecting \" \""},
      {false, "show\tstats", "(line 1, column 5):\nunexpected \"\\t\"\nexpecting \" \""},
      // an extra word
      {false, "quit x", "(line 1, column 7):\nunexpected 'x'\nexpecting end of input"},
      {true, "info --storage a b", "(line 1, column 19):\nunexpected 'b'\nexpecting end of input"},
      // the last command read "l" and failed: its error alone
      {false, "lsx", "(line 1, column 1):\nunexpected \"s\"\nexpecting \"label\""},
      {false, "label --environment home x",
       "(line 1, column 7):\nunexpected \"e\"\nexpecting \"--storage\""},
      // refused arguments: a path, an id, a truth word, a level, a time
      {false, "cd ", "(line 1, column 4):\nunexpected end of input\nexpecting \" \" or \"\\\\\""},
      {false, "info --storage ", "(line 1, column 16):\nunexpected end of input\nexpecting \" \""},
      {false, "set rescan yes",
       "(line 1, column 12):\nunexpected \"y\"\nexpecting \" \", \"true\" or \"false\""},
      {true, "set verbosity 4",
       "(line 1, column 15):\nunexpected \"4\"\nexpecting \" \", \"0\", \"1\", \"2\" or \"3\""},
      {true, "ct x", "(line 1, column 5):\nunexpected end of input\nInvalid timestamp x"},
      {true, "ct 2016-12-12",
       "(line 1, column 14):\nunexpected end of input\nInvalid timestamp 2016-12-12"},
      // a size beyond 64 bits: its refusal, not the path forms' error at "d"
      {false, "backup -s 99999999999999999999 d",
       "(line 1, column 31):\nunexpected \" \"\nInvalid size 99999999999999999999"},
      {true, "backup -s 99999999999999999999 d",
       "(line 1, column 31):\nunexpected \" \"\nInvalid size 99999999999999999999"},
      {false, "backup -s 9999999999999999k d e", "(line 1, column 28):\nInvalid size 9999999999999999k"},
  };
  Shell sh;
  for (const Row &r : rows)
    EXPECT_EQ(sh.error(r.inStorage, r.line), "Unable to parse command " + r.text) << r.line;
}

// The hints are compared as text, which also makes a failed check readable.
std::vector<std::string> shown(const CompletionHints &hints) {
  std::vector<std::string> out;
  for (const CompletionHint &h : hints)
    out.push_back(showCompletionHint(h));
  return out;
}

// Uses one number for both column and offset, which holds as long as no TAB comes before the word.
CompletionHint fixedHint(int64_t column, const char *word,
                         std::optional<Text> help = std::nullopt) {
  return CompletionHint{column, column, completeFixed({FixedWord{word, std::move(help)}})};
}

// Hints come in grammar order and are not merged, so the expected lists repeat a word or a path
// hint wherever several alternatives offer it.
TEST(ShellGrammar, Hints) {
  const std::optional<Text> csHelp = "change current storage (no arg for local, '-' for previous)";
  const std::optional<Text> ctHelp = "change reference time (e.g. 2016-12-12)";
  const std::optional<Text> backupHelp = "save some files to backup storage";
  // Builds the hints for an empty line. Each form of a command gives its own hint: "show" comes
  // seven times for its seven subjects and "cs" three times, for "-", a storage and no argument.
  auto firstWords = [&](bool inStorage) {
    CompletionHints out;
    auto add = [&](const char *w, int n, std::optional<Text> help = std::nullopt) {
      for (int i = 0; i < n; ++i)
        out.push_back(fixedHint(0, w, help));
    };
    add("quit", 1);
    add("commit", 1);
    add("ls", 2);
    add("cd", 1);
    add("cs", 3, csHelp);
    if (inStorage)
      add("ct", 2, ctHelp);
    add("scan", 2);
    add("show", 7);
    // Five in either context: locally "--fid" is among them, and in a storage the "--storage" form
    // without an id takes its place.
    add("info", 5);
    // "restore" comes twice, for "--track" and "--notrack".
    if (inStorage) {
      add("restore", 2, "restore to local directory");
      add("symlink", 1, "restore to local directory with symlinks");
    }
    add("backup", 2, backupHelp);
    add("set", 2);
    add("debug", 1);
    add("label", 2);
    return out;
  };
  // What is offered after "scan --priority ", which is 16 characters long, hence the 16 in each
  // hint.
  CompletionHints priorities;
  for (auto [w, help] : std::vector<std::pair<const char *, std::optional<Text>>>{
           {"none", "don't request backups"}, {"auto", "standard"}, {"top", "highest priority"}})
    priorities.push_back(fixedHint(16, w, help));
  // The numbers carry no help text, unlike the three words before them.
  for (int n = 1; n <= 10; ++n)
    priorities.push_back(fixedHint(16, std::to_string(n).c_str()));
  // The plain scan has taken "--priority" as its first path and offers a further one; its path
  // hint comes twice, just as it does after "scan ".
  priorities.push_back(CompletionHint{16, 16, CompleteLocalPath});
  priorities.push_back(CompletionHint{16, 16, CompleteLocalPath});

  struct Row {
    bool inStorage;
    // The text to the left of the cursor.
    const char *left;
    CompletionHints hints;
  };
  // A hint points at the start of the word being typed, not at the cursor: for "info --fi" that is
  // 5, and "--storage" is offered although it does not match. In the row with the TAB, six
  // characters come before it; it moves the column from 6 to 8, and "x" and the space bring it to
  // 10, while the offset is 9. A TAB does not separate words, so "cd\t" gets no hints.
  const Row rows[] = {
      {false, "", firstWords(false)},
      {true, "", firstWords(true)},
      // What is typed is not compared: every first word is offered.
      {false, "q", firstWords(false)},
      {false, "cd", firstWords(false)},
      {false, "cd ", {CompletionHint{3, 3, CompleteDir}}},
      {false, "cd  ", {CompletionHint{4, 4, CompleteDir}}},
      {false, "cd\t", {}},
      {false, "cd a b", {}},
      {false, "cs ", {fixedHint(3, "-", "previous storage"), CompletionHint{3, 3, CompleteSid}}},
      {true,
       "ct ",
       {fixedHint(3, "*", "all times merged together"), CompletionHint{3, 3, CompleteTimeStamp}}},
      {false, "ct ", {}},
      {false,
       "info --fi",
       {fixedHint(5, "--file"), fixedHint(5, "--fid"), fixedHint(5, "--storage"),
        fixedHint(5, "--env"), fixedHint(5, "--env")}},
      {true,
       "info --fi",
       {fixedHint(5, "--file"), fixedHint(5, "--storage"), fixedHint(5, "--storage"),
        fixedHint(5, "--env"), fixedHint(5, "--env")}},
      {false, "scan --priority ", priorities},
      {false,
       "scan ",
       {fixedHint(5, "--priority"), CompletionHint{5, 5, CompleteLocalPath},
        CompletionHint{5, 5, CompleteLocalPath}}},
      // Past the priority word the priority form offers nothing; the plain
      // scan has read "--priority" and "top" as paths.
      {false,
       "scan --priority top ",
       {CompletionHint{20, 20, CompleteLocalPath}, CompletionHint{20, 20, CompleteLocalPath}}},
      // A TAB escaped inside an earlier word: the column counts to the tab
      // stop, the offset counts characters.
      {false,
       "scan \\\tx ",
       {CompletionHint{10, 9, CompleteLocalPath}, CompletionHint{10, 9, CompleteLocalPath}}},
      {true, "restore ", {fixedHint(8, "--track"), fixedHint(8, "--notrack")}},
      {true, "restore --track x ", {CompletionHint{18, 18, CompleteLocalPath}}},
      {false, "restore ", {}},
      // The size word offers nothing; the path form reads "-s" as its PATH.
      {false, "backup -s ", {CompletionHint{10, 10, CompleteLocalDir}}},
      {false, "backup -s 10k ", {CompletionHint{14, 14, CompleteLocalDir}}},
      {false, "backup d ", {CompletionHint{9, 9, CompleteLocalDir}}},
      {true, "backup ", {fixedHint(7, "-s"), CompletionHint{7, 7, CompletePath}}},
      {false, "set rescan ", {fixedHint(11, "true"), fixedHint(11, "false")}},
      {false, "label ", {fixedHint(6, "--environment"), fixedHint(6, "--storage")}},
      {false, "label --storage ", {CompletionHint{16, 16, CompleteSid}}},
      {false, "label --storage s ", {}},
      {false, "info --env ", {CompletionHint{11, 11, CompleteEnvid}}},
  };
  Shell sh;
  for (const Row &r : rows) {
    // A new status for each row, while the grammar is shared; asking for hints runs no action.
    InteractionStatus s = Shell::statusIn(r.inStorage);
    EXPECT_EQ(shown(shellLineHints(sh.grammar, s, sh.ctx, r.left)), shown(r.hints))
        << (r.inStorage ? "in a storage: " : "locally: ") << r.left;
  }
}

} // namespace
} // namespace gvm
