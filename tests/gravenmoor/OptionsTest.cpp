// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Options.hpp"

#include "GVM/Error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gvm {
namespace {

using K = RunCommand::Kind;

// One row for each option, in the order of the table. The padding is part of the expected text, so
// a longer name or argument in the widest row moves the columns of all the others.
const char *const kUsage = R"(Usage
                                             --noexif                                                no exif
  -R                                         --rescan                                                re-scan known files
  -p priority (1 lowest - 10 highest)        --priority=priority (1 lowest - 10 highest)             set priority
  -S size                                    --size=size                                             max size
                                             --db=db file                                            use db
                                             --IOlog                                                 log IO operations to file
                                             --monitor[=port (8000)]                                 start the monitoring endpoint
  -h                                         --help                                                  show usage
  -a                                         --scan                                                  scan files
  -d                                         --dump                                                  dump DB
  -f                                         --facts                                                 dump facts
  -s coverage | sessions | stats | storages  --show=coverage | sessions | stats | storages           show info
  -m                                         --merge                                                 merge DBs
                                             --slice                                                 slice sessions
                                             --truncate                                              truncate DB
  -L storage ID                              --list=storage ID                                       show stats
  -q                                         --query                                                 query
  -b destination directory                   --backup=destination directory                          backup to directory
                                             --check-backup=backup directory, --cb=backup directory  check backed-up files in directory
  -r                                         --restore                                               restore
  -v                                         --verbose                                               increase verbosity
  -i                                         --interact                                              interactive shell
  -T                                         --test                                                  run tests
)";

// Parsing alone: options, leftover words and errors are collected, and nothing is applied to a
// configuration yet.
ParsedWords parse(const std::vector<Text> &words) { return parseOptions(words, optionTable()); }

// The configuration the words give; the test fails when they give errors.
RunConf confOf(const std::vector<Text> &words) {
  // The message after EXPECT_TRUE is built only when the check fails, so front() is not reached
  // with an empty list.
  auto p = parse(words);
  EXPECT_TRUE(p.errors.empty()) << ::testing::PrintToString(words) << ": " << p.errors.front();
  return applyOptions(defaultRunConf("/home/u/.gvm"), p.options);
}

// Gives the message of the fatal error that f raises. Without one it returns a text that no
// expected message equals, so the comparison fails; exceptions of other types pass through and
// fail the test.
std::string fatalMessageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "(no fatal error)";
}

// The whole text is compared first; the checks after it tell which width is wrong when a column
// moves.
TEST(UsageText, IsTheTableLaidOutInTwoPaddedColumns) {
  EXPECT_EQ(usageText(), kUsage);
  // The column widths: the show letter with its word list, the two names of
  // check-backup with their argument.
  std::string row1 = usageText().substr(6, usageText().find('\n', 6) - 6);
  // The first 6 characters are "Usage" and its line break. An empty first column takes 2 + 41 + 2
  // = 45 places, 41 being the show option with its words. The second column is 54 wide, so
  // --noexif with its 8 characters is followed by 46 and then the gap of 2.
  EXPECT_EQ(row1, std::string(45, ' ') + "--noexif" + std::string(46 + 2, ' ') + "no exif");
  EXPECT_NE(usageText().find("\n  -R" + std::string(41, ' ') + "--rescan" + std::string(48, ' ') +
                             "re-scan known files\n"),
            std::string::npos);
}

TEST(UsageText, HelpTextsOfSeveralLinesContinueInEmptyColumns) {
  // An optional argument is shown in brackets, with the equals sign inside them for the long name.
  // The line break at the end of the help text adds no empty third row.
  Option multi{"x", {"ex"}, ArgKind::OptArg, "n", "first\nsecond\n", nullptr};
  // An option without a help text still gets its row, padded up to the help column.
  Option none{"", {"longer-name"}, ArgKind::NoArg, "", "", nullptr};
  EXPECT_EQ(formatUsage("H", {&multi, &none}), "H\n"
                                               "  -x[n]  --ex[=n]       first\n"
                                               "                        second\n"
                                               "         --longer-name  \n");
}

TEST(VersionBanner, NamesTheProgramAndVersion) {
  EXPECT_EQ(versionBanner(), "gravenmoor version 1.2.3");
}

