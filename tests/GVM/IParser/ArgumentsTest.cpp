// SPDX-License-Identifier: GPL-3.0-or-later
// The typed arguments, repeated arguments and the completion kinds.
#include "GVM/IParser.hpp"

#include "GVM/IParser/ParserSupport.hpp"
#include "GVM/Show.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace gvm {
namespace {

using namespace test;

TEST(PriorityArgument, WordsAreWholeArguments) {
  struct Case {
    const char *text;
    Priority value;
  };
  // Three named words and the numbers at both ends of the range, 1 and 10, with one from the
  // middle.
  const Case cases[] = {
      {"none", Priority::skip()},         {"auto", Priority::defaultPriority()},
      {"top", Priority::asManyAsPossible()}, {"7", Priority::numbered(7)},
      {"10", Priority::numbered(10)},     {"1", Priority::numbered(1)},
  };
  auto whole = wholeLine(priorityArgument());
  for (const auto &c : cases)
    EXPECT_EQ(valueOn(whole, c.text).value, c.value) << c.text;
  // The numbers just outside 1 to 10, words in the wrong case, an empty word, and valid words with
  // something left over, such as "1x" and "100".
  for (const char *text : {"0", "11", "Top", "NONE", "", "1x", "100"})
    EXPECT_FALSE(valueOn(whole, text).ok()) << text;
  // A refused word lists the words in table order.
  EXPECT_EQ(shown(valueOn(whole, "bogus").error),
            "(line 1, column 1):\nunexpected \"b\"\nexpecting \"none\", \"auto\", \"top\", \"1\", "
            "\"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\" or \"10\"");
  // The word "1" matches and leaves the second 1, at column 2, to the end-of-line check, which
  // reports the column after the character it refuses.
  EXPECT_EQ(shown(valueOn(whole, "11").error),
            "(line 1, column 3):\nunexpected '1'\nexpecting end of input");
  auto thenPath = spacedThen(priorityArgument(), localPathArgument());
  // "10" must not be taken as "1" with a 0 left over, since the separator would then fail. The
  // value of the pair is that of the path, not of the priority.
  EXPECT_EQ(*valueOn(thenPath, "10 .").value, ".");
  EXPECT_EQ(*valueOn(thenPath, "1 .").value, ".");
}

TEST(PriorityArgument, CompletionOffersThirteenWordsInTableOrder) {
  auto o = hintsOn(priorityArgument(), "");
  ASSERT_TRUE(o.ok());
  std::vector<FixedWord> words;
  for (const auto &h : *o.value) {
    EXPECT_EQ(h.column, 0);
    // Each word comes as a hint of its own, not as one hint holding thirteen words.
    ASSERT_EQ(h.kind.fixed.size(), 1u);
    words.push_back(h.kind.fixed[0]);
  }
  std::vector<FixedWord> expected{{"none", "don't request backups"},
                                  {"auto", "standard"},
                                  {"top", "highest priority"}};
  // The numbers carry no description, unlike the three named words.
  for (int n = 1; n <= 10; ++n)
    expected.push_back({std::to_string(n), std::nullopt});
  EXPECT_EQ(words, expected);
  // The typed part does not filter the hints: "t" still gives all thirteen, not just "top".
  EXPECT_EQ(hintsOn(priorityArgument(), "t").value->size(), 13u);
  // Past the word the choice yields nothing, without failing.
  auto past = hintsOn(priorityArgument(), "top ");
  EXPECT_EQ(kindOf(past), "ok empty");
  EXPECT_TRUE(past.value->empty());
}

TEST(BooleanAndVerbosityArguments, WordsAndRefusals) {
  auto b = wholeLine(booleanArgument());
  EXPECT_EQ(valueOn(b, "true").value, true);
  EXPECT_EQ(valueOn(b, "false").value, false);
  // Words are compared exactly, so another case or another spelling of a truth value is refused.
  for (const char *text : {"True", "yes", "1"})
    EXPECT_FALSE(valueOn(b, text).ok()) << text;
  EXPECT_EQ(shown(valueOn(b, "yes").error),
            "(line 1, column 1):\nunexpected \"y\"\nexpecting \"true\" or \"false\"");
  EXPECT_EQ(hintsOn(booleanArgument(), "").value->size(), 2u);

  auto v = wholeLine(verbosityArgument());
  // Indexed by the digit typed, so the order of this table is the expected mapping from 0 to 3.
  const VerbosityLevel levels[] = {VerbosityLevel::Quiet, VerbosityLevel::Timid,
                                   VerbosityLevel::Chatty, VerbosityLevel::SayAll};
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(valueOn(v, std::to_string(n)).value, levels[n]);
  // "00" fails although "0" is a valid word: the second digit is left over at the end of the line.
  for (const char *text : {"4", "-1", "00"})
    EXPECT_FALSE(valueOn(v, text).ok()) << text;
  EXPECT_EQ(shown(valueOn(v, "4").error),
            "(line 1, column 1):\nunexpected \"4\"\nexpecting \"0\", \"1\", \"2\" or \"3\"");
  EXPECT_EQ(hintsOn(verbosityArgument(), "").value->size(), 4u);
}

TEST(TimestampArgument, TimesLatestAndRefusedWords) {
  auto whole = wholeLine(timestampArgument());
  // Seconds since 1970 in UTC: 17147 days of 86400 seconds give 1481500800, and 08:30 adds 30600.
  EXPECT_EQ(valueOn(whole, "2016-12-12T08:30:00").value, 1481531400);
  EXPECT_EQ(valueOn(whole, "1970-01-01T00:00:00").value, 0);
  // Times before 1970 are valid and count down from zero.
  EXPECT_EQ(valueOn(whole, "1969-12-31T23:59:59").value, -1);
  EXPECT_EQ(valueOn(whole, "latest").value, kLatestTime);
  // The largest signed 64-bit value, so no other time is later than "latest".
  EXPECT_EQ(kLatestTime, 9223372036854775807);
  struct Case {
    const char *text, *error;
  };
  // The word is read to its end before it is judged, so the column is the one after it: 7 for the
  // six letters of "Latest". A date without a time of day is refused too.
  const Case refused[] = {
      {"Latest", "(line 1, column 7):\nunexpected end of input\nInvalid timestamp Latest"},
      {"latest,", "(line 1, column 8):\nunexpected end of input\nInvalid timestamp latest,"},
      {"2016-12-12", "(line 1, column 11):\nunexpected end of input\nInvalid timestamp 2016-12-12"},
  };
  for (const auto &c : refused) {
    auto o = valueOn(whole, c.text);
    // The failure counts as consumed because the word was read.
    EXPECT_EQ(kindOf(o), "fail consumed") << c.text;
    EXPECT_EQ(shown(o.error), c.error) << c.text;
  }
  auto ct = spacedThen(keyword("ct"), timestampArgument());
  EXPECT_EQ(shown(valueOn(ct, "ct x").error),
            "(line 1, column 5):\nunexpected end of input\nInvalid timestamp x");
  // The word is passed in and nothing is read from the line, so the error stands at column 1 and
  // has no "unexpected end of input" part.
  auto fromWord = timestampFromWord("x");
  EXPECT_EQ(shown(valueOn(fromWord, "").error), "(line 1, column 1):\nInvalid timestamp x");
  EXPECT_FALSE(hintsOn(fromWord, "").ok());
  EXPECT_EQ(valueOn(timestampFromWord("latest"), "").value, kLatestTime);
}

TEST(TimestampArgument, CompletionHintsWhileTheCursorIsInTheWord) {
  // A hint prints as column, offset and kind, and points to the start of the word under the
  // cursor, not to the cursor itself.
  EXPECT_EQ(shownHints(*hintsOn(timestampArgument(), "2016-1").value),
            std::vector<std::string>{"(0,0,CompleteTimeStamp)"});
  auto ct = spacedThen(keyword("ct"), timestampArgument());
  EXPECT_EQ(shownHints(*hintsOn(ct, "ct 20").value),
            std::vector<std::string>{"(3,3,CompleteTimeStamp)"});
  // Once a space ends the word it is checked: "x" fails completion, while "latest" passes and
  // leaves nothing to offer.
  EXPECT_FALSE(hintsOn(ct, "ct x ").ok());
  EXPECT_TRUE(hintsOn(ct, "ct latest ").value->empty());
}

TEST(OneOrMore, ReadsSeparatedElementsAndLeavesTrailingSpaces) {
  auto paths = iparserOneOrMore(localPathArgument());
  using V = std::vector<Text>;
  EXPECT_EQ(valueOn(wholeLine(paths), "a b c").value, (V{"a", "b", "c"}));
  EXPECT_EQ(valueOn(wholeLine(paths), "a   b  c").value, (V{"a", "b", "c"}));
  // An escaped space belongs to the path and does not separate elements.
  EXPECT_EQ(valueOn(wholeLine(paths), "a\\ b").value, (V{"a b"}));
  auto trailing = valueOn(paths, "a b  ");
  EXPECT_EQ(trailing.value, (V{"a", "b"}));
  // Reading stops after "a b", at offset 3. The two spaces stay unread for whatever follows, such
  // as wholeLine.
  EXPECT_EQ(trailing.state.offset, 3u);
  // At least one element is needed, and the failure on an empty line consumes nothing.
  EXPECT_EQ(kindOf(valueOn(paths, "")), "fail empty");
  // Each element's hint comes from both alternatives.
  const std::vector<std::string> first(2, "(0,0,CompleteLocalPath)");
  EXPECT_EQ(shownHints(*hintsOn(paths, "").value), first);
  EXPECT_EQ(shownHints(*hintsOn(paths, "a b").value),
            std::vector<std::string>(2, "(2,2,CompleteLocalPath)"));
  // After trailing spaces the hint is for a new element at the cursor, offset 5, and no longer for
  // "b" at offset 2.
  EXPECT_EQ(shownHints(*hintsOn(paths, "a b  ").value),
            std::vector<std::string>(2, "(5,5,CompleteLocalPath)"));
}

TEST(OneOrMore, AVeryLongLineNeedsNoDeepStack) {
  std::string line;
  // Each word ends in a space, the last one too, so completion below offers a new path at
  // line.size(). A parser that called itself once per element would nest 20000 deep here.
  for (int i = 0; i < 20000; ++i)
    line += "p" + std::to_string(i) + " ";
  auto paths = iparserOneOrMore(localPathArgument());
  auto o = valueOn(wholeLine(paths), line);
  ASSERT_TRUE(o.ok());
  ASSERT_EQ(o.value->size(), 20000u);
  EXPECT_EQ(o.value->front(), "p0");
  EXPECT_EQ(o.value->back(), "p19999");
  auto hints = hintsOn(paths, line);
  ASSERT_TRUE(hints.ok());
  EXPECT_EQ(shownHints(*hints.value),
            std::vector<std::string>(2, "(" + std::to_string(line.size()) + "," +
                                            std::to_string(line.size()) + ",CompleteLocalPath)"));
}

TEST(Complete, OrderAndEquality) {
  auto fixed = [](std::vector<FixedWord> ws) { return completeFixed(std::move(ws)); };
  // Starts unsorted and with a repeated kind, to show fixed words between the paths and the time
  // stamp, and "cd" ahead of "ls".
  std::vector<Complete> kinds{CompleteTimeStamp, fixed({{"ls", std::nullopt}}), CompletePath,
                              fixed({{"cd", std::nullopt}}), CompletePath};
  std::stable_sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<Complete>{CompletePath, CompletePath, fixed({{"cd", std::nullopt}}),
                                          fixed({{"ls", std::nullopt}}), CompleteTimeStamp}));
  // The kind decides first, whatever words a fixed one holds: even an empty list sorts after
  // CompleteEnvid and before CompleteTimeStamp.
  EXPECT_LT(Complete(CompleteEnvid), fixed({}));
  EXPECT_LT(fixed({}), Complete(CompleteTimeStamp));
  EXPECT_LT(fixed({}), fixed({{"a", std::nullopt}}));
  EXPECT_EQ(fixed({}), fixed({}));
  // Word lists compare as in a dictionary: a prefix comes first, then the first differing
  // character decides by its code, so "Z" (90) is before "a" (97).
  EXPECT_LT(fixed({{"c", std::nullopt}}), fixed({{"cd", std::nullopt}}));
  EXPECT_LT(fixed({{"cd", std::nullopt}}), fixed({{"cs", std::nullopt}}));
  EXPECT_LT(fixed({{"Z", std::nullopt}}), fixed({{"a", std::nullopt}}));
  // Descriptions count only between equal words, and having none sorts before an empty one.
  EXPECT_LT(fixed({{"a", std::nullopt}}), fixed({{"a", ""}}));
  EXPECT_LT(fixed({{"a", "x"}}), fixed({{"a", "y"}}));
  EXPECT_NE(fixed({{"a", "x"}}), fixed({{"a", "y"}}));
  EXPECT_NE(Complete(CompletePath), Complete(CompleteLocalPath));
  EXPECT_NE(fixed({}), Complete(CompletePath));
  EXPECT_LT(Complete(CompletePath), Complete(CompleteTimeStamp));
}

TEST(Complete, PrintedForm) {
  EXPECT_EQ(showComplete(CompleteLocalDir), "CompleteLocalDir");
  EXPECT_EQ(showComplete(completeFixed({})), "CompleteFixed []");
  // Quotes and backslashes inside words and descriptions are escaped in the printed text, on top
  // of the escaping this literal needs.
  EXPECT_EQ(showComplete(completeFixed({{"cs", "a \"b\""}, {"x\\", std::nullopt}})),
            "CompleteFixed [(\"cs\",Just \"a \\\"b\\\"\"),(\"x\\\\\",Nothing)]");
  EXPECT_EQ(showComplete(completeFixed({{"a", ""}})), "CompleteFixed [(\"a\",Just \"\")]");
  std::string asArgument;
  // In argument position a kind that carries words gets parentheses; a bare name such as
  // CompleteSid does not.
  showsComplete(asArgument, kArgPrec, completeFixed({}));
  EXPECT_EQ(asArgument, "(CompleteFixed [])");
  asArgument.clear();
  showsComplete(asArgument, kArgPrec, CompleteSid);
  EXPECT_EQ(asArgument, "CompleteSid");
}

} // namespace
} // namespace gvm
