// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Coverage.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Knowledge/Accessors.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using infotest::fidNo;
using infotest::miss;
using infotest::see;
using storagetest::Session;

std::vector<std::string> lines(const std::vector<CoverageRow> &rows) {
  std::vector<std::string> out;
  for (const auto &r : rows)
    out.push_back(showCoverageRow(r));
  return out;
}

std::vector<std::string> wholeCoverage(Session &s) {
  return lines(showCoverage(s.ctx, allFileRecords));
}

TEST(CoverageReport, RowsByNumberOfCopies) {
  Session empty;
  EXPECT_EQ(wholeCoverage(empty), std::vector<std::string>{});

  Session five;
  for (int n = 0; n < 5; ++n)
    see(five.ctx, "s", "/s", "f" + std::to_string(n), fidNo(n));
  EXPECT_EQ(wholeCoverage(five), std::vector<std::string>{"(1,5,100.0)"});

  // Two paths on one storage are two copies; a path seen again is not a
  // new copy; a content whose only copy went missing has none.
  Session s;
  see(s.ctx, "s", "/s", "gone", fidNo(0));
  miss(s.ctx, "s", "/s", "gone");
  see(s.ctx, "s", "/s", "a1", fidNo(1));
  see(s.ctx, "s", "/s", "a2", fidNo(1));
  see(s.ctx, "s", "/s", "a2", fidNo(1));
  see(s.ctx, "s", "/s", "b", fidNo(2));
  see(s.ctx, "t", "/t", "b", fidNo(2));
  EXPECT_EQ(wholeCoverage(s), (std::vector<std::string>{"(0,1,33.333332)", "(2,2,66.666664)"}));
  EXPECT_TRUE(s.fs.events().empty()); // prints nothing
}

// The shares are single-precision quotients of their own: rounded each, in
// their shortest printed form.
TEST(CoverageReport, SharesInSinglePrecision) {
  Session s;
  for (int n = 0; n < 2000; ++n)
    see(s.ctx, "s", "/s", "f" + std::to_string(n), fidNo(n));
  for (auto p : {"x", "y"})
    see(s.ctx, "s", "/s", p, fidNo(7));
  EXPECT_EQ(wholeCoverage(s), (std::vector<std::string>{"(1,1999,99.95)", "(3,1,5.0e-2)"}));

  Session eight;
  for (int n = 0; n < 8; ++n) {
    see(eight.ctx, "s", "/s", "f" + std::to_string(n), fidNo(n));
    if (n < 3)
      see(eight.ctx, "s", "/s", "g" + std::to_string(n), fidNo(n));
  }
  auto rows = showCoverage(eight.ctx, allFileRecords);
  EXPECT_EQ(lines(rows), (std::vector<std::string>{"(1,5,62.5)", "(2,3,37.5)"}));
}

// Items without an index, or whose index has no record, count as contents
// without a copy; an item listed twice counts twice.
TEST(CoverageReport, OfItemsLookedUpOneByOne) {
  Session s;
  see(s.ctx, "s", "/s", "a", fidNo(1));
  recordFid(s.ctx, fidNo(2)); // registered, never seen: no record
  const FidStore &fids = s.ctx.state()._st_opEnv->_openv_fids;
  auto indexOf = [&](const FileId &f) -> std::optional<FidIndex> {
    auto found = lookupDigest(fids, f.digest);
    return found ? std::optional(found->second) : std::nullopt;
  };
  std::vector<FileId> items = {fidNo(1), fidNo(3), fidNo(1), fidNo(2)};
  EXPECT_EQ(lines(showCoverageOf<FileId>(s.ctx, indexOf, items)),
            (std::vector<std::string>{"(0,2,50.0)", "(1,2,50.0)"}));
  EXPECT_EQ(lines(showCoverageOf<FileId>(s.ctx, indexOf, {})), std::vector<std::string>{});
}

} // namespace
} // namespace gvm
