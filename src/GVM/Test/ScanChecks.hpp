// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The checks the scanning tests make of what a scan recorded: the paths
// seen, the count of files a single-file scan added, and the priorities of
// the files a scan with a requirement recorded.

#include "GVM/Knowledge/FileMap.hpp"
#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace gvm {

using SeenPredicate = std::function<bool(const Text &path)>;

// The first of the paths, in order, that is not seen: "<path> not found in
// facts"; success when every one is.
TestResult checkSeenPaths(const std::vector<Text> &paths, const SeenPredicate &seen);
// The same over dir/1 .. dir/n, then other/1 .. other/n, made one at a time.
TestResult checkExpectedSeenPaths(int64_t n, const SeenPredicate &seen);

// A single-file scan: exactly one file seen.
TestResult checkOneFileSeen(int64_t count);

// The priorities of a multiset with a count above 0, ascending.
std::vector<Priority> positivePriorities(const PriorityMultiset &m);
// True at the first file (ascending index) whose highest positive priority
// is not AsManyAsPossible itself; a file with no positive priority reached
// before such a file stops the program ("File with no assigned priority:
// " and its multiset).
bool hasFileBelowMaxPriority(const FileMap &files);

} // namespace gvm
