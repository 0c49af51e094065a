// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue of the 41 self-tests and the test command's choice of them.
//
// Words: none runs the Fast entries; the single word "all" every entry; the
// single word "list" prints the listing and runs nothing. Otherwise each
// word is one element of the run, in order: the entry whose key or 1-based
// number (in decimal, "1" .. "41") it is exactly; a word that is neither
// stops the run with "<word> not found" when the runner reaches it, after
// the tests before it ran. "all" and "list" among other words are such
// words.

#include "GVM/Test/Runner.hpp"

#include <utility>
#include <vector>

namespace gvm {

// Built once, on first use.
const std::vector<TTest> &allTests();
// Every entry's (key, entry) and then its (number, entry), in catalogue
// order: 82 pairs.
const std::vector<std::pair<Text, const TTest *>> &testIndex();

// The elements of a run for the words (not "list").
std::vector<TestChoice> chooseTests(const std::vector<Text> &words);

// One line per entry: the number right-aligned in two columns, " - ", the
// key, " - ", the description.
Text testListing();

// The test command: the listing on `out`, or the chosen tests run and
// reported. True when no test failed.
bool runTestCommand(const std::vector<Text> &words, const TestSink &err, const TestSink &out);

} // namespace gvm
