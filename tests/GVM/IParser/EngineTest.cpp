// SPDX-License-Identifier: GPL-3.0-or-later
// The engine: positions, error merging and printing, outcomes of sequences
// and alternatives, and the completion side of the combinators.
#include "GVM/IParser.hpp"

#include "GVM/IParser/ParserSupport.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace test;

SourcePos positionAfter(std::string_view text) {
  SourcePos p;
  for (char32_t c : cps(text))
    p = updatePosChar(p, c);
  return p;
}

TEST(ParsePosition, TabsMoveToTheNextTabStopAndNewlinesToTheNextLine) {
  EXPECT_EQ(positionAfter("\t"), (SourcePos{1, 9}));
  EXPECT_EQ(positionAfter("ab\t"), (SourcePos{1, 9}));
  EXPECT_EQ(positionAfter("abcdefgh\t"), (SourcePos{1, 17}));
  EXPECT_EQ(positionAfter("abcdefg\t"), (SourcePos{1, 9}));
  EXPECT_EQ(positionAfter("ab\nc"), (SourcePos{2, 2}));
  EXPECT_EQ(positionAfter("\xC3\xA9"), (SourcePos{1, 2})); // one code point, one column
}

ParseError at(int64_t column, std::initializer_list<ErrorMessage> ms) {
  return ParseError{SourcePos{1, column}, MessageList(ms)};
}

TEST(ParseError, MergePrefersMessagesThenTheFartherPositionThenJoinsInOrder) {
  struct Case {
    ParseError e1, e2;
    int64_t column;
    std::vector<ErrorMessage> messages;
  };
  const Case cases[] = {
      {at(5, {}), at(2, {expect("b")}), 2, {expect("b")}},
      {at(2, {expect("a")}), at(9, {}), 2, {expect("a")}},
      {at(3, {expect("a")}), at(4, {expect("b")}), 4, {expect("b")}},
      {at(4, {expect("a")}), at(3, {expect("b")}), 4, {expect("a")}},
      {at(3, {expect("a"), sysUnExpect("x")}), at(3, {expect("b")}), 3,
       {expect("a"), sysUnExpect("x"), expect("b")}},
      {at(3, {}), at(6, {}), 6, {}},
  };
  for (const auto &c : cases) {
    ParseError m = mergeError(c.e1, c.e2);
    EXPECT_EQ(m.pos.column, c.column);
    EXPECT_EQ(m.messages.toVector(), c.messages);
  }
  // Lines count before columns.
  ParseError line2{SourcePos{2, 1}, MessageList{expect("a")}};
  EXPECT_EQ(mergeError(line2, at(9, {expect("b")})).pos.line, 2);
}