TEST(RunConfDefaults, HoldTheDatabaseInTheApplicationDirectory) {
  RunConf c = confOf({});
  // Without a command option the program shows its usage.
  EXPECT_EQ(c.rc_command, RunCommand::of(K::Usage));
  EXPECT_TRUE(c.rc_useExif);
  EXPECT_FALSE(c.rc_rescan);
  // The three settings stay unset rather than hold a default number, so later code can tell "not
  // given" from any value.
  EXPECT_FALSE(c.rc_priority || c.rc_maxSize || c.rc_monitorPort);
  EXPECT_EQ(c.rc_dbFile, "/home/u/.gvm/db.gvm");
  EXPECT_EQ(c.rc_verbosity, 0);
  EXPECT_FALSE(c.rc_ioLog);
  EXPECT_TRUE(parse({}).leftover.empty());
}

// Words as typed, the command they must give, and the words that are left over in their order.
struct CommandCase {
  std::vector<Text> words;
  RunCommand command;
  std::vector<Text> leftover;
};

// Options are applied from left to right and each command option replaces the command before it.
// Words that are no options may stand between them and are kept as leftover.
TEST(ParseOptions, SelectTheCommandTheLastCommandOptionNames) {
  const Text dir = "/mnt/b";
  // Some cases are easy to misread. A required argument takes the next word even when it looks
  // like an option, so -b -x backs up to "-x". --c fits both --check-backup and --cb, but these
  // are two names of one option and so not ambiguous. After -- everything is left over, and a
  // single - is a plain word. -T takes no argument, so "all" is left over.
  const CommandCase cases[] = {
      {{"-a", "-d"}, RunCommand::of(K::Dump), {}},
      {{"-d", "-a"}, RunCommand::of(K::ScanFiles), {}},
      {{"-a", "-h"}, RunCommand::of(K::Usage), {}},
      {{"-sstats"}, RunCommand::of(K::ShowStats), {}},
      {{"-s", "stats"}, RunCommand::of(K::ShowStats), {}},
      {{"--show=stats"}, RunCommand::of(K::ShowStats), {}},
      {{"--show", "stats"}, RunCommand::of(K::ShowStats), {}},
      {{"--sh", "stats"}, RunCommand::of(K::ShowStats), {}},
      {{"--show=coverage"}, RunCommand::of(K::ShowCoverage), {}},
      {{"-ssessions"}, RunCommand::of(K::ShowSessions), {}},
      {{"-s", "storages"}, RunCommand::of(K::ShowStorages), {}},
      {{"--c", dir}, RunCommand::checkBackup(dir), {}},
      {{"--ch=" + dir}, RunCommand::checkBackup(dir), {}},
      {{"--cb", dir}, RunCommand::checkBackup(dir), {}},
      {{"-b", "-x"}, RunCommand::backup("-x"), {}},
      {{"-Labc"}, RunCommand::listStorageContents("abc"), {}},
      {{"--i"}, RunCommand::of(K::Interact), {}},
      {{"-T", "all"}, RunCommand::of(K::Test), {"all"}},
      {{"--slice", "--truncate", "-m"}, RunCommand::of(K::Merge), {}},
      {{"-q", "-r", "--sl"}, RunCommand::of(K::SliceSessions), {}},
      {{"--tr"}, RunCommand::of(K::TruncateDB), {}},
      {{"--", "-a"}, RunCommand::of(K::Usage), {"-a"}},
      {{"-", "-f"}, RunCommand::of(K::Facts), {"-"}},
      {{"d1", "-a", "d2"}, RunCommand::of(K::ScanFiles), {"d1", "d2"}},
      {{"x", "--db", "y", "z", "-r"}, RunCommand::of(K::Restore), {"x", "z"}},
  };
  for (const auto &c : cases) {
    auto p = parse(c.words);
    // The command is compared after applying, because parsing alone keeps the list of options and
    // does not settle which command wins.
    EXPECT_EQ(applyOptions(defaultRunConf("/h"), p.options).rc_command, c.command)
        << ::testing::PrintToString(c.words);
    EXPECT_EQ(p.leftover, c.leftover) << ::testing::PrintToString(c.words);
  }
}

