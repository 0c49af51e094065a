// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/ScanChecks.hpp"

#include "GVM/Knowledge/FileData.hpp"

#include <string>

namespace gvm {

// Judges what a scan recorded without running one: the path checks ask a predicate and stop at the
// first miss, while the priority check walks a file map and compares a file's highest priority of
// positive count.
TestResult checkSeenPaths(const std::vector<Text> &paths, const SeenPredicate &seen) {
  for (const Text &p : paths)
    if (!seen(p))
      return fail(p + " not found in facts");
  return {};
}

TestResult checkExpectedSeenPaths(int64_t n, const SeenPredicate &seen) {
  for (std::string_view prefix : {"dir/", "other/"})
    for (int64_t i = 1; i <= n; ++i)
      if (const Text p = std::string(prefix) + std::to_string(i); !seen(p))
        return fail(p + " not found in facts");
  return {};
}

TestResult checkOneFileSeen(int64_t count) {
  if (count == 0)
    return fail("No file was added. Expecting 1");
  if (count > 1)
    return fail("Too many files were added. Expecting 1");
  return {};
}

std::vector<Priority> positivePriorities(const PriorityMultiset &m) {
  std::vector<Priority> out;
  // Entries whose count is 0 or below are left out; the rest keep the multiset's order.
  for (const auto &[p, count] : m)
    if (count > 0)
      out.push_back(p);
  return out;
}

bool hasFileBelowMaxPriority(const FileMap &files) {
  bool found = false;
  files.forEach([&](FidIndex, const FileData &fd) {
    // The callback cannot end the walk, so after a hit this flag skips the remaining files, the
    // fatal check below included.
    if (found)
      return;
    std::vector<Priority> ps = positivePriorities(fd._fd_priorities);
    if (ps.empty()) {
      std::string shown;
      showsPriorityMultiset(shown, fd._fd_priorities);
      fatalError("File with no assigned priority: " + shown);
    }
    // With a single positive priority the list is empty after the erase, so that one is passed
    // separately as the value to start from.
    const Priority first = ps.front();
    ps.erase(ps.begin());
    const Priority top = maximumPriority(ps, first);
    found = top.kind() != Priority::Kind::AsManyAsPossible;
  });
  return found;
}

} // namespace gvm