TEST(ParseError, PrintedFormTable) {
  struct Case {
    ParseError e;
    const char *text;
  };
  const Case cases[] = {
      {at(1, {}), "(line 1, column 1):unknown parse error"},
      {at(1, {expect("a"), expect("b"), expect("c")}), "(line 1, column 1):\nexpecting a, b or c"},
      {at(2, {expect("a"), expect("b")}), "(line 1, column 2):\nexpecting a or b"},
      {at(1, {expect("a"), expect("a"), expect("")}), "(line 1, column 1):\nexpecting a"},
      {at(3, {expect("\" \""), sysUnExpect("\"x\"")}),
       "(line 1, column 3):\nunexpected \"x\"\nexpecting \" \""},
      {at(3, {sysUnExpect(""), sysUnExpect("\"a\"")}), "(line 1, column 3):\nunexpected end of input"},
      // A named unexpected item hides the item a reader found.
      {at(4, {sysUnExpect("\"x\""), unExpect("'x'"), expect("end of input")}),
       "(line 1, column 4):\nunexpected 'x'\nexpecting end of input"},
      // Sorted by kind, each kind in its order.
      {at(5, {message("Invalid timestamp x"), sysUnExpect("")}),
       "(line 1, column 5):\nunexpected end of input\nInvalid timestamp x"},
      {at(1, {message("")}), "(line 1, column 1):"},
      {at(1, {message("m1"), message("m2"), message("m1")}), "(line 1, column 1):\nm1 or m2"},
      // A part equal to an earlier part is left out.
      {at(1, {unExpect("x"), message("unexpected x")}), "(line 1, column 1):\nunexpected x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(shown(c.e), c.text);
}

// "cd" and a directory, joined by spacedThen.
IParser<Text> cdCommand() { return spacedThen(keyword("cd"), contextDirArgument()); }

TEST(Sequence, CompletionOffersTheFirstElementWhoseCompletionSucceeds) {
  struct Case {
    const char *text;
    std::vector<std::string> hints;
  };
  const Case cases[] = {
      {"", {"(0,0,CompleteFixed [(\"cd\",Nothing)])"}},
      {"c", {"(0,0,CompleteFixed [(\"cd\",Nothing)])"}},
      {"cd", {"(0,0,CompleteFixed [(\"cd\",Nothing)])"}},
      {"xy", {"(0,0,CompleteFixed [(\"cd\",Nothing)])"}}, // the partial word is not compared
      {"cd ", {"(3,3,CompleteDir)"}},
      {"cd  ", {"(4,4,CompleteDir)"}},
      {"cd  /a/b", {"(4,4,CompleteDir)"}},
  };
  for (const auto &c : cases) {
    auto o = hintsOn(cdCommand(), c.text);
    ASSERT_TRUE(o.ok()) << c.text;
    EXPECT_EQ(shownHints(*o.value), c.hints) << c.text;
  }
  // A tab is no separator; a word after the argument ends completion; a
  // complete first word that is not the keyword fails.
  for (const char *text : {"cd\t", "cd /a b", "ls x"})
    EXPECT_FALSE(hintsOn(cdCommand(), text).ok()) << text;
}

TEST(Sequence, ValueOutcomesAndErrors) {
  struct Case {
    const char *text;
    const char *kind;
    const char *error; // "" for an ok outcome
  };
  const Case cases[] = {
      {"cd /a", "ok consumed", ""},
      {"cd", "fail consumed", "(line 1, column 3):\nunexpected end of input\nexpecting \" \""},
      {"cdx", "fail consumed", "(line 1, column 3):\nunexpected \"x\"\nexpecting \" \""},
      {"x", "fail empty", "(line 1, column 1):\nunexpected \"x\"\nexpecting \"cd\""},
      // The separator's error merged into the argument's empty failure.
      {"cd  ", "fail consumed",
       "(line 1, column 5):\nunexpected end of input\nexpecting \" \" or \"\\\\\""},
  };
  for (const auto &c : cases) {
    auto o = valueOn(cdCommand(), c.text);
    EXPECT_EQ(kindOf(o), c.kind) << c.text;
    if (o.ok())
      EXPECT_EQ(*o.value, "/a");
    else
      EXPECT_EQ(shown(o.error), c.error) << c.text;
  }
}

TEST(WholeLine, OnlySpacesMayFollowTheLastWord) {
  auto ls = wholeLine(keyword("ls"));
  EXPECT_EQ(kindOf(valueOn(ls, "ls")), "ok consumed");
  EXPECT_EQ(kindOf(valueOn(ls, "ls   ")), "ok consumed");
  auto lsx = valueOn(ls, "lsx");
  EXPECT_EQ(kindOf(lsx), "fail consumed");
  EXPECT_EQ(shown(lsx.error), "(line 1, column 4):\nunexpected 'x'\nexpecting end of input");
  EXPECT_EQ(shown(valueOn(ls, "ls  \t").error),
            "(line 1, column 9):\nunexpected '\\t'\nexpecting end of input");
  EXPECT_EQ(shown(valueOn(ls, " ls").error),
            "(line 1, column 1):\nunexpected \" \"\nexpecting \"ls\"");
  // Completion is the command's own.
  EXPECT_EQ(shownHints(*hintsOn(ls, "l").value),
            std::vector<std::string>{"(0,0,CompleteFixed [(\"ls\",Nothing)])"});
}

TEST(Choice, ValueOutcomesOfTwoAlternatives) {
  // The first alternative that succeeds wins, whatever the other would take.
  EXPECT_EQ(*valueOn(choiceOf(keyword("ls"), keyword("lsx")), "lsx").value, "ls");
  // A consumed failure of the first still tries the second from the start.
  EXPECT_EQ(*valueOn(choiceOf(keyword("set"), keyword("scan")), "scan").value, "scan");

  struct Case {
    IParser<Text> p;
    const char *text;
    const char *kind;
    const char *error;
  };
  const Case cases[] = {
      // Both empty at one position: the first's messages, then the second's.
      {choiceOf(keyword("a"), keyword("b")), "c", "fail empty",
       "(line 1, column 1):\nunexpected \"c\"\nexpecting \"a\" or \"b\""},
      // At different positions the farther one alone, still an empty failure
      // (the spaces' own error joins the second word's at its position).
      {choiceOf(spacedThen(keyword("a"), keyword("b")), keyword("c")), "a x", "fail empty",
       "(line 1, column 3):\nunexpected \"x\"\nexpecting \" \" or \"b\""},
      // The second consumed: its error alone.
      {choiceOf(keyword("x"), keyword("ab")), "ac", "fail consumed",
       "(line 1, column 1):\nunexpected \"c\"\nexpecting \"ab\""},
  };
  for (const auto &c : cases) {
    auto o = valueOn(c.p, c.text);
    EXPECT_EQ(kindOf(o), c.kind) << c.text;
    EXPECT_EQ(shown(o.error), c.error) << c.text;
  }
}

TEST(Choice, LeftAndRightNestedChainsDifferOnlyInErrors) {
  // "ab" consumes the a of "ad" before failing.
  auto words = [] { return std::vector{keyword("x"), keyword("ab"), keyword("c")}; };
  auto left = choiceChainLeft(words());
  auto right = choiceChainRight(words());
  EXPECT_EQ(shown(valueOn(left, "ad").error),
            "(line 1, column 1):\nunexpected \"d\"\nexpecting \"ab\" or \"c\"");
  EXPECT_EQ(shown(valueOn(right, "ad").error),
            "(line 1, column 1):\nunexpected \"a\"\nexpecting \"x\", \"ab\" or \"c\"");
  for (const char *text : {"x", "ab", "c"}) {
    EXPECT_EQ(*valueOn(left, text).value, text);
    EXPECT_EQ(*valueOn(right, text).value, text);
  }
  EXPECT_EQ(shownHints(*hintsOn(left, "").value), shownHints(*hintsOn(right, "").value));
  EXPECT_EQ(hintsOn(left, "").value->size(), 3u);
}

TEST(Choice, ARightChainReportsTheLastAlternativeAloneWhenItConsumed) {
  auto chain = [](IParser<Text> last) {
    return choiceChainRight(std::vector{spacedThen(keyword("a"), keyword("bb")), keyword("q"),
                                        std::move(last)});
  };
  // The first alternative got farther, but the last one consumed.
  auto o = valueOn(chain(keyword("ax")), "a bc");
  EXPECT_EQ(kindOf(o), "fail consumed");
  EXPECT_EQ(shown(o.error), "(line 1, column 1):\nunexpected \" \"\nexpecting \"ax\"");
  // When the last fails empty, the farthest error stands.
  o = valueOn(chain(keyword("z")), "a bc");
  EXPECT_EQ(kindOf(o), "fail empty");
  EXPECT_EQ(shown(o.error), "(line 1, column 3):\nunexpected \"c\"\nexpecting \"bb\"");
}

TEST(Choice, CompletionConcatenatesAndNeverFails) {
  auto failing = keyword("a").completionParser; // fails on "b c"
  auto both = iparserPlus(failing, failing);
  auto o = runOn(both, "b c");
  EXPECT_EQ(kindOf(o), "ok empty");
  EXPECT_TRUE(o.value->empty());
  EXPECT_EQ(o.state.offset, 0u);
  auto twice = runOn(iparserPlus(keyword("a").completionParser, keyword("a").completionParser), "");
  EXPECT_EQ(shownHints(*twice.value),
            (std::vector<std::string>{"(0,0,CompleteFixed [(\"a\",Nothing)])",
                                      "(0,0,CompleteFixed [(\"a\",Nothing)])"}));
  // A choice ends completion within a sequence: what follows it is never asked.
  auto seq = spacedThen(choiceOf(keyword("a"), keyword("b")), contextPathArgument());
  auto afterChoice = hintsOn(seq, "a ");
  ASSERT_TRUE(afterChoice.ok());
  EXPECT_TRUE(afterChoice.value->empty());
}

// An IParser whose completion always offers one CompleteSid hint and whose
// value reads nothing.
IParser<Text> alwaysHinting() {
  return IParser<Text>{Parser<CompletionHints>([](const ParseRun &, const ParseState &s) {
                         return pureOutcome(
                             CompletionHints{{s.pos.column - 1, int64_t(s.offset), CompleteSid}}, s);
                       }),
                       iparserPure(Text("v")).valueParser};
}

TEST(Mapping, MapIParserKeepsCompletionWhileIparserMapEndsItAfterTheWord) {
  auto upper = [](Text &&t) { return t + "!"; };
  auto mapped = mapIParser(keyword("ls"), upper);
  auto lifted = iparserMap(upper, keyword("ls"));
  EXPECT_EQ(*valueOn(mapped, "ls").value, "ls!");
  EXPECT_EQ(*valueOn(lifted, "ls").value, "ls!");
  EXPECT_EQ(hintsOn(mapped, "l").value->size(), 1u);
  EXPECT_EQ(hintsOn(lifted, "l").value->size(), 1u);
  // After the complete word and a space the keyword's completion fails.
  EXPECT_FALSE(hintsOn(mapped, "ls ").ok());
  auto o = hintsOn(lifted, "ls ");
  EXPECT_EQ(kindOf(o), "ok consumed");
  EXPECT_TRUE(o.value->empty());
  // So an applicative sequence never offers its argument's hints, while a
  // bind does.
  auto applied = iparserApply(iparserMap([](Text &&) { return std::function<Text(Text)>(
                                                          [](Text x) { return x; }); },
                                         keyword("ls")),
                              alwaysHinting());
  EXPECT_TRUE(hintsOn(applied, "ls x").value->empty());
  EXPECT_EQ(*valueOn(applied, "ls").value, "v");
  auto bound = iparserThen(keyword("ls"), alwaysHinting());
  EXPECT_EQ(shownHints(*hintsOn(bound, "ls x").value), std::vector<std::string>{"(2,2,CompleteSid)"});
}

TEST(Mapping, PureFailAndTheApplicativeSequences) {
  auto pure = iparserPure(int64_t{7});
  auto v = valueOn(pure, "anything");
  EXPECT_EQ(kindOf(v), "ok empty");
  EXPECT_EQ(*v.value, 7);
  EXPECT_EQ(kindOf(hintsOn(pure, "x y")), "ok empty");
  auto failed = iparserFail<int64_t>("no way");
  EXPECT_EQ(shown(valueOn(failed, "x").error), "(line 1, column 1):\nno way");
  EXPECT_EQ(kindOf(hintsOn(failed, "x")), "fail empty");
  EXPECT_EQ(*valueOn(iparserApplyRight(keyword("a"), keyword("b")), "ab").value, "b");
  EXPECT_EQ(*valueOn(iparserApplyLeft(keyword("a"), keyword("b")), "ab").value, "a");
  EXPECT_EQ(*valueOn(iparserReplace(int64_t{3}, keyword("a")), "a").value, 3);
  // In a bind after a consumed word, the failure is consumed and keeps its message.
  auto afterWord = iparserThen(keyword("a"), failed);
  EXPECT_EQ(kindOf(valueOn(afterWord, "a")), "fail consumed");
  EXPECT_EQ(shown(valueOn(afterWord, "a").error), "(line 1, column 2):\nno way");
}

struct ShellLike {
  bool inStorage = false;
};

TEST(Conditions, ANothingFailsBothSidesWithAnEmptyMessage) {
  auto storageOnly = [](const ShellLike &c) -> std::optional<Text> {
    return c.inStorage ? std::optional<Text>("sid") : std::nullopt;
  };
  auto ct = bindIParser<ShellLike>(storageOnly, [](Text sid) {
    return mapIParser(keyword("ct"), [sid](Text &&) { return sid; });
  });
  ShellLike local, stored{true};
  auto refused = valueOn(wholeLine(ct), "ct", ParseContext::of(local));
  EXPECT_EQ(kindOf(refused), "fail empty");
  EXPECT_EQ(shown(refused.error), "(line 1, column 1):");
  EXPECT_EQ(*valueOn(ct, "ct", ParseContext::of(stored)).value, "sid");
  EXPECT_FALSE(hintsOn(ct, "", ParseContext::of(local)).ok());
  EXPECT_EQ(hintsOn(ct, "", ParseContext::of(stored)).value->size(), 1u);
  // Merged with other alternatives, it adds nothing to the printed error.
  auto either = choiceOf(ct, keyword("cd"));
  EXPECT_EQ(shown(valueOn(either, "x", ParseContext::of(local)).error),
            "(line 1, column 1):\nunexpected \"x\"\nexpecting \"cd\"");
  // The guard form, and a lifted read of the context.
  auto guarded = guardAction<ShellLike>([](const ShellLike &c) { return c.inStorage; },
                                        keyword("ct"));
  EXPECT_FALSE(valueOn(guarded, "ct", ParseContext::of(local)).ok());
  EXPECT_TRUE(valueOn(guarded, "ct", ParseContext::of(stored)).ok());
  auto lifted = iparserLift<ShellLike>([](const ShellLike &c) { return c.inStorage; });
  EXPECT_TRUE(*valueOn(lifted, "", ParseContext::of(stored)).value);
  // Reading the context as another type is a broken invariant.
  EXPECT_THROW((void)valueOn(lifted, "", ParseContext::of(int64_t{1})), FatalError);
}

TEST(Hints, ColumnsFollowTabStopsWhileOffsetsCountCharacters) {
  // An escaped tab inside an earlier path word.
  auto twoPaths = spacedThen(contextPathArgument(), localPathArgument());
  EXPECT_EQ(shownHints(*hintsOn(twoPaths, "a\\\t b").value),
            std::vector<std::string>{"(9,4,CompleteLocalPath)"});
  // A tab taken as an id character.
  auto twoIds = spacedThen(idArgument(CompleteSid), idArgument(CompleteEnvid));
  EXPECT_EQ(shownHints(*hintsOn(twoIds, "\t x").value),
            std::vector<std::string>{"(9,2,CompleteEnvid)"});
  // Offsets count code points, not bytes.
  EXPECT_EQ(shownHints(*hintsOn(twoPaths, "\xC3\xA9 ").value),
            std::vector<std::string>{"(2,2,CompleteLocalPath)"});
}

} // namespace
} // namespace gvm
