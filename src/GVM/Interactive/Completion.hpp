// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tab completion of shell lines. The grammar's completion side tells where
// the word under the cursor begins and which kinds of word may stand
// there; each kind gives candidates (fixed words, ids, times, path
// entries), which are merged into one sorted list without duplicates.
//
// The completion is a plain function of the shell status and the action
// context: it knows nothing of the line editor, prints nothing and changes
// neither state. Its boundary is the line editor's: the text left of the
// cursor comes reversed (the character next to the cursor first) and the
// kept text goes back reversed the same way.

#include "GVM/FidStore.hpp"
#include "GVM/IParser/Complete.hpp"
#include "GVM/Interactive/Grammar.hpp"
#include "GVM/Interactive/Listing.hpp"
#include "GVM/Knowledge/LabelMap.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

// What the line editor gets for one candidate (GVM/Interactive/Listing.hpp):
// the text that replaces the word under completion, the text shown in the
// list, and whether the word is complete (the editor may end it with a
// space; directories are not).
using CompletionCandidate = Completion;

// A candidate before filtering: replacement, display, optional help.
struct WordCandidate {
  Text replacement;
  Text display;
  std::optional<Text> help;
  bool operator==(const WordCandidate &) const = default;
};

// The two listings that path completion reads, given the word with its
// escapes removed: the current context's and the local one.
using ListingFunction =
    std::function<Listing(const InteractionStatus &, ActionContext &, std::string_view word)>;
struct PathListings {
  ListingFunction context = listContextDirectory;
  ListingFunction local = listLocalEntries;
};

// The first n characters of the text and "..." (the whole text when it is
// no longer, so "" gives "...").
Text shortenText(std::string_view text, int64_t n);

// (word, word, help).
WordCandidate dupCandidateWord(const Text &word, const std::optional<Text> &help);
// The display word, and a tab and the help when there is one.
Text candidateDisplay(const WordCandidate &c);
// The candidates whose replacement begins with the typed word exactly as
// typed (no escapes resolved), finished, in their order.
std::vector<CompletionCandidate> prefixCandidates(std::string_view typed,
                                                  const std::vector<WordCandidate> &cs);
inline std::vector<CompletionCandidate> wordCompletions(std::string_view typed,
                                                        const std::vector<WordCandidate> &cs) {
  return prefixCandidates(typed, cs);
}
// The candidate with its replacement escaped when the typed word begins
// that escaped text; nothing otherwise.
std::optional<CompletionCandidate> escapedCandidate(std::string_view typed,
                                                    const CompletionCandidate &c);
inline std::optional<CompletionCandidate> escapePathCandidate(std::string_view typed,
                                                              const CompletionCandidate &c) {
  return escapedCandidate(typed, c);
}
// By replacement (code points, a prefix first), then unfinished before
// finished; the display plays no part.
std::strong_ordering compareCandidate(const CompletionCandidate &a, const CompletionCandidate &b);
inline bool sameCandidateWord(const CompletionCandidate &a, const CompletionCandidate &b) {
  return a.replacement == b.replacement;
}

// The id and time candidates: storages (display shortened to six
// characters and "...", help the newest label), environments (the whole id),
// file ids (40 hex digits, help "length <size>"), times (the time stamp).
std::vector<WordCandidate> storageIdCandidates(const LabelMap &storages,
                                               std::vector<WordCandidate> tail = {});
std::vector<WordCandidate> environmentIdCandidates(const LabelMap &environments,
                                                   std::vector<WordCandidate> tail = {});
std::vector<WordCandidate> fileIdCandidates(const std::vector<FileId> &fids);
std::vector<WordCandidate> timeCandidates(const std::vector<TimeStamp> &times);
// The largest column of the hints; 0 for none.
int64_t maxHintColumn(const CompletionHints &hints);

// What one request gives: the text before the word under completion
// (reversed, as the editor passed the left text) and the candidates.
struct CompletionResult {
  Text keptReversed;
  std::vector<CompletionCandidate> candidates;
  bool operator==(const CompletionResult &) const = default;
};

// The shell's completion function: the grammar is the one the shell
// parses with; `leftReversed` the text left of the cursor, reversed. The
// word under completion starts at the character offset of the hints at the
// largest column. REQUIRES: status and ctx as the shell holds them.
using ShellCompletion = std::function<CompletionResult(
    const InteractionStatus &, ActionContext &, const Text &leftReversed)>;
ShellCompletion shellCompletion(IParser<ShellAction> grammar, PathListings listings);

// The same request in reading order: the kept text and the candidates.
std::pair<Text, std::vector<CompletionCandidate>>
completeShellLine(const IParser<ShellAction> &grammar, const PathListings &listings,
                  const InteractionStatus &status, ActionContext &ctx, const Text &left);

// The code points of the text in reverse order.
Text reverseText(std::string_view text);

} // namespace gvm