TEST(ParseOptions, SettingOptionsChangeOnlyTheirField) {
  // Each -v adds one, however it is written: joined letters, separate words or a shortened long
  // name. In -av -vv the first word also sets a command and adds 1, the second adds 2.
  for (const auto &w : std::vector<std::vector<Text>>{
           {"-vvv"}, {"-v", "-v", "-v"}, {"-v", "--verbose", "--ver"}, {"-av", "-vv"}})
    EXPECT_EQ(confOf(w).rc_verbosity, 3) << ::testing::PrintToString(w);
  // Repeating the option does not switch EXIF on again.
  EXPECT_FALSE(confOf({"--noexif", "--noexif"}).rc_useExif);
  EXPECT_TRUE(confOf({"-R"}).rc_rescan);
  EXPECT_TRUE(confOf({"--IO"}).rc_ioLog);
  EXPECT_EQ(confOf({"--db=/x/y.gvm"}).rc_dbFile, "/x/y.gvm");
  // An equals sign with nothing after it is an argument, the empty text, and not a missing one.
  EXPECT_EQ(confOf({"--db="}).rc_dbFile, "");

  // Comparing the whole configuration shows that no other field moved. The -3 is taken as the
  // argument of -p although it begins with a dash, and it stays a text.
  RunConf c = confOf({"-av", "--db", "d", "-p", "-3"});
  RunConf expected = defaultRunConf("/home/u/.gvm");
  expected.rc_command = RunCommand::of(K::ScanFiles);
  expected.rc_verbosity = 1;
  expected.rc_dbFile = "d";
  expected.rc_priority = "-3";
  EXPECT_EQ(c, expected);
}

struct ErrorCase {
  std::vector<Text> words;
  std::vector<std::string> errors;
};

// Two groups, each in the order of the words: first arguments missing or not allowed, then
// unrecognized options. So -y --scan=1 -z --db reports --scan and --db before -y and -z.
TEST(ParseOptions, CollectEveryErrorParseErrorsFirst) {
  // Messages repeat what was typed, so --sc=x names --sc and not --scan. Long names are matched by
  // case. Among joined letters a character of several bytes is one letter: after -x the two bytes
  // of \xc3\xa9 give a single message, and the v behind them gives none.
  const ErrorCase cases[] = {
      {{"--db"}, {"option `--db' requires an argument db file\n"}},
      {{"-p"}, {"option `-p' requires an argument priority (1 lowest - 10 highest)\n"}},
      {{"--scan=x"}, {"option `--scan' doesn't allow an argument\n"}},
      {{"--sc=x"}, {"option `--sc' doesn't allow an argument\n"}},
      {{"-x"}, {"unrecognized option `-x'\n"}},
      {{"-ax"}, {"unrecognized option `-x'\n"}},
      {{"-x\xc3\xa9v"}, {"unrecognized option `-x'\n", "unrecognized option `-\xc3\xa9'\n"}},
      {{"--nope=1"}, {"unrecognized option `--nope=1'\n"}},
      {{"--Help"}, {"unrecognized option `--Help'\n"}},
      {{"-x", "-p"},
       {"option `-p' requires an argument priority (1 lowest - 10 highest)\n",
        "unrecognized option `-x'\n"}},
      {{"-y", "--scan=1", "-z", "--db"},
       {"option `--scan' doesn't allow an argument\n",
        "option `--db' requires an argument db file\n", "unrecognized option `-y'\n",
        "unrecognized option `-z'\n"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse(c.words).errors, c.errors) << ::testing::PrintToString(c.words);
  // A letter that needs no argument is still recognised beside a bad one.
  auto p = parse({"-ax"});
  // An error does not empty the list of options: the caller has to look at the errors before
  // applying what was parsed.
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].option->longNames[0], "scan");
}

