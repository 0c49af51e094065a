// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/CompletionTests.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Checks how completion tests word a mismatch and how they count expected candidates that were not
// offered. The wanted messages are raw strings, so a doubled backslash there is the quoted form of
// the single one in the path.
TEST(CompletionTests, FailureMessagesQuoteEveryText) {
  const CompletionMismatch second{"/some/f", {"/some/f\\ 1", "/some/f\\ 2"}, {"/some/f\\ 1"}};
  EXPECT_EQ(completionFailureMessage({second}),
            R"(No completion for (("/some/f",["/some/f\\ 1","/some/f\\ 2"]),["/some/f\\ 1"]))");
  const CompletionMismatch first{"/some/a\\ ", {"/some/a\\ b"}, {}};
  EXPECT_EQ(completionFailureMessage({first, second}),
            R"(No completion for (("/some/a\\ ",["/some/a\\ b"]),[]), )"
            R"((("/some/f",["/some/f\\ 1","/some/f\\ 2"]),["/some/f\\ 1"]))");
}

TEST(CompletionTests, MissingCandidatesAreCounted) {
  std::vector<Text> expected;
  for (int i = 1; i <= 100; ++i)
    expected.push_back("/some/dir/" + std::to_string(i));
  // Extra, repeated and out-of-order candidates do not count; a bare name
  // is not the path.
  std::vector<Text> offered(expected.rbegin() + 3, expected.rend());
  offered.push_back("/some/dir/");
  offered.push_back("/some/dir/5");
  offered.push_back("99");
  // The reversed copy skips its first three elements, so 100, 99 and 98 are absent. The bare 99
  // does not stand in for /some/dir/99, and the second /some/dir/5 changes nothing, which leaves
  // 3.
  EXPECT_EQ(missingCount(expected, offered), 3);
  EXPECT_EQ(checkAllOffered(expected, offered).error().text(),
            "3/100 files not present in completion");
  EXPECT_EQ(checkAllOffered(expected, {}).error().text(),
            "100/100 files not present in completion");
  EXPECT_TRUE(checkAllOffered(expected, expected));
}

} // namespace
} // namespace gvm
