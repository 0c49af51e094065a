// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Completion hints: what kind of word may stand where the word under the
// cursor begins, and where that is.

#include "GVM/Text.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gvm {

// The kinds, in the order that sorts them.
enum class CompleteKind : uint8_t {
  CompletePath = 0,      // a path of the current context (storage or local)
  CompleteLocalPath = 1, // a path on the local file system
  CompleteDir = 2,       // a directory of the current context
  CompleteLocalDir = 3,  // a directory on the local file system
  CompleteSid = 4,       // a storage id
  CompleteFid = 5,       // a file id
  CompleteEnvid = 6,     // an environment id
  CompleteFixed = 7,     // one of the listed fixed words
  CompleteTimeStamp = 8, // a timestamp
};
using enum CompleteKind;

// A fixed word with its optional help text. Ordered by the word (code
// points), then the help (absent before present).
struct FixedWord {
  Text word;
  std::optional<Text> help;
  auto operator<=>(const FixedWord &) const = default;
  bool operator==(const FixedWord &) const = default;
};

// A kind; only CompleteFixed carries words. Ordered by kind, then two
// CompleteFixed lists element by element (a prefix first).
struct Complete {
  CompleteKind kind = CompletePath;
  std::vector<FixedWord> fixed; // empty unless kind is CompleteFixed

  Complete() = default;
  Complete(CompleteKind k) : kind(k) {} // NOLINT: the payload-free kinds read as values
  auto operator<=>(const Complete &) const = default;
  bool operator==(const Complete &) const = default;
};

inline Complete completeFixed(std::vector<FixedWord> words) {
  Complete c(CompleteFixed);
  c.fixed = std::move(words);
  return c;
}

// "CompletePath", ..., "CompleteFixed [(\"cs\",Just \"help\")]"; a
// CompleteFixed is parenthesised at precedence 11 or more.
void showsComplete(std::string &out, int prec, const Complete &c);
std::string showComplete(const Complete &c);

// A hint: the 0-based column where the word under completion starts (by the
// parser's position, so a tab counts to its tab stop), the code-point offset
// of that word in the text (where a caller cuts the text), and the kind.
struct CompletionHint {
  int64_t column = 0;
  int64_t offset = 0;
  Complete kind;
  bool operator==(const CompletionHint &) const = default;
};
using CompletionHints = std::vector<CompletionHint>;

// "(column,offset,kind)".
void showsCompletionHint(std::string &out, const CompletionHint &h);
std::string showCompletionHint(const CompletionHint &h);

} // namespace gvm
