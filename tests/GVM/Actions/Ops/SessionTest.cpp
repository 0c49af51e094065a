// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Session.hpp"

#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Actions/OpsFixture.hpp"
#include "support/FailingFS.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gvm {
namespace {

using namespace opstest;
using fstest::readFile;
using fstest::writeFile;

Bytes encode(const Op &op) {
  return beEncode([&](BeWriter &w) { putOp(w, op); });
}

std::string showFacts(const std::vector<Fact> &facts) {
  std::string out;
  showListFact(out, facts);
  return out;
}

TEST(OpsSession, RecordsOneHeaderAndItsBody) {
  Db<> db;
  db.real.ids = {kSid};
  db.real.time = 1234;
  std::optional<ActiveSession> inside;
  Result<int> r = withSession(db.ctx, kEnv, [&]() -> Result<int> {
    inside = db.ctx.state()._st_session;
    recordOp(db.ctx, op::WithTag{"a"});
    recordOp(db.ctx, op::WithTag{"bb"});
    return fail("the action's own failure"); // the session is written all the same
  });
  EXPECT_EQ(r.error().text(), "the action's own failure");
  EXPECT_EQ(inside, (ActiveSession{kEnv, 1234}));
  EXPECT_EQ(db.ctx.state()._st_session, std::nullopt);
  EXPECT_EQ(db.ctx.bufferLength(), 0);

  Bytes body = encode(op::WithTag{"a"}) + encode(op::WithTag{"bb"}) + "\x45";
  Bytes file = db.bytes();
  EXPECT_EQ(file, sessionHeader(kSid, kEnv, 1234, static_cast<int64_t>(body.size())) + body);
  EXPECT_EQ(file.size(), 98 + body.size());
}

TEST(OpsSession, NothingRecordedWritesNothing) {
  Db<> db;
  int r = runSession(db.ctx, kEnv, 5, kSid, [&] {
    recordOp(db.ctx, op::Nop{});
    return 7;
  });
  EXPECT_EQ(r, 7);
  EXPECT_FALSE(db.real.doesFileExist(db.path));
  EXPECT_EQ(db.ctx.bufferLength(), 0);
  // No EndSession was applied: the environment is the session's still.
  EXPECT_EQ(db.ctx.state()._st_opEnv->_openv_envid, kEnv);
  EXPECT_EQ(db.ctx.state()._st_session, std::nullopt);
}

// A session stopped before its append loses the labels of the storages it
// set up; their identity files stay, and the stop says so.
TEST(OpsSession, AStopSaysWhichIdentityFilesTheLostSessionSetUp) {
  Db<> db;
  db.ctx.state()._st_interactive = UseDefault{};
  fstest::TempDir a, b;
  db.real.ids = {kSid, "11111111111111111111111111111111", "22222222222222222222222222222222"};
  try {
    withSession(db.ctx, kEnv, [&] {
      ASSERT_TRUE(initStorage(db.ctx, a.path()));
      ASSERT_TRUE(initStorage(db.ctx, b.path()));
      fatalError("Abnormal exit");
    });
    FAIL() << "no stop";
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Abnormal exit (the storage identity files " + (a / ".gvm-id") + ", " +
                               (b / ".gvm-id") +
                               " set up in this session are kept, without the label)");
  }
  EXPECT_EQ(readFile(a / ".gvm-id"), "11111111111111111111111111111111");
  EXPECT_FALSE(db.real.doesFileExist(db.path));

  // A session that was appended leaves nothing to say; a stop without a
  // set-up passes as it came.
  db.real.ids = {kSid, "33333333333333333333333333333333", kSid};
  fstest::TempDir c;
  withSession(db.ctx, kEnv, [&] { ASSERT_TRUE(initStorage(db.ctx, c.path())); });
  EXPECT_TRUE(db.ctx.state()._st_madeIdentities.empty());
  try {
    withSession(db.ctx, kEnv, [&] { fatalError("Abnormal exit"); });
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Abnormal exit");
  }
}

TEST(OpsSession, SessionsReadBackInTheOrderOfTheirAppends) {
  Db<> db;
  runSession(db.ctx, "env1", 9, "id1", [&] { recordOp(db.ctx, op::WithTag{"x"}); });
  runSession(db.ctx, "env2", 3, "id2", [&] { recordOp(db.ctx, op::WithTag{"y"}); });
  Bytes file = db.bytes();
  SplitLog s = splitSessions(file);
  ASSERT_EQ(s.sessions.size(), 2u);
  const SessionData &a = s.sessions[0].header, &b = s.sessions[1].header;
  EXPECT_EQ(std::tie(a.sdat_id, a.sdat_env, a.sdat_ts, a.sdat_len),
            std::make_tuple(Text("id1"), Text("env1"), TimeStamp(9), int64_t(11)));
  EXPECT_EQ(std::tie(b.sdat_id, b.sdat_env, b.sdat_ts),
            std::make_tuple(Text("id2"), Text("env2"), TimeStamp(3)));
}

TEST(OpsRecord, BufferAndKnowledge) {
  Db<> db;
  runSession(db.ctx, kEnv, 1, kSid, [&] {
    recordOp(db.ctx, op::WithStorage{"st", "/r"});
    int64_t before = db.ctx.bufferLength();
    recordOp(db.ctx, op::Nop{});
    EXPECT_EQ(db.ctx.bufferLength(), before);
    op::RetailPath path{0, "a/b"};
    recordOp(db.ctx, path);
    EXPECT_EQ(db.ctx.bufferLength(), before + static_cast<int64_t>(encode(path).size()));
    // A fact about an identity that the same operation registers.
    recordOp(db.ctx, op::WithFid{fid(5, 1)});
    OpEnv env = db.ctx.state()._st_opEnv.get();
    std::vector<Fact> expected = interpretOp(env, op::Seen{});
    EXPECT_EQ(showFacts(applyOp(db.ctx.state(), op::Seen{})), showFacts(expected));
  });
  EXPECT_EQ(kd_files(db.ctx.state()._st_knowledge.get()).size(), 1u);
}

// A file whose last session a killed run cut off at every byte: reading
// folds its whole operations; the next session first closes the cut session
// after them with an EndSession, or drops it when no whole operation is
// left (one warning that says which), so every session of the file decodes
// as the tool writes it and the file replays to exactly the knowledge of
// the run that appended.
TEST(OpsSessionFaults, CutLastSessionAtEveryByteThenAppend) {
  Db<> source;
  runSession(source.ctx, kEnv, 1, kSid,
             [&] { recordSighting(source.ctx, "s1", "a/x", fid(3, 7)); });
  int64_t firstEnd = static_cast<int64_t>(source.bytes().size());
  runSession(source.ctx, kEnv, 2, kSid, [&] {
    recordSighting(source.ctx, "s1", "a/y", fid(4, 7, 1));
    recordSighting(source.ctx, "s1", "b/z", fid(5, 9));
  });
  Bytes whole = source.bytes();
  const int64_t headerEnd = firstEnd + 98;

  for (int64_t cut = firstEnd + 1; cut < static_cast<int64_t>(whole.size()); ++cut) {
    SCOPED_TRACE(cut);
    Db<> db;
    Bytes torn = whole.substr(0, static_cast<size_t>(cut));
    writeFile(db.path, torn);
    // What the append should make of the cut session.
    CutRepair repair = CutRepair::HeaderDropped;
    int64_t dropped = cut - firstEnd;
    if (cut >= headerEnd) {
      SplitLog split = splitSessions(torn);
      SessionOpDecoder ops(split.sessions.back());
      while (ops.nextOp()) {
      }
      bool bodyOps = firstEnd + ops.consumed() > headerEnd;
      repair = bodyOps ? CutRepair::Closed : CutRepair::SessionDropped;
      if (bodyOps)
        dropped = ops.unreadBytes();
    }
    ASSERT_TRUE(openDB(db.ctx, CacheSerialization::BinaryCache, kReplayThreshold));
    runSession(db.ctx, kEnv, 3, kSid, [&] {
      recordSighting(db.ctx, "s1", "a/y", fid(4, 7, 1));
      recordSighting(db.ctx, "s1", "c/w", fid(6, 9, 9));
    });
    // The reading's warning when the cut falls inside an operation, then the
    // append's.
    std::vector<std::string> lines = db.real.lines();
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LE(lines.size(), 2u);
    if (lines.size() == 2) {
      EXPECT_EQ(lines[0].rfind("Warning: " + db.path + ": the last session is cut off", 0), 0u);
    }
    EXPECT_EQ(lines.back(), cutOffAppendWarning(db.path, repair, dropped));
    EXPECT_EQ(lines.back().find(" 0 bytes"), std::string::npos);
    EXPECT_EQ(lines.back().find("closed") != std::string::npos, repair == CutRepair::Closed);

    Bytes after = db.bytes();
    SplitLog split = splitSessions(after);
    // Closing the cut session left the file as the run had read it: the
    // session kept its registry keys. The next append walks from the one
    // just written.
    ASSERT_FALSE(split.sessions.empty());
    EXPECT_EQ(db.ctx.state()._st_logPosition,
              (LogPosition{static_cast<int64_t>(after.size()), false,
                           static_cast<int64_t>(split.sessions.back().bytes.data() - after.data()),
                           static_cast<int64_t>(after.size())}));
    EXPECT_EQ(split.sessions.size(), repair == CutRepair::Closed ? 3u : 2u);
    EXPECT_EQ(split.cutHeaderBytes, 0);
    for (const auto &s : split.sessions) {
      EXPECT_FALSE(s.cutOff);
      EXPECT_GE(s.header.sdat_len, 2);
      EXPECT_EQ(s.bytes.back(), '\x45');
      SessionOpDecoder ops(s);
      const Op *last = nullptr;
      while (const Op *op = ops.nextOp())
        last = op;
      ASSERT_TRUE(last);
      EXPECT_EQ(*last, Op(op::EndSession{}));
      EXPECT_EQ(ops.unreadBytes(), 0);
    }
    GVMState replayed = freshState();
    EXPECT_EQ(replayInto(replayed, after), 0);
    EXPECT_TRUE(replayed._st_knowledge->equals(db.ctx.state()._st_knowledge.get()));
    EXPECT_EQ(replayed._st_opEnv->_openv_fids, db.ctx.state()._st_opEnv->_openv_fids);
  }
}

// A damaged identifier count in a header before the last one is damage, not
// a cut append: an append that walks over it (a run that knows no session
// of the file) stops before it changes the file, so the sessions after the
// damage stay for a repair. A run that knows the file up to its last
// session walks from there and never takes the damage for a cut either:
// its session goes after them, the damaged bytes as they were.
TEST(OpsSessionFaults, DamagedHeaderBeforeTheLastStopsTheAppend) {
  Db<> db;
  for (TimeStamp t : {1, 2, 3})
    runSession(db.ctx, kEnv, t, kSid, [&] { recordOp(db.ctx, op::WithTag{"kept"}); });
  Bytes damaged = db.bytes();
  size_t second = damaged.size() / 3; // three sessions of one size
  for (size_t k = 0; k < 8; ++k)
    damaged[second + 2 + k] = '\xff'; // session id count -1
  writeFile(db.path, damaged);
  EXPECT_EQ(fatalMessage([&] { splitSessions(damaged); }), "not enough bytes");
  LogPosition known = db.ctx.state()._st_logPosition;
  db.ctx.state()._st_logPosition = LogPosition{};
  EXPECT_EQ(fatalMessage([&] {
              runSession(db.ctx, kEnv, 4, kSid, [&] { recordOp(db.ctx, op::WithTag{"new"}); });
            }),
            "not enough bytes");
  EXPECT_EQ(db.bytes(), damaged);
  db.ctx.clearBuffer();
  db.ctx.state()._st_logPosition = known;
  runSession(db.ctx, kEnv, 4, kSid, [&] { recordOp(db.ctx, op::WithTag{"new"}); });
  Bytes after = db.bytes();
  EXPECT_EQ(after.substr(0, damaged.size()), damaged);
  EXPECT_GT(after.size(), damaged.size());
}

// The last session a run knows of that is no longer in its place (the file
// was put back shorter, or replaced by another): the append walks from the
// start of the file and does exactly what a run that knows nothing of the
// file does, a cut-off last session repaired alike.
TEST(OpsSessionFaults, AppendWalksFromTheStartWhenTheKnownSessionMoved) {
  Db<> source;
  for (TimeStamp t : {1, 2, 3})
    runSession(source.ctx, kEnv, t, kSid, [&] { recordOp(source.ctx, op::WithTag{"kept"}); });
  const Bytes three = source.bytes();
  const LogPosition known = source.ctx.state()._st_logPosition;
  ASSERT_GT(known._lp_lastStart, 0);
  Bytes longTag, cutTail;
  {
    Db<> other;
    runSession(other.ctx, kEnv, 5, kSid,
               [&] { recordOp(other.ctx, op::WithTag{Text(three.size(), 'l')}); });
    runSession(other.ctx, kEnv, 6, kSid, [&] { recordOp(other.ctx, op::WithTag{"cut"}); });
    Bytes both = other.bytes();
    longTag = both.substr(0, static_cast<size_t>(other.ctx.state()._st_logPosition._lp_lastStart));
    cutTail = both.substr(0, both.size() - 3);
  }
  struct Case {
    const char *name;
    Bytes file;
  };
  for (const Case &c : {Case{"first session only", three.substr(0, three.size() / 3)},
                        Case{"first two, the third's header cut",
                             three.substr(0, 2 * three.size() / 3 + 20)},
                        Case{"another file", longTag},
                        Case{"another file, its last session cut", cutTail}}) {
    SCOPED_TRACE(c.name);
    Bytes results[2];
    std::vector<std::string> lines[2];
    for (int knows : {0, 1}) {
      Db<> db;
      writeFile(db.path, c.file);
      if (knows)
        db.ctx.state()._st_logPosition = known;
      runSession(db.ctx, kEnv, 4, kSid, [&] { recordOp(db.ctx, op::WithTag{"new"}); });
      results[knows] = db.bytes();
      for (std::string line : db.real.lines()) {
        if (size_t at = line.find(db.path); at != std::string::npos)
          line.replace(at, db.path.size(), "DB");
        lines[knows].push_back(line);
      }
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(splitSessions(results[1]).cutHeaderBytes, 0);
  }
}

TEST(OpsSessionFaults, FailedAppendIsCutBackAndStops) {
  Db<testsupport::FailingFS> db;
  runSession(db.ctx, kEnv, 1, kSid, [&] { recordOp(db.ctx, op::WithTag{"kept"}); });
  Bytes before = db.bytes();
  // The session is flushed to the disk before the run goes on; a flush
  // that fails is a failed append.
  EXPECT_EQ(db.real.syncs, 1);
  db.real.syncFails = true;
  EXPECT_EQ(fatalMessage([&] {
              runSession(db.ctx, kEnv, 2, kSid, [&] { recordOp(db.ctx, op::WithTag{"lost"}); });
            }),
            db.path + ": fsync: hardware fault (Input/output error)");
  EXPECT_EQ(db.bytes(), before);
  db.ctx.clearBuffer();
  db.real.syncFails = false;
  for (int64_t room : {0, 10, 98, 100}) {
    db.real.roomLeft = room;
    EXPECT_EQ(fatalMessage([&] {
                runSession(db.ctx, kEnv, 2, kSid, [&] { recordOp(db.ctx, op::WithTag{"lost"}); });
              }),
              db.path + ": hPutBuf: resource exhausted (No space left on device)")
        << room;
    EXPECT_EQ(db.bytes(), before) << room;
    db.ctx.clearBuffer();
  }
}

// A held session whose append fails goes on as if its end had not been
// tried: buffer, slot and operation environment as they were. Ended at
// last, it writes what one session of all its operations writes, and the
// next session names its identities by the keys a reader of the file gives
// them.
TEST(OpsSessionFaults, AHeldSessionOutlivesFailedAppends) {
  auto first = [](ActionContext &ctx) {
    recordSeed(ctx);
    recordRunSession(ctx, 0, 0);
  };
  Db<> plain;
  plain.real.ids = {kSid};
  plain.real.time = 5;
  {
    HeldSession s(plain.ctx, kEnv);
    first(plain.ctx);
    recordRunSession(plain.ctx, 0, 1);
    ASSERT_TRUE(s.end());
  }
  runSession(plain.ctx, kEnv, 6, "next", [&] { recordRunSession(plain.ctx, 0, 2); });

  Db<testsupport::FailingFS> db;
  db.real.ids = {kSid};
  db.real.time = 5;
  HeldSession s(db.ctx, kEnv);
  first(db.ctx);
  const int64_t held = db.ctx.bufferLength();
  const LogPosition position = db.ctx.state()._st_logPosition;
  auto failsAlike = [&](const std::string &failure) {
    EXPECT_EQ(s.end().error().text(), db.path + failure);
    EXPECT_EQ(db.bytes(), "");
    EXPECT_EQ(db.ctx.bufferLength(), held);
    EXPECT_EQ(db.ctx.state()._st_session, (ActiveSession{kEnv, 5}));
    EXPECT_EQ(db.ctx.state()._st_opEnv->_openv_envid, kEnv) << "no EndSession applied";
    EXPECT_EQ(db.ctx.state()._st_logPosition, position);
  };
  db.real.syncFails = true;
  failsAlike(": fsync: hardware fault (Input/output error)");
  db.real.syncFails = false;
  for (int64_t room : {0, 10, 98}) {
    db.real.roomLeft = room;
    failsAlike(": hPutBuf: resource exhausted (No space left on device)");
  }
  db.real.roomLeft.reset();
  recordRunSession(db.ctx, 0, 1);
  ASSERT_TRUE(s.end());
  EXPECT_EQ(db.ctx.state()._st_session, std::nullopt);
  runSession(db.ctx, kEnv, 6, "next", [&] { recordRunSession(db.ctx, 0, 2); });
  EXPECT_EQ(db.bytes(), plain.bytes());
  EXPECT_EQ(db.ctx.state()._st_logPosition, plain.ctx.state()._st_logPosition);
  EXPECT_FALSE(db.ctx.state()._st_logPosition._lp_detached);
}

TEST(OpsSessionFaults, FileSizeLimitInAChild) {
  Db<> db;
  runSession(db.ctx, kEnv, 1, kSid, [&] { recordOp(db.ctx, op::WithTag{"kept"}); });
  Bytes before = db.bytes();
  pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(before.size() + 50), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      runSession(db.ctx, kEnv, 2, kSid, [&] { recordOp(db.ctx, op::WithTag{Text(500, 'x')}); });
    } catch (const FatalError &) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_EQ(db.bytes(), before);
}

TEST(OpsSessionFaults, TwoProcessesAppendAtOnce) {
  Db<> db;
  constexpr int kSessions = 100;
  auto record = [](ActionContext &ctx, int c, int i) {
    // Large bodies, so that unlocked writes would interleave.
    recordOp(ctx, op::WithTag{std::to_string(i) + Text(20000, 'a' + c)});
    // Identities that the other process registers under the same keys.
    recordRunSession(ctx, c, i);
  };
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      testsupport::ScriptedFS real;
      IOWithBuffer buffer(real);
      ActionContext ctx(buffer, freshState(db.path));
      for (int i = 0; i < kSessions; ++i)
        runSession(ctx, runEnv(c), i, "id", [&] { record(ctx, c, i); });
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Bytes file = db.bytes();
  SplitLog split = splitSessions(file);
  ASSERT_EQ(split.sessions.size(), 2u * kSessions);
  int next[2] = {0, 0};
  for (const auto &s : split.sessions) {
    ASSERT_FALSE(s.cutOff);
    int c = s.header.sdat_env == "env1" ? 1 : 0;
    EXPECT_EQ(s.header.sdat_ts, next[c]++);
    SessionOpDecoder ops(s);
    ops.nextOp();
    const Op *tag = ops.nextOp();
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag, Op(op::WithTag{std::to_string(s.header.sdat_ts) + Text(20000, 'a' + c)}));
    const Op *last = tag;
    while (const Op *op = ops.nextOp())
      last = op;
    EXPECT_EQ(*last, Op(op::EndSession{}));
    EXPECT_EQ(ops.unreadBytes(), 0);
  }
  EXPECT_EQ(next[0], kSessions);
  EXPECT_EQ(next[1], kSessions);

  // Every identity stands under its own paths, as if one run had recorded
  // the sessions in the file's order.
  std::map<Text, FileId> seen = seenIdentities(file);
  EXPECT_EQ(seen.size(), 2u * (5 + 6 * (kSessions - 1)));
  Db<> one;
  recordSequentially(one, file, record);
  EXPECT_EQ(seen, seenIdentities(one.bytes()));
  GVMState replayed = freshState();
  replayInto(replayed, file);
  EXPECT_TRUE(replayed._st_knowledge->equals(one.ctx.state()._st_knowledge.get()));
}

} // namespace
} // namespace gvm
