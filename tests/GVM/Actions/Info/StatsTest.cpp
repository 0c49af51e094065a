// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Stats.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using infotest::fidNo;
using storagetest::Session;

TEST(StatsReport, EmptyKnowledgeGivesZeros) {
  Session s;
  EXPECT_EQ(statsReport(s.ctx), (NamedValues{{"facts", "0"}, {"files", "0"}, {"total size", "0"}}));
  EXPECT_TRUE(s.fs.events().empty());
}

// Every fact counts, a content counts once however often and wherever it
// is seen, and a content marked missing still counts.
TEST(StatsReport, CountsFactsAndDistinctContents) {
  Session s;
  FileId big = fidNo(1, 123456), other = fidNo(2, 1000000);
  recordOp(s.ctx, op::AddStorageLabel{"A", "disk"}); // 1 fact
  recordOp(s.ctx, op::WithStorage{"A", "/a"});       // 1
  recordPath(s.ctx, "p");
  recordFid(s.ctx, big);
  for (int k = 0; k < 998; ++k)
    recordOp(s.ctx, op::Seen{});               // 998
  recordOp(s.ctx, op::WithStorage{"B", "/b"}); // 1
  recordPath(s.ctx, "p");
  recordOp(s.ctx, op::Seen{}); // 1: the same content on another storage
  recordPath(s.ctx, "q");
  recordFid(s.ctx, other);
  recordOp(s.ctx, op::Seen{});    // 1
  recordOp(s.ctx, op::Missing{}); // 1
  EXPECT_EQ(statsReport(s.ctx),
            (NamedValues{{"facts", "1,004"}, {"files", "2"}, {"total size", "1,123,456"}}));
}

} // namespace
} // namespace gvm
