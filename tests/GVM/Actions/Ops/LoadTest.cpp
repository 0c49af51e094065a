// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Load.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Op/V0/Encoding.hpp"
#include "LogFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace opstest;

// A failure to open comes back as an error value, not as an exception, and the callback is then
// not run at all. On success the callback's own return value is carried in the result.
TEST(OpsReadLog, ReadsTheWholeFileOrFails) {
  fstest::TempDir dir;
  Opener o(dir / "db.gvm");
  bool ran = false;
  auto missing = readOpsFile(o.ctx, [&](std::string_view) { ran = true; });
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("db.gvm"), std::string::npos) << missing.error().text();
  EXPECT_FALSE(ran);

  Bytes log = session("a", 1, {op::WithTag{"t"}, op::EndSession{}});
  // The same session twice is enough here: readOpsFile hands over raw bytes, and a read that
  // stopped after the first session would give half the size.
  fstest::writeFile(dir / "db.gvm", log + log);
  auto size = readOpsFile(o.ctx, [&](std::string_view bytes) {
    EXPECT_EQ(bytes, log + log);
    return bytes.size();
  });
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 2 * log.size());
}

TEST(OpsLoad, CountsEveryOperationAndShowsProgress) {
  // n operations in all: the header, n - 2 tags and EndSession.
  auto tags = [](int n) {
    // n must be at least 2, since a smaller one would turn negative and wrap to a huge size in the
    // cast.
    std::vector<Op> body(static_cast<size_t>(n - 2), op::WithTag{"t"});
    body.push_back(op::EndSession{});
    return session("a", 1, body);
  };
  // The counts are operations, facts and unread bytes, in that order. Tags yield no facts, so the
  // second number stays 0 throughout. A status is drawn at each full thousand: 999 operations draw
  // none, 2,001 draw two and the last operation adds nothing. The closing "clear" comes even for
  // an empty log.
  struct Case {
    Bytes log;
    LoadCounts counts;
    std::vector<std::string> events;
  } cases[] = {
      {"", {0, 0, 0}, {"clear"}},
      {tags(999), {999, 0, 0}, {"clear"}},
      {tags(1000), {1000, 0, 0}, {"status Loaded 1,000 ops 0 facts", "clear"}},
      {tags(2001),
       {2001, 0, 0},
       {"status Loaded 1,000 ops 0 facts", "status Loaded 2,000 ops 0 facts", "clear"}},
  };
  for (const auto &c : cases) {
    Opener o("db.gvm");
    EXPECT_EQ(loadOpsQuietly(o.ctx, c.log), c.counts);
    EXPECT_EQ(o.real.events(), c.events);
    // Tracing off: the same counts, nothing drawn.
    Opener quiet("db.gvm");
    // With tracing off even the closing "clear" must be absent, hence the check for no events at
    // all.
    quiet.ctx.state()._st_verbosity._verb_tracing = false;
    EXPECT_EQ(loadOpsQuietly(quiet.ctx, c.log), c.counts);
    EXPECT_TRUE(quiet.real.events().empty());
  }
}

TEST(OpsLoad, ReplaysAsRecorded) {
  Db<> db;
  // The sessions run at times 10, 11 and 12 and see a/b0, a/b1 and a/b0 with one file identity, so
  // the replay meets both a second path for a known file and a path seen before.
  for (int s = 0; s < 3; ++s)
    runSession(db.ctx, kEnv, 10 + s, kSid, [&] {
      recordOp(db.ctx, op::WithPriority{Priority::numbered(2)});
      recordSighting(db.ctx, "st", "a/b" + std::to_string(s % 2), fid(7, 1)); // seen again
      recordOp(db.ctx, op::AddStorageLabel{"st", "label"});
    });
  Opener o(db.path);
  LoadCounts c = loadOpsQuietly(o.ctx, db.bytes());
  // The state built while recording is the reference. The environment is compared as well as the
  // knowledge, because it holds the file registry that later keys are looked up in.
  EXPECT_EQ(o.env(), db.ctx.state()._st_opEnv.get());
  EXPECT_TRUE(o.knowledge().equals(db.ctx.state()._st_knowledge.get()));
  // A second reference, reached through replayInto instead of the loader.
  Replayed r = replayed(db.bytes());
  EXPECT_TRUE(o.knowledge().equals(r.state._st_knowledge.get()));
  EXPECT_GT(c.facts, 0);
  EXPECT_EQ(c.unreadBytes, 0);
}

