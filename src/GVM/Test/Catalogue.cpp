// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/Catalogue.hpp"

#include "GVM/Test/Checks.hpp"
#include "GVM/Test/FileIdTests.hpp"
#include "GVM/Test/StoryTreeTests.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

namespace {

Test fixed(Text description, std::function<TestResult()> body) {
  return {std::move(description), [body = std::move(body)](const TestSink &) { return body(); }};
}

// An entry whose body this build does not have yet: it fails, so a run
// that includes it never reports success.
Test notBuilt(Text description) {
  return {std::move(description),
          [](const TestSink &) -> TestResult { return fail("not built in this version"); }};
}

Text grouped(int64_t n) { return showNumberGrouped(n); }

std::vector<TTest> buildCatalogue() {
  const auto addFiles = [](int64_t n) { return notBuilt("Adding " + grouped(n) + " files"); };
  const auto addFilesTwoStep = [](int64_t n) {
    return notBuilt("Adding " + grouped(n) + " files - 2 step");
  };
  const auto addRemove = [](int64_t n) {
    return notBuilt("Adding and removing " + grouped(n) + " files");
  };
  const auto manyScans = [](int64_t n, int64_t k) {
    return notBuilt("Adding " + grouped(n) + " files " + grouped(k) + " times");
  };
  const auto multiRestore = [](int64_t n, int64_t k) {
    return notBuilt("Restoring " + grouped(n) + " files " + grouped(k) + " times");
  };
  const auto storageCompletion = [](int64_t n) {
    return notBuilt("Command completion on storage with " + grouped(n) + " files");
  };
  const auto knowledgeSerialization = [](std::string_view kind) {
    return notBuilt("Knowledge serialization (" + std::string(kind) + ")");
  };
  const auto cache = [](std::string_view kind) {
    return notBuilt("Cache (" + std::string(kind) + ")");
  };
  return {
      Fast("fi", notBuilt("10000 fid insertions")),
      Fast("fc", fixed("10000 fid show", testFidShow)),
      Fast("jd", fixed("Join dir", [] { return testJoinDir(); })),
      Fast("af100", addFiles(100)),
      Slow("af5e4", addFiles(50000)),
      Fast("a1f", notBuilt("Adding 1 file")),
      Fast("af2s100", addFilesTwoStep(100)),
      Slow("af2s5e4", addFilesTwoStep(50000)),
      Fast("arf1e3", addRemove(1000)),
      Slow("arf1e4", addRemove(10000)),
      Slow("arf1e5", addRemove(100000)),
      Fast("ms10x10", manyScans(10, 10)),
      Fast("ms10x100", manyScans(10, 100)),
      Slow("ms100x1000", manyScans(100, 1000)),
      Slow("ms100x10000", manyScans(100, 10000)),
      Fast("res", notBuilt("Adding and restoring files")),
      Fast("mres-100-10", multiRestore(100, 10)),
      Slow("mres-1e4-10", multiRestore(10000, 10)),
      Slow("mres-1e5-100", multiRestore(100000, 100)),
      Fast("rescan", notBuilt("Reindexing files with rescan")),
      Fast("re1", notBuilt("Setting and changing requirements")),
      Fast("kd-1e4", benchKnownData(10000)),
      Slow("kd-1e5", benchKnownData(100000)),
      Slow("kd-3e5", benchKnownData(300000)),
      Slow("kd-1e6", benchKnownData(1000000)),
      Fast("c-cwd", notBuilt("Command completion on local dir")),
      Fast("c-fn", notBuilt("Filename completion")),
      Fast("c-st-100", storageCompletion(100)),
      Slow("c-st-1e4", storageCompletion(10000)),
      Fast("st", fixed("Change in StoryTree", testStoryTreeChange)),
      Fast("stov-100", benchStoryTreeOverlay(100)),
      Fast("stov-1e4", benchStoryTreeOverlay(10000)),
      Fast("st-100", benchStoryTree(100)),
      Fast("st-1e4", benchStoryTree(10000)),
      Slow("st-1e5", benchStoryTree(100000)),
      Slow("st-1e6", benchStoryTree(1000000)),
      Fast("st-m", fixed("Merging StoryTree", testMergedStoryTree)),
      Fast("k-ser-b", knowledgeSerialization("BinaryCache")),
      Fast("k-ser-s", knowledgeSerialization("StoreCache")),
      Fast("cache-b", cache("BinaryCache")),
      Fast("cache-s", cache("StoreCache")),
  };
}

} // namespace

const std::vector<TTest> &allTests() {
  static const std::vector<TTest> tests = buildCatalogue();
  return tests;
}

const std::vector<std::pair<Text, const TTest *>> &testIndex() {
  static const std::vector<std::pair<Text, const TTest *>> index = [] {
    std::vector<std::pair<Text, const TTest *>> out;
    int64_t number = 1;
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
  if (words.empty() || (words.size() == 1 && words[0] == "all")) {
    for (const TTest &t : allTests())
      if (!words.empty() || isFast(t))
        out.push_back({t.key, &t});
    return out;
  }
  for (const Text &w : words) {
    const TTest *found = nullptr;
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
    const std::string n = " " + std::to_string(number++);
    out += n.substr(n.size() - 2) + " - " + t.key + " - " + t.test.description + "\n";
  }
  return out;
}

bool runTestCommand(const std::vector<Text> &words, const TestSink &err, const TestSink &out) {
  if (words.size() == 1 && words[0] == "list") {
    out(testListing());
    return true;
  }
  const std::vector<TestChoice> choices = chooseTests(words);
  return runTests(choices, err, out);
}

} // namespace gvm
