// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Completion.hpp"

#include "GVM/Interactive/ShellActions.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace gvm {
namespace {

using shelltest::ShellFixture;

// Checks shell completion from small candidate functions up to whole command lines. The first
// tests build, filter, escape and compare candidates on fixed data. The later ones use a shell
// over a temporary directory: the grammar decides which word is being completed, the listings or
// the shell's state supply candidates, and the result is the text to keep plus what may replace
// the word. Several tests change the shell's context or known ids between checks, so the order of
// their steps matters.
CompletionCandidate cand(Text r, Text d, bool finished) {
  return CompletionCandidate{std::move(r), std::move(d), finished};
}
CompletionCandidate fin(Text r) { return cand(r, r, true); }

std::vector<WordCandidate> words(std::initializer_list<const char *> ws) {
  std::vector<WordCandidate> out;
  for (const char *w : ws)
    out.push_back(dupCandidateWord(w, std::nullopt));
  return out;
}

TEST(ShellCompletion, CandidateRecords) {
  const Text csHelp = "change current storage (no arg for local, '-' for previous)";
  // The help follows the word after a tab; without help the word stands alone.
  EXPECT_EQ(candidateDisplay(dupCandidateWord("cs", csHelp)), "cs\t" + csHelp);
  EXPECT_EQ(candidateDisplay(dupCandidateWord("ls", std::nullopt)), "ls");

  auto five = words({"cd", "commit", "cs", "ct", "quit"});
  // Matching is by prefix and respects case, so "C" finds nothing, and the candidates keep the
  // order they were given in.
  struct Row {
    const char *typed;
    std::vector<CompletionCandidate> want;
  } rows[] = {
      {"c", {fin("cd"), fin("commit"), fin("cs"), fin("ct")}},
      {"cs", {fin("cs")}},
      {"", {fin("cd"), fin("commit"), fin("cs"), fin("ct"), fin("quit")}},
      {"C", {}},
  };
  for (const Row &r : rows)
    EXPECT_EQ(wordCompletions(r.typed, five), r.want) << r.typed;
  // Never escaped.
  EXPECT_EQ(prefixCandidates("a", words({"a b"})), std::vector{fin("a b")});

  // Paths are compared escaped.
  const CompletionCandidate ab = fin("/some/a b"), f1 = fin("/some/f 1");
  // The replacement is escaped, because it goes back into the command line, while the display
  // stays readable.
  EXPECT_EQ(escapePathCandidate("/some/a\\ ", ab), cand("/some/a\\ b", "/some/a b", true));
  EXPECT_EQ(escapePathCandidate("/some/f", f1), cand("/some/f\\ 1", "/some/f 1", true));
  EXPECT_EQ(escapePathCandidate("/some/a b", ab), std::nullopt);
  EXPECT_EQ(escapedCandidate("t", fin("t\\x\ty")), cand("t\\\\x\\\ty", "t\\x\ty", true));

  // With equal texts, an unfinished candidate sorts before a finished one.
  EXPECT_TRUE(compareCandidate(cand("d/", "d/", false), cand("d/", "d/", true)) < 0);
  EXPECT_TRUE(compareCandidate(fin("ct"), fin("ctx")) < 0);
  // The display takes no part in the comparison: the same replacement with different help compares
  // equal.
  EXPECT_TRUE(compareCandidate(cand("cs", "a", true), cand("cs", "b", true)) == 0);
}

TEST(ShellCompletion, IdAndTimeCandidates) {
  // Only the first of several labels is shown. The storages are given out of order but come back
  // sorted by id.
  LabelMap storages{{"0123456789abcdef", {"new", "old"}}, {"zz9", {}}, {"ab1", {}}};
  // The display keeps up to six characters and adds the dots even when nothing was cut, as with
  // "ab1...". Environment ids are shown whole.
  EXPECT_EQ(storageIdCandidates(storages),
            (std::vector<WordCandidate>{{"0123456789abcdef", "012345...", "new"},
                                        {"ab1", "ab1...", std::nullopt},
                                        {"zz9", "zz9...", std::nullopt}}));
  EXPECT_EQ(environmentIdCandidates({{"e1", {"home"}}}),
            (std::vector<WordCandidate>{{"e1", "e1", "home"}}));
  // Twenty bytes become forty lower-case hex digits, with the length of the file as the
  // description.
  EXPECT_EQ(fileIdCandidates({FileId{1024, Bytes(20, '\x0a')}}),
            (std::vector<WordCandidate>{{"0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a",
                                         "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a",
                                         "length 1024"}}));
  EXPECT_EQ(timeCandidates({0}), (std::vector<WordCandidate>{
                                     {"1970-01-01T00:00:00", "1970-01-01T00:00:00", std::nullopt}}));
  // With no candidates the width is 0, so an empty list needs no special treatment.
  EXPECT_EQ(maxHintColumn({}), 0);
  EXPECT_EQ(shortenText("", 6), "...");
  EXPECT_EQ(shortenText("abcdefgh", 6), "abcdef...");
}

// A shell over a temporary directory: "some" holds the files "a b", "f 1",
// "f 2" and the directory "dir".
struct CompletionFixture : ShellFixture {
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<ShellActions>());
  PathListings listings;
  CompletionFixture() {
    put("some/a b", "1");
    put("some/f 1", "2");
    put("some/f 2", "3");
    mkdir("some/dir");
  }
  // Takes the text left of the cursor and returns the part to keep, followed by the candidates for
  // the word after it.
  std::pair<Text, std::vector<CompletionCandidate>> complete(const Text &left) {
    return completeShellLine(grammar, listings, status, ctx, left);
  }
  std::vector<Text> replacements(const Text &left) {
    std::vector<Text> out;
    for (const auto &c : complete(left).second)
      out.push_back(c.replacement);
    return out;
  }
};

