// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/ScanChecks.hpp"

#include "GVM/Knowledge/FileData.hpp"

#include <gtest/gtest.h>

#include <set>

namespace gvm {
namespace {

// Checks the conditions that scan tests put on their results: that expected paths were seen, that
// exactly one file was added, and that files have the highest priority. The path checks take a
// predicate, so plain sets can stand in for a scan. They report the first missing path in order
// and name it in the message.
TEST(ScanChecks, SeenPathsReportTheFirstMissingOne) {
  const std::set<Text> seen = {"dir/1", "dir/2", "other/1", "extra"};
  auto isSeen = [&](const Text &p) { return seen.contains(p); };
  EXPECT_TRUE(checkSeenPaths({}, isSeen));
  EXPECT_TRUE(checkSeenPaths({"dir/2", "dir/1"}, isSeen));
  EXPECT_EQ(checkSeenPaths({"dir/1", "dir/7", "dir/8"}, isSeen).error().text(),
            "dir/7 not found in facts");
  EXPECT_TRUE(checkExpectedSeenPaths(0, isSeen));
  EXPECT_TRUE(checkExpectedSeenPaths(1, isSeen));
  // Every dir/ path comes before the first other/ path, in numeric order.
  EXPECT_EQ(checkExpectedSeenPaths(2, isSeen).error().text(), "other/2 not found in facts");
  const std::set<Text> onlyDirs = {"dir/1", "dir/2", "dir/10"};
  // Expecting three files asks for dir/1 to dir/3; dir/10 does not fill the gap.
  EXPECT_EQ(
      checkExpectedSeenPaths(3, [&](const Text &p) { return onlyDirs.contains(p); }).error().text(),
      "dir/3 not found in facts");
  EXPECT_EQ(checkExpectedSeenPaths(1, [](const Text &) { return false; }).error().text(),
            "dir/1 not found in facts");

  EXPECT_EQ(checkOneFileSeen(0).error().text(), "No file was added. Expecting 1");
  EXPECT_TRUE(checkOneFileSeen(1));
  EXPECT_EQ(checkOneFileSeen(2).error().text(), "Too many files were added. Expecting 1");
}

FileMap filesWith(const std::vector<std::vector<PriorityMultiset::Entry>> &priorities) {
  FileMap files;
  // Indexes start at 1 and follow the order of the argument, which the cases about the first
  // offending file depend on.
  FidIndex i = 1;
  for (const auto &entries : priorities) {
    FileData fd;
    fd._fd_priorities = PriorityMultiset::fromEntries(entries);
    files.freshEntry(i++) = std::move(fd);
  }
  return files;
}

TEST(ScanChecks, TheHighestPositivePriorityMustBeAsManyAsPossible) {
  const Priority max = Priority::asManyAsPossible(), def = Priority::defaultPriority();
  struct Case {
    const char *name;
    std::vector<std::vector<PriorityMultiset::Entry>> files;
    bool below;
  };
  // Only entries with a positive count matter: {def 1, max 0} has def as its highest, so it is
  // below. A priority numbered 10 or 11 counts as below too, since it is not the
  // as-many-as-possible one.
  const Case cases[] = {
      {"no files", {}, false},
      {"highest, not most frequent", {{{max, 1}, {def, 2}}}, false},
      {"Priority 10 is not the constructor", {{{Priority::numbered(10), 1}}}, true},
      {"Priority 11 ranks above", {{{Priority::numbered(11), 1}}}, true},
      {"a count of 0 is no priority", {{{def, 1}, {max, 0}}}, true},
      {"one file below among good ones", {{{max, 1}}, {{def, 1}}, {{max, 3}}}, true},
      {"the first offending file decides", {{{def, 1}}, {{def, 0}}}, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hasFileBelowMaxPriority(filesWith(c.files)), c.below) << c.name;

  // With the order reversed, the file without a positive count is reached first and stops the
  // check; in the last case above, {def, 1} came first and gave true.
  try {
    (void)hasFileBelowMaxPriority(filesWith({{{def, 0}}, {{def, 1}}}));
    ADD_FAILURE() << "no stop";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "File with no assigned priority: fromList [(DefaultPriority,0)]");
  }
}

} // namespace
} // namespace gvm
