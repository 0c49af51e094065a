// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Arguments.hpp"

#include <string_view>

namespace gvm {

namespace {

// Builds the parsers for arguments drawn from a fixed vocabulary and for times. Each vocabulary is
// a table of words and values, turned into one alternative per word and joined in table order,
// with a guard on words that begin a longer one. Times go through a single word converter, shared
// by the parser that reads an argument and the one made from a word already at hand.
template <class V> struct VocabularyWord {
  Text word;
  std::optional<Text> help;
  V value;
};

template <class V> IParser<V> vocabularyArgument(const std::vector<VocabularyWord<V>> &table) {
  std::vector<IParser<V>> alternatives;
  for (const auto &w : table) {
    IParser<V> alt = iparserReplace(w.value, keyword(w.word, w.help));
    // The longer words of the table that begin with this one: where one of
    // them stands, this word gives way, and the longer word, tried later,
    // reads the whole argument.
    std::vector<std::u32string> longer;
    // In the priority table only "1" has a longer word, "10": on the input "10" the alternative
    // for "1" fails and the later one reads both digits.
    for (const auto &other : table)
      if (other.word.size() > w.word.size() && other.word.starts_with(w.word))
        longer.push_back(toCodePoints(other.word));
    if (!longer.empty())
      alt.valueParser = Parser<V>([vp = alt.valueParser, longer](const ParseRun &r,
                                                                 const ParseState &s) {
        // The offset indexes code points, which is why the longer words were converted to code
        // points as well.
        std::u32string_view rest = r.text.substr(s.offset);
        for (const auto &l : longer)
          if (rest.starts_with(l))
            return errorOutcome<V>(false, unknownError(s.pos));
        return vp.run(r, s);
      });
    alternatives.push_back(std::move(alt));
  }
  return choiceChainLeft(std::move(alternatives));
}

} // namespace

IParser<Priority> priorityArgument() {
  std::vector<VocabularyWord<Priority>> table{
      {"none", "don't request backups", Priority::skip()},
      {"auto", "standard", Priority::defaultPriority()},
      {"top", "highest priority", Priority::asManyAsPossible()},
  };
  for (int64_t n = 1; n <= 10; ++n)
    table.push_back({std::to_string(n), std::nullopt, Priority::numbered(n)});
  return vocabularyArgument(table);
}

IParser<bool> booleanArgument() {
  return vocabularyArgument<bool>({{"true", std::nullopt, true}, {"false", std::nullopt, false}});
}

IParser<VerbosityLevel> verbosityArgument() {
  return vocabularyArgument<VerbosityLevel>({{"0", std::nullopt, VerbosityLevel::Quiet},
                                             {"1", std::nullopt, VerbosityLevel::Timid},
                                             {"2", std::nullopt, VerbosityLevel::Chatty},
                                             {"3", std::nullopt, VerbosityLevel::SayAll}});
}

namespace {
std::expected<TimeStamp, Text> timeOfWord(const Text &word) {
  // A timestamp is tried first; "latest" is compared only when that fails.
  if (auto t = parseTimeStamp(word))
    return *t;
  if (word == "latest")
    return kLatestTime;
  return std::unexpected<Text>("Invalid timestamp " + word);
}
} // namespace

IParser<TimeStamp> timestampFromWord(const Text &word) {
  // The word is converted while the parser is being built, so a bad word yields a parser that
  // fails with the message, not an error at this call.
  auto t = timeOfWord(word);
  if (!t)
    return iparserFail<TimeStamp>(t.error());
  return iparserPure(*t);
}

IParser<TimeStamp> timestampArgument() {
  return iparserConvert(idArgument(CompleteTimeStamp), timeOfWord);
}

} // namespace gvm