TEST(ShellCompletion, PathWords) {
  CompletionFixture f;
  const Text some = f.path("some");
  struct Row {
    Text left;
    Text kept;
    std::vector<CompletionCandidate> want;
  } rows[] = {
      {"ls " + some + "/a\\ ", "ls ", {cand(some + "/a\\ b", some + "/a b", true)}},
      {"ls " + some + "/a\\", "ls ", {cand(some + "/a\\ b", some + "/a b", true)}},
      {"ls " + some + "/a", "ls ", {cand(some + "/a\\ b", some + "/a b", true)}},
      {"ls " + some + "/f",
       "ls ",
       {cand(some + "/f\\ 1", some + "/f 1", true), cand(some + "/f\\ 2", some + "/f 2", true)}},
      {"ls " + some + "/d", "ls ", {cand(some + "/dir/", some + "/dir/", false)}},
      // Directories only after cd; "." and ".." are entries like any other.
      {"cd " + some + "/",
       "cd ",
       {cand(some + "/../", some + "/../", false), cand(some + "/./", some + "/./", false),
        cand(some + "/dir/", some + "/dir/", false)}},
      // Relative to the local directory, no "./" added.
      {"ls so", "ls ", {cand("some/", "some/", false)}},
      // The listing drops a typed "./", so its bare names no longer begin
      // with the word: nothing is offered.
      {"ls ./so", "ls ", {}},
      {"ls nosuch/x", "ls ", {}},
      // Spaces only separate words; this line fits no command.
      {"ls  " + some + "/a", "ls  ", {cand(some + "/a\\ b", some + "/a b", true)}},
      {"frobnicate ", "", {}},
  };
  for (const Row &r : rows) {
    auto [kept, got] = f.complete(r.left);
    EXPECT_EQ(got, r.want) << r.left;
    // The kept text is compared only when something is offered; for rows without candidates its
    // expected value is not checked.
    if (!r.want.empty()) {
      EXPECT_EQ(kept, r.kept) << r.left;
    }
  }
}

TEST(ShellCompletion, TabLeftOfTheWordCutsAtItsCharacterOffset) {
  CompletionFixture f;
  f.put("x\tb", "4");
  // The first root holds an escaped tab: the second word's hint column is
  // past a tab stop, its character offset is where the word begins.
  const Text left = "scan x\\\tb so";
  auto [kept, got] = f.complete(left);
  EXPECT_EQ(kept, "scan x\\\tb ");
  EXPECT_EQ(got, std::vector{cand("some/", "some/", false)});
  // The reversed boundary gives back the kept text reversed.
  CompletionResult r = shellCompletion(f.grammar, f.listings)(f.status, f.ctx, reverseText(left));
  EXPECT_EQ(r.keptReversed, reverseText("scan x\\\tb "));
  // Only the line and the kept text are reversed; the candidates read forwards.
  EXPECT_EQ(r.candidates, got);
}

