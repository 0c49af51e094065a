// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Completion.hpp"

#include "GVM/IParser/Words.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/StoryTree/Times.hpp"
#include "GVM/Utils/Hex.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>

namespace gvm {

// Completion works in two stages: id, time and fixed-word kinds first build WordCandidates, which
// prefixCandidates filters by the typed word, while path kinds filter ready listing entries
// through escapedCandidate. completeShellLine drives both: it takes the parser's hints, keeps
// those that reach furthest right, cuts the line where their word begins, gathers candidates kind
// by kind, then sorts and removes repeats. shellCompletion wraps it and turns the text round on
// the way in and out. Nothing is kept between requests; a listing is shared only within one
// request.
Text shortenText(std::string_view text, int64_t n) { return takeChars(text, n) + "..."; }

WordCandidate dupCandidateWord(const Text &word, const std::optional<Text> &help) {
  return WordCandidate{word, word, help};
}

Text candidateDisplay(const WordCandidate &c) {
  return c.help ? c.display + "\t" + *c.help : c.display;
}

std::vector<CompletionCandidate> prefixCandidates(std::string_view typed,
                                                  const std::vector<WordCandidate> &cs) {
  std::vector<CompletionCandidate> out;
  for (const WordCandidate &c : cs)
    if (std::string_view(c.replacement).starts_with(typed))
      out.push_back(CompletionCandidate{c.replacement, candidateDisplay(c), true});
  return out;
}

std::optional<CompletionCandidate> escapedCandidate(std::string_view typed,
                                                    const CompletionCandidate &c) {
  // The line holds the escaped form, so the comparison is made on that form, byte by byte. A word
  // typed with another escaping of the same name does not match.
  Text esc = escapeWord(c.replacement);
  if (!std::string_view(esc).starts_with(typed))
    return std::nullopt;
  return CompletionCandidate{std::move(esc), c.display, c.isFinished};
}

std::strong_ordering compareCandidate(const CompletionCandidate &a, const CompletionCandidate &b) {
  // UTF-8 byte order is code-point order.
  if (auto c = a.replacement <=> b.replacement; c != 0)
    return c;
  // false orders before true, so of two candidates with one replacement the unfinished one comes
  // first; the removal of repeats in completeShellLine relies on this.
  return a.isFinished <=> b.isFinished;
}

std::vector<WordCandidate> storageIdCandidates(const LabelMap &storages,
                                               std::vector<WordCandidate> tail) {
  std::vector<WordCandidate> out;
  // Only the display is shortened: an id "abcdefgh" shows as "abcdef..." but is still matched and
  // inserted whole. Two ids with the same first six characters therefore look alike in the list
  // and differ only by their help.
  for (const auto &[id, labels] : storages)
    out.push_back(WordCandidate{id, shortenText(id, 6),
                                labels.empty() ? std::nullopt : std::optional(labels.front())});
  out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return out;
}

std::vector<WordCandidate> environmentIdCandidates(const LabelMap &environments,
                                                   std::vector<WordCandidate> tail) {
  std::vector<WordCandidate> out;
  for (const auto &[id, labels] : environments)
    out.push_back(
        WordCandidate{id, id, labels.empty() ? std::nullopt : std::optional(labels.front())});
  out.insert(out.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  return out;
}

std::vector<WordCandidate> fileIdCandidates(const std::vector<FileId> &fids) {
  std::vector<WordCandidate> out;
  for (const FileId &f : fids) {
    Text h = hexOfBytes(f.digest);
    out.push_back(WordCandidate{h, h, "length " + std::to_string(f.size)});
  }
  return out;
}

std::vector<WordCandidate> timeCandidates(const std::vector<TimeStamp> &times) {
  std::vector<WordCandidate> out;
  for (TimeStamp t : times) {
    Text s = showTimeStamp(t);
    out.push_back(WordCandidate{s, s, std::nullopt});
  }
  return out;
}

int64_t maxHintColumn(const CompletionHints &hints) {
  int64_t m = 0;
  for (const CompletionHint &h : hints)
    m = std::max(m, h.column);
  return m;
}

Text reverseText(std::string_view text) {
  // Reversal goes by code points, since reversing the UTF-8 bytes would break every character
  // longer than one byte. Applying it twice gives the text back.
  std::u32string cps = toCodePoints(text);
  std::reverse(cps.begin(), cps.end());
  return fromCodePoints(cps);
}

namespace {

// One request's listings: each read at most once, on first use.
class ListingCache {
public:
  ListingCache(const ListingFunction &list, const InteractionStatus &s, ActionContext &ctx,
               Text word)
      : list_(list), status_(s), ctx_(ctx), word_(std::move(word)) {}
  const Listing &get() {
    // The optional tells "not read yet" from "read and empty", so an empty directory is not listed
    // a second time. The returned reference is good as long as the cache lives.
    if (!entries_)
      entries_ = list_(status_, ctx_, word_);
    return *entries_;
  }

private:
  // The function, status and context are borrowed, so a cache must not outlive the call that made
  // it; the word is its own copy.
  const ListingFunction &list_;
  const InteractionStatus &status_;
  ActionContext &ctx_;
  Text word_;
  std::optional<Listing> entries_;
};

// `terminal`: the candidate list goes to a terminal, which is shown the
// names escaped (escapeForTerminal); the replacements stay the names.
void addPathCandidates(std::vector<CompletionCandidate> &out, const Listing &entries,
                       std::string_view word, bool dirsOnly, bool terminal) {
  for (const ListingEntry &e : entries)
    if (!dirsOnly || e.isDirectory)
      if (auto c = escapedCandidate(word, e.completion)) {
        if (terminal)
          c->display = escapeForTerminal(c->display);
        out.push_back(std::move(*c));
      }
}

// Ids and their labels, read from disks, as a terminal is shown them.
std::vector<WordCandidate> shownOn(bool terminal, std::vector<WordCandidate> cs) {
  // Display and help are escaped separately, before candidateDisplay joins them, so the tab
  // between them does not go through escapeForTerminal. The replacement is left alone because
  // prefixCandidates matches on it and the editor inserts it.
  if (terminal)
    for (WordCandidate &c : cs) {
      c.display = escapeForTerminal(c.display);
      if (c.help)
        c.help = escapeForTerminal(*c.help);
    }
  return cs;
}

void append(std::vector<CompletionCandidate> &out, std::vector<CompletionCandidate> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::vector<TimeStamp> currentStorageTimes(const InteractionStatus &s, const ActionContext &ctx) {
  std::optional<Text> sid = currentStorage(s);
  if (!sid)
    return {};
  const auto &contents = kd_contents(*ctx.state()._st_knowledge);
  // Uses find, as the current storage may have no contents in the knowledge; that case gives no
  // times, like having no current storage.
  auto it = contents.find(*sid);
  return it == contents.end() ? std::vector<TimeStamp>{} : storyTimeList(it->second);
}

} // namespace

std::pair<Text, std::vector<CompletionCandidate>>
completeShellLine(const IParser<ShellAction> &grammar, const PathListings &listings,
                  const InteractionStatus &status, ActionContext &ctx, const Text &left) {
  CompletionHints hints = shellLineHints(grammar, status, ctx, toOsBytes(left));
  // The furthest hints belong to the word under the cursor; hints with smaller columns concern
  // earlier places in the line and are ignored. Without hints the column is 0, no kind is
  // collected and the candidate list ends up empty.
  const int64_t column = maxHintColumn(hints);
  // The word starts at the hint's character offset: its column counts a
  // tab to the next tab stop and would cut the line in the wrong place.
  int64_t offset = 0;
  std::vector<Complete> kinds;
  for (const CompletionHint &h : hints)
    if (h.column == column) {
      offset = h.offset;
      kinds.push_back(h.kind);
    }
  // Sorting brings equal kinds together, which unique needs. Two grammar alternatives that both
  // accept the same kind then contribute its candidates once.
  std::stable_sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());

  std::u32string line = toCodePoints(left);
  // The offset counts characters, hence the conversion to code points, and it is clamped to the
  // line. For "cd fo" with offset 3 the kept text is "cd " and the word "fo"; an offset at or past
  // the end leaves an empty word, which every candidate matches.
  const size_t cut = std::min(line.size(), static_cast<size_t>(std::max<int64_t>(offset, 0)));
  Text kept = cut >= 1 ? fromCodePoints(std::u32string_view(line).substr(0, cut)) : Text();
  Text word = cut >= 1 ? fromCodePoints(std::u32string_view(line).substr(cut)) : left;

  // Listings are asked with the unescaped word, while the filters below compare against the word
  // as typed.
  Text plain = unescapeWord(word);
  ListingCache contextListing(listings.context, status, ctx, plain);
  // Building the caches reads nothing. A request for both paths and directories of one place
  // shares a single listing.
  ListingCache localListing(listings.local, status, ctx, plain);
  const bool terminal = ctx.outputIsTerminal();
  std::vector<CompletionCandidate> out;
  for (const Complete &k : kinds) {
    switch (k.kind) {
    case CompletePath:
      addPathCandidates(out, contextListing.get(), word, false, terminal);
      break;
    case CompleteLocalPath:
      addPathCandidates(out, localListing.get(), word, false, terminal);
      break;
    case CompleteDir:
      addPathCandidates(out, contextListing.get(), word, true, terminal);
      break;
    case CompleteLocalDir:
      addPathCandidates(out, localListing.get(), word, true, terminal);
      break;
    case CompleteSid:
      append(out, prefixCandidates(word, shownOn(terminal, storageIdCandidates(seenStorages(
                                                               *ctx.state()._st_knowledge)))));
      break;
    case CompleteFid:
      // The store narrows the ids by the typed digits first, then the prefix test runs on their
      // hex form. shownOn is not needed, as display and help are made only of hex digits, "length"
      // and a number.
      append(out, prefixCandidates(word, fileIdCandidates(findByPartialHash(
                                             word, ctx.state()._st_opEnv->_openv_fids))));
      break;
    case CompleteEnvid:
      append(out, prefixCandidates(word, shownOn(terminal, environmentIdCandidates(seenEnvironments(
                                                               *ctx.state()._st_knowledge)))));
      break;
    case CompleteFixed: {
      std::vector<WordCandidate> words;
      for (const FixedWord &w : k.fixed)
        words.push_back(dupCandidateWord(w.word, w.help));
      append(out, prefixCandidates(word, words));
      break;
    }
    case CompleteTimeStamp: {
      // "latest" is offered even when there is no current storage and so no time stamps to add.
      std::vector<WordCandidate> times{WordCandidate{"latest", "latest", std::nullopt}};
      for (WordCandidate &t : timeCandidates(currentStorageTimes(status, ctx)))
        times.push_back(std::move(t));
      append(out, prefixCandidates(word, times));
      break;
    }
    }
  }
  auto less = [](const CompletionCandidate &a, const CompletionCandidate &b) {
    return compareCandidate(a, b) < 0;
  };
  // A storage listing of one path kind comes sorted already: one pass then.
  if (!std::is_sorted(out.begin(), out.end(), less))
    std::stable_sort(out.begin(), out.end(), less);
  // unique keeps the first of each run of equal replacements, so the list must be sorted by now.
  // If "src" came both unfinished and finished, the unfinished one stays; between full ties, the
  // one added first stays with its display.
  out.erase(std::unique(out.begin(), out.end(), sameCandidateWord), out.end());
  return {std::move(kept), std::move(out)};
}

ShellCompletion shellCompletion(IParser<ShellAction> grammar, PathListings listings) {
  // The grammar and listings are moved into the closure, so the returned function depends on
  // neither argument afterwards.
  return [grammar = std::move(grammar), listings = std::move(listings)](
             const InteractionStatus &s, ActionContext &ctx, const Text &leftReversed) {
    // For "cd fo" the editor passes "of dc"; the kept "cd " goes back as " dc". Candidates are not
    // reversed.
    auto [kept, candidates] = completeShellLine(grammar, listings, s, ctx, reverseText(leftReversed));
    return CompletionResult{reverseText(kept), std::move(candidates)};
  };
}

} // namespace gvm
