// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Traverse.hpp"

#include "GVM/Op/Show.hpp"
#include "GVM/Op/V0/Encoding.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace opstest;

// A log of a current session, a legacy one and an empty one: the steps see
// each session's operations tagged with its own version, the header first,
// and running them all equals one walk over every operation.
TEST(OpsTraverse, SessionsInOrderWithTheirVersions) {
  Db<> db;
  runSession(db.ctx, kEnv, 1, "new", [&] { recordOp(db.ctx, op::WithTag{"t"}); });
  Bytes legacyBody = beEncode([](BeWriter &w) {
    v0::putV0Op(w, v0::MTag{"m"});
    v0::putV0Op(w, v0::EndSession{});
  });
  Bytes log = db.bytes() + beEncode([&](BeWriter &w) {
                putOp(w, op::StartSession{SessionVersion::V0, "old", kEnv, 2,
                                          static_cast<int64_t>(legacyBody.size())});
              }) +
              legacyBody + sessionHeader("empty", kEnv, 3, 0);

  int counter = 0;
  auto step = [&](const VOp &v) { return std::to_string(counter++) + " " + showVOp(v); };
  std::vector<std::string> all;
  std::vector<Text> ids;
  SessionTraversal t = traverseSessionOps(log);
  while (auto s = t.next()) {
    ids.push_back(s->header().sdat_id);
    for (auto &r : s->run(step))
      all.push_back(r);
  }
  EXPECT_EQ(ids, (std::vector<Text>{"new", "old", "empty"}));
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1], "1 VOp0_1 (WithTag \"t\")");
  EXPECT_EQ(all[2], "2 VOp0_1 EndSession");
  EXPECT_EQ(all[3].rfind("3 VOp0 (StartSession", 0), 0u);
  EXPECT_EQ(all[4], "4 VOp0 (MTag \"m\")");
  EXPECT_EQ(all[6].rfind("6 VOp0_1 (StartSession", 0), 0u);
}

// A file identity of 5 GiB goes through a session and its replay whole.
TEST(OpsTraverse, WideFileSizesSurviveTheLog) {
  Db<> db;
  FileId big = fid(int64_t{5} << 30, 0x33);
  runSession(db.ctx, kEnv, 1, kSid, [&] { recordSighting(db.ctx, "s", "film.mkv", big); });
  GVMState replayed = freshState();
  replayInto(replayed, db.bytes());
  EXPECT_EQ(lookupKnownPrefix(replayed._st_opEnv->_openv_fids, big), Bytes("\x33"));
  EXPECT_TRUE(replayed._st_knowledge->equals(db.ctx.state()._st_knowledge.get()));
}

} // namespace
} // namespace gvm
