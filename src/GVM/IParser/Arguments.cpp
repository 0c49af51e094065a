// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Arguments.hpp"

#include <string_view>

namespace gvm {

namespace {

template <class V> struct VocabularyWord {
  Text word;
  std::optional<Text> help;
  V value;
};

template <class V> IParser<V> vocabularyArgument(const std::vector<VocabularyWord<V>> &table) {
  std::vector<IParser<V>> inTableOrder;
  for (const auto &w : table)
    inTableOrder.push_back(iparserReplace(w.value, keyword(w.word, w.help)));
  // The order the value side tries: each word moved before the first
  // earlier word that is a proper prefix of it, so that a longer word is
  // never read as its prefix followed by a stray rest.
  std::vector<size_t> order;
  for (size_t i = 0; i < table.size(); ++i) {
    auto at = order.end();
    for (auto it = order.begin(); it != order.end(); ++it) {
      const Text &earlier = table[*it].word;
      if (earlier.size() < table[i].word.size() && table[i].word.starts_with(earlier)) {
        at = it;
        break;
      }
    }
    order.insert(at, i);
  }
  std::vector<IParser<V>> inTryOrder;
  for (size_t i : order)
    inTryOrder.push_back(inTableOrder[i]);
  return IParser<V>{choiceChainLeft(inTableOrder).completionParser,
                    choiceChainLeft(inTryOrder).valueParser};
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
  if (auto t = parseTimeStamp(word))
    return *t;
  if (word == "latest")
    return kLatestTime;
  return std::unexpected<Text>("Invalid timestamp " + word);
}
} // namespace

IParser<TimeStamp> timestampFromWord(const Text &word) {
  auto t = timeOfWord(word);
  if (!t)
    return iparserFail<TimeStamp>(t.error());
  return iparserPure(*t);
}

IParser<TimeStamp> timestampArgument() {
  return iparserConvert(idArgument(CompleteTimeStamp), timeOfWord);
}

} // namespace gvm
