// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gvm {
namespace {

// Pins the catalogue of tests: its size, keys, lookup index, printed listing and the choice of
// entries from command words. keysOf reduces a choice to its keys and writes a word without an
// entry in angle brackets, so it can be compared with a list of texts. The counts and positions
// are exact, so adding, removing or moving an entry means updating them here.
std::vector<Text> keysOf(const std::vector<TestChoice> &choices) {
  std::vector<Text> out;
  for (const TestChoice &c : choices)
    out.push_back(c.entry ? c.entry->key : "<" + c.word + ">");
  return out;
}

TEST(TestCatalogue, EntriesKeysAndClasses) {
  const auto &all = allTests();
  ASSERT_EQ(all.size(), 41u);
  std::set<Text> keys;
  int fast = 0;
  for (const TTest &t : all) {
    EXPECT_TRUE(keys.insert(t.key).second) << t.key;
    EXPECT_EQ(t.key.find(' '), Text::npos);
    fast += isFast(t) ? 1 : 0;
  }
  EXPECT_EQ(fast, 27);
  // Both words have a meaning of their own in a command, so a key spelled like one would be
  // ambiguous.
  EXPECT_FALSE(keys.contains("all") || keys.contains("list"));
  // Two names per entry give 2 * 41 = 82. Entry 41 has its number at 2 * 40 + 1 = 81.
  EXPECT_EQ(testIndex().size(), 82u);
  EXPECT_EQ(testIndex()[1].first, "1");
  EXPECT_EQ(testIndex()[81].first, "41");
  EXPECT_EQ(testIndex()[81].second->key, "cache-s");
}

TEST(TestCatalogue, Listing) {
  const Text listing = testListing();
  EXPECT_EQ(listing.size(), 1788u);
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], " 1 - fi - 10000 fid insertions");
  EXPECT_EQ(lines[8], " 9 - arf1e3 - Adding and removing 1,000 files");
  EXPECT_EQ(lines[13], "14 - ms100x1000 - Adding 100 files 1,000 times");
  EXPECT_EQ(lines[21], "22 - kd-1e4 - Generating known data for 10,000 files ");
  EXPECT_EQ(lines[24], "25 - kd-1e6 - Generating known data for 1,000,000 files ");
  EXPECT_EQ(lines[30], "31 - stov-100 - Change in StoryTree");
  EXPECT_EQ(lines[40], "41 - cache-s - Cache (StoreCache)");
  // Only entries 22 to 25 may end in a space, which is part of their descriptions.
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].ends_with(' '), i >= 21 && i <= 24) << lines[i];
}

TEST(TestCatalogue, WordsChooseEntries) {
  struct Case {
    std::vector<Text> words;
    std::vector<Text> chosen; // <word>: names no entry
  };
  const std::vector<Text> fastKeys = {
      "fi",       "fc",       "jd",      "af100",    "a1f",      "af2s100", "arf1e3",
      "ms10x10",  "ms10x100", "res",     "mres-100-10", "rescan", "re1",    "kd-1e4",
      "c-cwd",    "c-fn",     "c-st-100", "st",      "stov-100", "stov-1e4", "st-100",
      "st-1e4",   "st-m",     "k-ser-b", "k-ser-s",  "cache-b",  "cache-s"};
  // Numbers count from 1 and must match exactly, so 0, 01 and 42 name nothing. No words at all
  // choose the fast entries, and all is taken as a plain word once another word follows it.
  const Case cases[] = {
      {{}, fastKeys},
      {{"5"}, {"af5e4"}},
      {{"af5e4"}, {"af5e4"}},
      {{"jd", "3"}, {"jd", "jd"}},
      {{"fi", "nope"}, {"fi", "<nope>"}},
      {{"42"}, {"<42>"}},
      {{"0"}, {"<0>"}},
      {{"01"}, {"<01>"}},
      {{"FI"}, {"<FI>"}},
      {{"all", "fi"}, {"<all>", "fi"}},
      {{"list", "1"}, {"<list>", "fi"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(keysOf(chooseTests(c.words)), c.chosen) << ::testing::PrintToString(c.words);
  const auto all = chooseTests({"all"});
  ASSERT_EQ(all.size(), 41u);
  EXPECT_EQ(all[4].entry->key, "af5e4");
  // Compared by address: a choice points into the catalogue and holds no copy.
  EXPECT_EQ(all[40].entry, &allTests()[40]);
}

TEST(TestCatalogue, ListPrintsAndRunsNothing) {
  std::string err, out;
  EXPECT_TRUE(runTestCommand({"list"}, [&](std::string_view s) { err += s; },
                             [&](std::string_view s) { out += s; }));
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, testListing());
}

} // namespace
} // namespace gvm