TEST(ParseOptions, AnAmbiguousPrefixListsTheOptionsItCouldBe) {
  const auto &t = optionTable();
  // Finds an option by its first long name and returns a pointer into the table, as formatUsage
  // takes pointers. The cast gives both return statements the same type, which the lambda needs to
  // deduce its own.
  auto byName = [&](std::string_view n) {
    for (const auto &o : t)
      if (o.longNames[0] == n)
        return &o;
    return static_cast<const Option *>(nullptr);
  };
  struct Case {
    Text typed;
    std::vector<std::string_view> names;
  };
  // The options are expected in the order of the table, not of the alphabet: size comes before
  // scan and truncate before test.
  const Case cases[] = {{"s", {"size", "scan", "show", "slice"}},
                        {"d", {"db", "dump"}},
                        {"re", {"rescan", "restore"}},
                        {"t", {"truncate", "test"}}};
  for (const auto &c : cases) {
    std::vector<const Option *> listed;
    for (auto n : c.names)
      listed.push_back(byName(n));
    // The argument =1 must neither settle the choice nor appear in the message. The ambiguity
    // belongs to the first group of errors, so it comes before the unrecognized -x although that
    // was typed first.
    auto p = parse({"-x", "--" + c.typed + "=1"});
    std::vector<std::string> expected = {
        formatUsage("option `--" + c.typed + "' is ambiguous; could be one of:", listed),
        "unrecognized option `-x'\n"};
    EXPECT_EQ(p.errors, expected) << c.typed;
  }
  // The choices are laid out as a usage table of their own, so the columns are only as wide as
  // these two rows need.
  EXPECT_EQ(parse({"--d"}).errors.front(), "option `--d' is ambiguous; could be one of:\n"
                                           "      --db=db file  use db\n"
                                           "  -d  --dump        dump DB\n");
}

TEST(ApplyOptions, AShowWordOutsideTheFourStopsEvenWhenReplaced) {
  // In the second case -a would replace the show command, but each option is applied in turn and
  // the bad word stops at its own. The words are matched by case, so "Stats" is not "stats".
  for (const auto &w : std::vector<std::vector<Text>>{{"-s", "Stats"}, {"-sbogus", "-a"}}) {
    auto p = parse(w);
    // Parsing accepts any word after -s; the four words are checked when the options are applied.
    ASSERT_TRUE(p.errors.empty());
    EXPECT_EQ(fatalMessageOf([&] { (void)applyOptions(defaultRunConf("/h"), p.options); }),
              "Unknown show option: " + p.options[0].argument.value());
  }
}

TEST(NumberOptions, ConvertWhenFirstUsedAndOnlyTheLastText) {
  EXPECT_EQ(runPriority(confOf({"-p7"})), Priority::numbered(7));
  // The range of 1 to 10 in the usage text is not enforced: numbers outside it are kept as they
  // are.
  for (int64_t n : {0, 11, -3})
    EXPECT_EQ(runPriority(confOf({"-p", std::to_string(n)})), Priority::numbered(n));
  EXPECT_EQ(runPriority(confOf({"--priority=0x10"})), Priority::numbered(16));
  // The later text replaces the earlier one before anything is converted, so the "x" is never read
  // and cannot fail.
  EXPECT_EQ(runPriority(confOf({"-p", "x", "-p", "5"})), Priority::numbered(5));
  EXPECT_EQ(runPriority(confOf({})), std::nullopt);
  // Applying keeps the text; reading it is what stops.
  RunConf bad = confOf({"-pseven", "-S1x", "--monitor=port"});
  EXPECT_EQ(bad.rc_priority, "seven");
  EXPECT_TRUE(fatalMessageOf([&] { (void)runPriority(bad); }).ends_with("no parse"));
  EXPECT_TRUE(fatalMessageOf([&] { (void)runMaxSize(bad); }).ends_with("no parse"));
  EXPECT_TRUE(fatalMessageOf([&] { (void)runMonitorPort(bad); }).ends_with("no parse"));
  // A number outside 64 bits is refused, never wrapped (2^64 + 1 would be 1):
  // the priority and the size stop, the port reads as a number out of range.
  RunConf huge = confOf({"-p18446744073709551617", "-S18446744073709551617",
                         "--monitor=18446744073709551617"});
  EXPECT_TRUE(fatalMessageOf([&] { (void)runPriority(huge); }).ends_with("no parse"));
  EXPECT_TRUE(fatalMessageOf([&] { (void)runMaxSize(huge); }).ends_with("no parse"));
  // Unlike the other two, the port comes back with its kind and its digits, so the caller can
  // still name the number when refusing it.
  auto port = runMonitorPort(huge);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->kind, IntegerWord::Kind::OutOfRange);
  EXPECT_EQ(port->decimal, "18446744073709551617");

  // The suffix counts in thousands, not in 1024, and in either case: 2k is 2 * 1000. A fraction is
  // allowed before it, so 1.5M is 1500000.
  EXPECT_EQ(runMaxSize(confOf({"-S2k"})), 2000);
  EXPECT_EQ(runMaxSize(confOf({"-S", "2K"})), 2000);
  EXPECT_EQ(runMaxSize(confOf({"--size=1.5M"})), 1500000);
  EXPECT_EQ(runMaxSize(confOf({"--si", "10"})), 10);

  // The outer value() throws when no monitor option was given; the inner value is the number
  // itself.
  auto portOf = [](const RunConf &c) { return runMonitorPort(c).value().value; };
  EXPECT_EQ(portOf(confOf({"--monitor"})), 8000);
  EXPECT_EQ(portOf(confOf({"--mon=9001"})), 9001);
  EXPECT_EQ(runMonitorPort(confOf({})), std::nullopt);
  // An optional argument counts only when it is joined with an equals sign. As a word of its own
  // 9001 is left over and the port stays 8000.
  auto p = parse({"--monitor", "9001"});
  EXPECT_EQ(portOf(applyOptions(defaultRunConf("/h"), p.options)), 8000);
  EXPECT_EQ(p.leftover, std::vector<Text>{"9001"});
}