TEST(OpsLoad, HooksSeeCurrentFormOperationsThenTheirFacts) {
  Bytes legacyBody = beEncode([](BeWriter &w) {
    v0::putV0Op(w,
                v0::WithRequire{{v0::Requirement::Kind::OverridePriority, Priority::numbered(5)}});
    v0::putV0Op(w, v0::MTag{"old"});
    v0::putV0Op(w, v0::AddStorageLabel{"st", "l"});
    v0::putV0Op(w, v0::EndSession{});
  });
  // The header carries the byte length of the body, so the legacy body has to be encoded before
  // it.
  Bytes legacy = encodeOps({op::StartSession{SessionVersion::V0, "a", kEnv, 1,
                                             static_cast<int64_t>(legacyBody.size())}}) +
                 legacyBody;
  Bytes log = legacy + session("b", 2, {op::WithTag{"t"}, op::EndSession{}});

  Opener o("db.gvm");
  std::vector<std::string> seen;
  // Both hooks append to one list, so the list shows how operations and facts interleave. Entries
  // hold only the variant index: they tell the kind of an operation, not its contents.
  LoadCounts c = loadOps(
      o.ctx,
      [&](FileSystem &, const Op &op) { seen.push_back("op " + std::to_string(op.index())); },
      [&](FileSystem &fs, const Fact &f) {
        seen.push_back("fact " + std::to_string(f.index()));
        fs.putLine("printed");
      },
      log);
  auto idx = [](const Op &op) { return "op " + std::to_string(op.index()); };
  // The label is applied to a scratch state to learn which kind of fact it gives, so no index is
  // written out here; at(0) throws if it gives none.
  GVMState scratch = freshState();
  Fact labelFact = applyOp(scratch, op::AddStorageLabel{"st", "l"}).at(0);
  std::vector<std::string> want = {idx(op::StartSession{}),
                                   idx(op::WithPriority{}),
                                   idx(op::Nop{}),
                                   idx(op::AddStorageLabel{}),
                                   "fact " + std::to_string(labelFact.index()),
                                   idx(op::EndSession{}),
                                   idx(op::StartSession{}),
                                   idx(op::WithTag{}),
                                   idx(op::EndSession{})};
  EXPECT_EQ(seen, want);
  // Five operations from the legacy session and three from the current one; the tag turned into
  // Nop still counts. The label gives the single fact, so the fact hook prints once.
  EXPECT_EQ(c, (LoadCounts{8, 1, 0}));
  EXPECT_EQ(o.real.lines(), std::vector<std::string>{"printed"});
}

TEST(OpsLoad, CutOffLastSession) {
  Bytes first = session("a", 1, {op::WithTag{"t"}, op::EndSession{}});
  Bytes last =
      session("b", 2, {op::AddStorageLabel{"st", "label"}, op::WithTag{"tag"}, op::EndSession{}});
  // The header is built only for its length. Passing 0 as the body size gives the right offset as
  // long as the encoded header is equally long for any size.
  size_t labelEnd = first.size() + sessionHeader("b", kEnv, 2, 0).size() +
                    encodeOps({op::AddStorageLabel{"st", "label"}}).size();
  // Cut between two operations or inside one: the warning, with the bytes
  // that were not read (none between two). A whole log: no message.
  Opener between("db.gvm");
  // Three operations of the first session plus the header and label of the second make 5; the
  // label is the one fact.
  EXPECT_EQ(loadOpsQuietly(between.ctx, (first + last).substr(0, labelEnd)), (LoadCounts{5, 1, 0}));
  EXPECT_EQ(between.real.lines(), std::vector<std::string>{cutOffReadWarning("db.gvm", 0)});
  // The wording is spelled out once, since comparing with cutOffReadWarning alone would not notice
  // a change in that function.
  EXPECT_EQ(between.real.lines()[0], "Warning: db.gvm: the last session is cut off; the last 0 "
                                     "bytes of the file were not read");
  Opener whole("db.gvm");
  (void)loadOpsQuietly(whole.ctx, first + last);
  EXPECT_TRUE(whole.real.lines().empty());
  Opener inside("db.gvm");
  // Three bytes into the tag operation: it is not counted, and its 3 bytes are reported as unread.
  EXPECT_EQ(loadOpsQuietly(inside.ctx, (first + last).substr(0, labelEnd + 3)),
            (LoadCounts{5, 1, 3}));
  EXPECT_EQ(inside.real.lines(), std::vector<std::string>{cutOffReadWarning("db.gvm", 3)});
  // The partly written operation leaves no trace: the knowledge is the same as after the cut just
  // before it.
  EXPECT_TRUE(inside.knowledge().equals(between.knowledge()));
}

} // namespace
} // namespace gvm
