// SPDX-License-Identifier: GPL-3.0-or-later
// The leaves: word characters and escapes, keywords, identifiers, paths,
// labels and sizes.
#include "GVM/IParser.hpp"

#include "GVM/IParser/ParserSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gvm {
namespace {

using namespace test;

// Runs the leaf parsers on tables of texts and checks the kind of outcome, the value, the offset
// where reading stopped and the printed error. A leaf has a value side, which yields what was
// typed, and a completion side, which yields hints; the two follow different rules for escapes and
// unfinished words, so they are tested apart. Some cases join leaves with spacedThen or wholeLine,
// since a leaf alone may stop early and leave the rest to what follows. Refusing without consuming
// matters throughout, because it lets an alternative be tried.
TEST(WordToken, ReadsEscapesAndRefusesSeparatorsWithoutConsuming) {
  struct Case {
    const char *text;
    char32_t value; // 0: refused
    size_t offset;
  };
  // The offset counts typed characters, not the resulting ones: an escaped space is one value but
  // ends at offset 2. A lone backslash is refused without consuming, even though the reader looked
  // past it.
  const Case cases[] = {
      {"\\ x", U' ', 2}, {"\\a", U'a', 2}, {"\\\\", U'\\', 2}, {"x", U'x', 1},
      {"\t", 0, 0},      {"\n", 0, 0},     {" ", 0, 0},      {"", 0, 0},  {"\\", 0, 0},
  };
  for (const auto &c : cases) {
    auto o = runOn(wordToken(), c.text);
    if (c.value == 0) {
      EXPECT_EQ(kindOf(o), "fail empty") << c.text;
      continue;
    }
    EXPECT_EQ(kindOf(o), "ok consumed") << c.text;
    EXPECT_EQ(*o.value, c.value) << c.text;
    EXPECT_EQ(o.state.offset, c.offset) << c.text;
  }
  // Only the backslash is named as expected, because the alternative for plain characters has no
  // label. In the second case the failure after the backslash, at column 2, lies further on than
  // the one at column 1 and wins.
  EXPECT_EQ(shown(runOn(wordToken(), " ").error),
            "(line 1, column 1):\nunexpected \" \"\nexpecting \"\\\\\"");
  EXPECT_EQ(shown(runOn(wordToken(), "\\").error), "(line 1, column 2):\nunexpected end of input");
}

TEST(WordEscapes, EscapeAndUnescapeRoundTrip) {
  EXPECT_EQ(escapeWord("a b"), "a\\ b");
  EXPECT_EQ(escapeWord("\\"), "\\\\");
  EXPECT_EQ(escapeWord("\t\n"), "\\\t\\\n");
  EXPECT_EQ(escapeWord("plain/name.txt"), "plain/name.txt");
  EXPECT_EQ(unescapeWord("a\\ b"), "a b");
  EXPECT_EQ(unescapeWord("\\\\"), "\\");
  // A backslash with nothing after it is dropped.
  EXPECT_EQ(unescapeWord("x\\"), "x");
  // Unescaping accepts a backslash before any character, while escaping adds one only where
  // needed. So "\a" becomes "a" and does not come back: only escaping followed by unescaping
  // restores the text.
  EXPECT_EQ(unescapeWord("\\a"), "a");
  // The last text begins with three bytes that encode a surrogate, which standard UTF-8 does not
  // allow; they too must come back unchanged.
  for (const char *w : {"", "a b", "\\", "\\\\ ", "tab\there", "new\nline", "\xC3\xA9t\xC3\xA9 \\x",
                        "ends in \\", "\xED\xB2\x80raw"})
    EXPECT_EQ(unescapeWord(escapeWord(w)), w) << w;
}

TEST(Keyword, ValueMatchesExactlyAndFailsAtTheWordsStart) {
  struct Case {
    const char *word, *text, *kind;
    const char *error; // or, for an ok outcome, ""
    size_t offset;
  };
  // A keyword does not look at what follows it, so "ls" succeeds on "lsx" and stops at 2. A
  // mismatch after the first character is a consumed failure, yet the error points at the start of
  // the word: "set" on "scan" reports "c" at column 1. A wrong first character fails empty.
  const Case cases[] = {
      {"ls", "lsx", "ok consumed", "", 2},
      {"--storage", "--storage ", "ok consumed", "", 9},
      {"", "abc", "ok empty", "", 0},
      {"set", "scan", "fail consumed", "(line 1, column 1):\nunexpected \"c\"\nexpecting \"set\"", 0},
      {"show", "sh", "fail consumed",
       "(line 1, column 1):\nunexpected end of input\nexpecting \"show\"", 0},
      {"--storage", "--stor", "fail consumed",
       "(line 1, column 1):\nunexpected end of input\nexpecting \"--storage\"", 0},
      {"show", "Show", "fail empty", "(line 1, column 1):\nunexpected \"S\"\nexpecting \"show\"", 0},
      {"info", "", "fail empty", "(line 1, column 1):\nunexpected end of input\nexpecting \"info\"", 0},
      // No escapes on the value side.
      {"ls", "l\\s", "fail consumed",
       "(line 1, column 1):\nunexpected \"\\\\\"\nexpecting \"ls\"", 0},
  };
  for (const auto &c : cases) {
    auto o = valueOn(keyword(c.word), c.text);
    EXPECT_EQ(kindOf(o), c.kind) << c.word << " on " << c.text;
    if (o.ok()) {
      EXPECT_EQ(*o.value, c.word);
      EXPECT_EQ(o.state.offset, c.offset) << c.text;
    } else {
      EXPECT_EQ(shown(o.error), c.error) << c.word << " on " << c.text;
    }
  }
}

TEST(Keyword, CompletionOffersTheWordWhateverIsTypedUntilSomethingFollows) {
  const std::vector<std::string> show{"(0,0,CompleteFixed [(\"show\",Nothing)])"};
  for (const char *text : {"", "sh", "show", "xyz", "l\\s", "a\\ b"})
    EXPECT_EQ(shownHints(*hintsOn(keyword("show"), text).value), show) << text;
  // Any separator after the word rules the hint out. An unfinished escape does too, unlike in path
  // completion.
  for (const char *text : {"show ", "ab\\", "a\t", "sh\n"})
    EXPECT_FALSE(hintsOn(keyword("show"), text).ok()) << text;
  auto cs = keyword("cs", Text("change current storage (no arg for local, '-' for previous)"));
  auto o = hintsOn(cs, "");
  EXPECT_EQ(kindOf(o), "ok empty");
  EXPECT_EQ(o.value->at(0).kind,
            completeFixed({{"cs", "change current storage (no arg for local, '-' for previous)"}}));
  // Once the space is typed, the hint for "cs" is gone and the one for the id takes its place. It
  // stays at 3, where the second word begins, also after "ab" has been typed.
  auto withSid = spacedThen(cs, idArgument(CompleteSid));
  for (const char *text : {"cs ", "cs ab"})
    EXPECT_EQ(shownHints(*hintsOn(withSid, text).value), std::vector<std::string>{"(3,3,CompleteSid)"});
}

TEST(IdArgument, TakesAnyCharacterButTheSpaceAsTyped) {
  auto id = idArgument(CompleteSid);
  auto o = valueOn(id, "a\tb\\c d");
  EXPECT_EQ(*o.value, "a\tb\\c");
  // The tab and the backslash count as ordinary characters, so five are read before the space
  // stops the word.
  EXPECT_EQ(o.state.offset, 5u);
  EXPECT_EQ(kindOf(valueOn(id, "")), "fail empty");
  EXPECT_EQ(shown(valueOn(id, "").error), "(line 1, column 1):\nunexpected end of input");
  EXPECT_EQ(shown(valueOn(id, " x").error), "(line 1, column 1):\nunexpected \" \"");
  // No escape: an escaped space still ends the word, so nothing is offered.
  EXPECT_FALSE(hintsOn(id, "a\\ b").ok());
  // With no escapes, a final backslash is simply part of the id and does not leave the word
  // unfinished.
  EXPECT_EQ(shownHints(*hintsOn(id, "a\\").value), std::vector<std::string>{"(0,0,CompleteSid)"});
}

TEST(PathArgument, ValueResolvesEscapesAndStopsAtTheFirstNonWordCharacter) {
  struct Case {
    const char *text, *value; // value nullptr: refused
    size_t offset;
  };
  const Case cases[] = {
      {"docs/a.txt", "docs/a.txt", 10}, {"my\\ file", "my file", 8}, {"a\\\\b", "a\\b", 4},
      {"\\q", "q", 2},                  {"a b", "a", 1},             {"abc\\", "abc", 3},
      {" ", nullptr, 0},                {"", nullptr, 0},            {"\\", nullptr, 0},
      {"\tx", nullptr, 0},
  };
  for (const auto &c : cases) {
    auto o = valueOn(localPathArgument(), c.text);
    if (!c.value) {
      EXPECT_EQ(kindOf(o), "fail empty") << c.text;
      continue;
    }
    EXPECT_EQ(*o.value, c.value) << c.text;
    EXPECT_EQ(o.state.offset, c.offset) << c.text;
  }
}

TEST(PathArgument, CompletionAcceptsAnUnfinishedEscapeAtTheEnd) {
  auto ls = spacedThen(keyword("ls"), contextPathArgument());
  // An escaped space or a final backslash still belongs to the path, so the hint stays at 3, just
  // after "ls ".
  for (const char *text : {"ls ", "ls /some/a\\ ", "ls /some/a\\"})
    EXPECT_EQ(shownHints(*hintsOn(ls, text).value), std::vector<std::string>{"(3,3,CompletePath)"})
        << text;
  // An unescaped space ends the path, and since no argument follows it in this grammar, there is
  // nothing left to complete.
  for (const char *text : {"ls /some/a b", "ls /some/a "})
    EXPECT_FALSE(hintsOn(ls, text).ok()) << text;
  EXPECT_EQ(shownHints(*hintsOn(pathArgument(CompleteLocalDir), "").value),
            std::vector<std::string>{"(0,0,CompleteLocalDir)"});
}

TEST(FreeWord, TakesTheRestOfTheLineTrimmed) {
  // The id read after "--storage" is handed to the function, which builds the parser for the rest
  // of the line from it. The two spaces before "my" are taken as separators, and the two at the
  // end are trimmed.
  auto label = spacedBind(spacedThen(keyword("label"), spacedThen(keyword("--storage"),
                                                                  idArgument(CompleteSid))),
                          [](Text sid) {
                            return mapIParser(freeWord(), [sid](Text &&t) { return sid + "|" + t; });
                          });
  EXPECT_EQ(*valueOn(wholeLine(label), "label --storage s1  my label  ").value, "s1|my label");
  struct Case {
    const char *text, *value; // nullptr: refused
    const char *kind;
  };
  // At least two characters are needed and the first may not be a space; trimming comes after that
  // check. So a tab and "x" pass and leave "x", while "x" alone fails after consuming. Trimming
  // also removes Unicode spaces such as the no-break space, which may even come first.
  const Case cases[] = {
      {"a\\b", "a\\b", "ok consumed"},
      {"ab  cd ", "ab  cd", "ok consumed"},
      {"\tx", "x", "ok consumed"},
      {"\xC2\xA0 ab\xE3\x80\x80\t\xE2\x80\x8A", "ab", "ok consumed"},
      {"x", nullptr, "fail consumed"},
      {" x", nullptr, "fail empty"},
      {"", nullptr, "fail empty"},
  };
  for (const auto &c : cases) {
    auto o = valueOn(freeWord(), c.text);
    EXPECT_EQ(kindOf(o), c.kind) << c.text;
    if (c.value) {
      EXPECT_EQ(*o.value, c.value) << c.text;
    }
  }
  // Completion succeeds without reading any of the text.
  EXPECT_EQ(kindOf(hintsOn(freeWord(), "any text")), "ok empty");
}

TEST(SizeArgument, DigitsAndAUnitLetter) {
  struct Case {
    const char *text;
    int64_t value;
  };
  // The units are decimal: "10k" is 10000, not 10240, and both cases of the letter are accepted.
  // The largest 64-bit value still passes.
  const Case taken[] = {
      {"10", 10},    {"10k", 10000},     {"10K", 10000},
      {"3G", 3000000000}, {"2m", 2000000}, {"0g", 0},
      {"007", 7},    {"9223372036854775807", std::numeric_limits<int64_t>::max()},
  };
  // A size alone stops after its digits and unit, so wholeLine is needed to refuse trailing text
  // such as the "x" in "12x".
  auto whole = wholeLine(sizeArgument());
  for (const auto &c : taken)
    EXPECT_EQ(valueOn(whole, c.text).value, c.value) << c.text;
  for (const char *text : {"12x", "1.5k", "k", "", "-5", "5 k"})
    EXPECT_FALSE(valueOn(whole, text).ok()) << text;
  // The character after the digits is left to what follows.
  auto twelve = valueOn(sizeArgument(), "12x");
  EXPECT_EQ(*twelve.value, 12);
  EXPECT_EQ(twelve.state.offset, 2u);
  EXPECT_EQ(kindOf(valueOn(sizeArgument(), "k")), "fail empty");
}

TEST(SizeArgument, ASizeBeyond64BitsIsAParseFailureAfterTheWord) {
  struct Case {
    const char *text, *error;
  };
  // The range is checked after the unit has been read and applied: sixteen nines fit in 64 bits,
  // but times 1000 they do not. Twenty digits put the error at column 21. There the message also
  // mentions the end of input, left over from looking for a further digit or unit; after a "k"
  // nothing more is looked for, so only the size is named.
  const Case cases[] = {
      {"99999999999999999999",
       "(line 1, column 21):\nunexpected end of input\nInvalid size 99999999999999999999"},
      {"9223372036854775808",
       "(line 1, column 20):\nunexpected end of input\nInvalid size 9223372036854775808"},
      {"9999999999999999k", "(line 1, column 18):\nInvalid size 9999999999999999k"},
  };
  for (const auto &c : cases) {
    auto o = valueOn(sizeArgument(), c.text);
    EXPECT_EQ(kindOf(o), "fail consumed") << c.text;
    EXPECT_EQ(shown(o.error), c.error) << c.text;
  }
  auto backup = spacedThen(keyword("backup"),
                           spacedThen(keyword("-s"), spacedThen(sizeArgument(), localDirArgument())));
  // "backup -s " takes ten columns and the digits columns 11 to 30, which puts the error at the
  // space in column 31.
  EXPECT_EQ(shown(valueOn(backup, "backup -s 99999999999999999999 d").error),
            "(line 1, column 31):\nunexpected \" \"\nInvalid size 99999999999999999999");
  EXPECT_EQ(*valueOn(backup, "backup -s 3G d").value, "d");
}

TEST(SizeArgument, NeverHintsAndCompletionGoesPastIt) {
  auto sized = spacedThen(keyword("-s"), spacedThen(sizeArgument(), localDirArgument()));
  EXPECT_EQ(shownHints(*hintsOn(sized, "-s 10 ").value),
            std::vector<std::string>{"(6,6,CompleteLocalDir)"});
  // While the size itself is still being typed there is nothing to offer; completion goes on only
  // after the space behind it.
  EXPECT_FALSE(hintsOn(sized, "-s 1").ok());
  auto alone = hintsOn(sizeArgument(), "");
  EXPECT_EQ(kindOf(alone), "fail empty");
  EXPECT_EQ(shown(alone.error), "(line 1, column 1):\nNo parse");
}

} // namespace
} // namespace gvm
