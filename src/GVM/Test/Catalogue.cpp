// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Catalogue.hpp"

#include "GVM/Test/AddFilesTests.hpp"
#include "GVM/Test/CacheTests.hpp"
#include "GVM/Test/Checks.hpp"
#include "GVM/Test/CompletionTests.hpp"
#include "GVM/Test/FileIdTests.hpp"
#include "GVM/Test/RestoreTests.hpp"
#include "GVM/Test/ScanTests.hpp"
#include "GVM/Test/StoryTreeTests.hpp"
#include "GVM/Test/TestStates.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

namespace {

// The table of tests is built once and everything else reads it: the index maps words to its
// entries, the choice turns the command's words into entries, and the listing prints it. Entries
// are passed on as pointers into that table, so it must not change after it is built. `fixed`
// adapts a body that takes no sink to the form the table holds.
Test fixed(Text description, std::function<TestResult()> body) {
  return {std::move(description), [body = std::move(body)](const TestSink &) { return body(); }};
}

// An entry's number is its position here, so inserting one in the middle renumbers those after it,
// while keys stay as they are. Keys must be unique and differ from the numbers, since a lookup
// stops at the first match.
std::vector<TTest> buildCatalogue() {
  using enum CacheSerialization;
  return {
      Fast("fi", fixed("10000 fid insertions",
                       [] { return testFidInsertionsFrom(fidTestState(), showTestState); })),
      Fast("fc", fixed("10000 fid show", testFidShow)),
      Fast("jd", fixed("Join dir", [] { return testJoinDir(); })),
      Fast("af100", benchAddFiles(100)),
      Slow("af5e4", benchAddFiles(50000)),
      Fast("a1f", fixed("Adding 1 file", testAddOneFile)),
      Fast("af2s100", benchAddFilesTwoStep(100)),
      Slow("af2s5e4", benchAddFilesTwoStep(50000)),
      Fast("arf1e3", benchAddRemove(1000)),
      Slow("arf1e4", benchAddRemove(10000)),
      Slow("arf1e5", benchAddRemove(100000)),
      Fast("ms10x10", benchManyScans(10, 10)),
      Fast("ms10x100", benchManyScans(10, 100)),
      Slow("ms100x1000", benchManyScans(100, 1000)),
      Slow("ms100x10000", benchManyScans(100, 10000)),
      Fast("res", fixed("Adding and restoring files", testAddRestore)),
      Fast("mres-100-10", benchMultiRestore(100, 10)),
      Slow("mres-1e4-10", benchMultiRestore(10000, 10)),
      Slow("mres-1e5-100", benchMultiRestore(100000, 100)),
      Fast("rescan", fixed("Reindexing files with rescan", testRescan)),
      Fast("re1", fixed("Setting and changing requirements", testRequirements)),
      Fast("kd-1e4", benchKnownData(10000)),
      Slow("kd-1e5", benchKnownData(100000)),
      Slow("kd-3e5", benchKnownData(300000)),
      Slow("kd-1e6", benchKnownData(1000000)),
      Fast("c-cwd", fixed("Command completion on local dir", testCommandCompletionLocal)),
      Fast("c-fn", fixed("Filename completion", testFilenameCompletion)),
      Fast("c-st-100", benchStorageCompletion(100)),
      Slow("c-st-1e4", benchStorageCompletion(10000)),
      Fast("st", fixed("Change in StoryTree", testStoryTreeChange)),
      Fast("stov-100", benchStoryTreeOverlay(100)),
      Fast("stov-1e4", benchStoryTreeOverlay(10000)),
      Fast("st-100", benchStoryTree(100)),
      Fast("st-1e4", benchStoryTree(10000)),
      Slow("st-1e5", benchStoryTree(100000)),
      Slow("st-1e6", benchStoryTree(1000000)),
      Fast("st-m", fixed("Merging StoryTree", testMergedStoryTree)),
      Fast("k-ser-b", benchKnowledgeSerialization(BinaryCache)),
      Fast("k-ser-s", benchKnowledgeSerialization(StoreCache)),
      Fast("cache-b", benchCache(BinaryCache)),
      Fast("cache-s", benchCache(StoreCache)),
  };
}

} // namespace

const std::vector<TTest> &allTests() {
  // The vector is const and lives until the program ends, so pointers to its elements stay valid
  // for the index and for the choices.
  static const std::vector<TTest> tests = buildCatalogue();
  return tests;
}

const std::vector<std::pair<Text, const TTest *>> &testIndex() {
  static const std::vector<std::pair<Text, const TTest *>> index = [] {
    std::vector<std::pair<Text, const TTest *>> out;
    int64_t number = 1;
    // The reference matters: a copy of the entry would leave the index with a dangling pointer.
    // The first entry yields "fi" and "1", the second "fc" and "2", each pair sharing one pointer.
    for (const TTest &t : allTests()) {
      out.emplace_back(t.key, &t);
      out.emplace_back(std::to_string(number++), &t);
    }
    return out;
  }();
  return index;
}

std::vector<TestChoice> chooseTests(const std::vector<Text> &words) {
  std::vector<TestChoice> out;
  // With no words the loop keeps the Fast entries; with "all" the first operand of its condition
  // is already true, so speed is not looked at. The choices carry the entry's key as their word.
  if (words.empty() || (words.size() == 1 && words[0] == "all")) {
    for (const TTest &t : allTests())
      if (!words.empty() || isFast(t))
        out.push_back({t.key, &t});
    return out;
  }
  for (const Text &w : words) {
    // Stays null for a word that matches nothing, and is passed on that way instead of being
    // dropped, so the runner can report it in its turn.
    const TTest *found = nullptr;
    // The comparison is of whole texts, so "1" finds the first entry but "01" finds none. A word
    // given twice is chosen twice.
    for (const auto &[word, entry] : testIndex())
      if (word == w) {
        found = entry;
        break;
      }
    out.push_back({w, found});
  }
  return out;
}

Text testListing() {
  Text out;
  int64_t number = 1;
  for (const TTest &t : allTests()) {
    // The leading space pads one-digit numbers: 7 becomes " 7" and is kept whole, 41 becomes " 41"
    // and is cut to "41". Two columns hold numbers up to 99.
    const std::string n = " " + std::to_string(number++);
    out += n.substr(n.size() - 2) + " - " + t.key + " - " + t.test.description + "\n";
  }
  return out;
}

bool runTestCommand(const std::vector<Text> &words, const TestSink &err, const TestSink &out) {
  // Handled before the choice, which has no entry for "list" and would treat it as an unknown
  // word.
  if (words.size() == 1 && words[0] == "list") {
    out(testListing());
    return true;
  }
  const std::vector<TestChoice> choices = chooseTests(words);
  return runTests(choices, err, out);
}

} // namespace gvm