TEST(ShellCompletion, FirstWordsAndContexts) {
  CompletionFixture f;
  // Outside a storage the offered words come sorted, and "ct", "restore" and "symlink" are not
  // among them.
  const std::vector<Text> local = {"backup", "cd",   "commit", "cs",   "debug", "info",
                                   "label",  "ls",   "quit",   "scan", "set",   "show"};
  EXPECT_EQ(f.replacements(""), local);
  // A word offered by several commands comes once, with its help.
  auto [kept, got] = f.complete("c");
  EXPECT_EQ(kept, "");
  // The candidates for "c" begin with "cd", "commit" and "cs", so index 2 is "cs".
  EXPECT_EQ(got[2], cand("cs", "cs\tchange current storage (no arg for local, '-' for previous)",
                         true));

  f.seeStorage("ab12cd34ef56");
  f.seeStorage("ab34000000");
  // The label is written straight into the known storages, after seeStorage has made the id known;
  // it then shows up as the description.
  seenStorages(f.ctx.state()._st_knowledge.edit())["ab34000000"] = {"photos"};
  f.seeStorage("zz");
  // The display shortens the id to six characters, but the replacement is the full id.
  EXPECT_EQ(f.complete("cs ab").second,
            (std::vector{cand("ab12cd34ef56", "ab12cd...", true),
                         cand("ab34000000", "ab3400...\tphotos", true)}));
  EXPECT_EQ(f.complete("cs z").second, std::vector{cand("zz", "zz...", true)});
  // Ids are compared as typed: no escapes there.
  EXPECT_EQ(f.complete("cs a\\b").second, std::vector<CompletionCandidate>{});
  EXPECT_EQ(f.replacements("info --storage "),
            (std::vector<Text>{"ab12cd34ef56", "ab34000000", "zz"}));

  // Inside a storage the storage-only words appear; a storage without a
  // tree has "latest" as its only time.
  set_is_context(f.status, InStorage{"ab12cd34ef56"});
  std::vector<Text> inStorage = f.replacements("");
  for (const char *w : {"ct", "restore", "symlink"})
    EXPECT_NE(std::find(inStorage.begin(), inStorage.end(), w), inStorage.end()) << w;
  EXPECT_EQ(f.replacements("ct "), (std::vector<Text>{"*", "latest"}));
  EXPECT_EQ(f.replacements("ct 2"), std::vector<Text>{});
  EXPECT_EQ(f.replacements("show s"),
            (std::vector<Text>{"sessions", "settings", "stats", "storages"}));
}

TEST(ShellCompletion, FileIdsFromTheRegistry) {
  CompletionFixture f;
  // An empty registry offers nothing, so this must run before the ids are inserted.
  EXPECT_EQ(f.replacements("info --fid "), std::vector<Text>{});
  FidStore &fids = f.ctx.state()._st_opEnv.edit()._openv_fids;
  // The ids are inserted in the opposite order to the one expected below, which shows that the
  // result is sorted by id and not by insertion.
  insertFileId(fids, FileId{7, Bytes(20, '\xab')});
  insertFileId(fids, FileId{9, Bytes(20, '\x0c')});
  const Text c0 = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";
  Text abab;
  // Twenty times "ab" gives the forty digits of a twenty-byte id.
  for (int i = 0; i < 20; ++i)
    abab += "ab";
  EXPECT_EQ(f.complete("info --fid ").second,
            (std::vector{cand(c0, c0 + "\tlength 9", true), cand(abab, abab + "\tlength 7", true)}));
  EXPECT_EQ(f.replacements("info --fid ab"), std::vector<Text>{abab});
  // Upper-case digits never match.
  EXPECT_EQ(f.replacements("info --fid AB"), std::vector<Text>{});
}

TEST(ShellCompletion, EachListingReadOncePerRequest) {
  CompletionFixture f;
  // The counter is shared, so the copy held by the listing function and the one read by the test
  // stay the same number.
  auto calls = std::make_shared<int>(0);
  // Counts the call and passes it on to the real listing, so completion still gets true results.
  f.listings.context = [calls](const InteractionStatus &s, ActionContext &c, std::string_view w) {
    ++*calls;
    return listContextDirectory(s, c, w);
  };
  // One completion request may read the directory once only, however many commands of the grammar
  // could take the word.
  f.complete("ls so");
  EXPECT_EQ(*calls, 1);
  // Completing "quit" needs no directory, so the count stays at 1.
  f.complete("quit");
  EXPECT_EQ(*calls, 1);
}

} // namespace
} // namespace gvm