// White space may stand around the number, inside the parentheses and after the minus sign, and
// parentheses may be nested.
TEST(ReadIntegerLiteral, ReadsSignedDecimalHexOctalInParentheses) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Leading zeros do not mean octal, so 007 is 7; octal needs 0o. The smallest number has the
  // magnitude 2^63, one more than the largest positive value, so it has to be read with its sign
  // in view. The last text begins with a no-break space, which counts as white space; its literal
  // is split because \xa0 would take in the 8.
  const std::pair<const char *, int64_t> good[] = {{"7", 7},
                                                   {" 7 ", 7},
                                                   {"\t-3\n", -3},
                                                   {"- 3", -3},
                                                   {"007", 7},
                                                   {"(5)", 5},
                                                   {"((-5))", -5},
                                                   {"( - 5 )", -5},
                                                   {"0x10", 16},
                                                   {"0X1f", 31},
                                                   {"-0xA", -10},
                                                   {"0o17", 15},
                                                   {"0O7", 7},
                                                   {"0", 0},
                                                   {"-0", 0},
                                                   {"9223372036854775807", kMax},
                                                   {"0x7fffffffffffffff", kMax},
                                                   {"-9223372036854775808", kMin},
                                                   {"-0x8000000000000000", kMin},
                                                   {"00000000000000000000009", 9},
                                                   {"\xc2\xa0"
                                                    "8",
                                                    8}};
  for (const auto &[text, n] : good)
    EXPECT_EQ(readIntegerLiteral(text), n) << text;
  // The sign belongs directly to the digits, so (-5) is read but -(5) is not, and a plus sign is
  // never taken. Fractions, exponents and size suffixes such as 7k are no integer literals either.
  for (const char *text : {"", " ", "abc", "1.5", "1e3", "5-", "+5", "0x", "0xg", "0b1", "0o8",
                           "-(5)", "(5", "5)", "()", "5 6", "--5", "7k"}) {
    EXPECT_EQ(readIntegerLiteral(text), std::nullopt) << text;
    // readIntegerLiteral gives nothing both for a text that is no number and for one out of range;
    // the kind tells the two apart.
    EXPECT_EQ(readIntegerWord(text).kind, IntegerWord::Kind::NoParse) << text;
  }
}

// The digits are kept exactly at any length, so a message can show the number the user meant.
TEST(ReadIntegerLiteral, NumbersOutside64BitsAreOutOfRangeInFull) {
  const std::pair<const char *, const char *> cases[] = {
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551616", "18446744073709551616"},
      {"( 0018446744073709551617 )", "18446744073709551617"},
      {"0x10000000000000000", "18446744073709551616"},
      {"-0o2000000000000000000001", "-18446744073709551617"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
  };
  // The decimal text is normalised: leading zeros, parentheses and the base are gone. 0x1 followed
  // by 16 zeros is 16^16 = 2^64, and the octal case is 2 * 8^21 + 1 = 2^64 + 1 with its sign kept.
  for (const auto &[text, decimal] : cases) {
    IntegerWord w = readIntegerWord(text);
    EXPECT_EQ(w.kind, IntegerWord::Kind::OutOfRange) << text;
    EXPECT_EQ(w.decimal, decimal) << text;
    EXPECT_EQ(readIntegerLiteral(text), std::nullopt) << text;
  }
  // The decimal text is filled in for a number within range as well.
  EXPECT_EQ(readIntegerWord("-0x10").decimal, "-16");
}

} // namespace
} // namespace gvm
