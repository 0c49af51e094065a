// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Framing.hpp"

#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Utils/Hex.hpp"
#include "GVM/Op/V0/Encoding.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>
#include <random>

namespace gvm {
namespace {

using namespace opstest;

// A session as the writer lays it out: header, then the body.
Bytes session(const Text &id, TimeStamp ts, const std::vector<Op> &body) {
  Bytes b = encodeOps(body);
  return sessionHeader(id, kEnv, ts, static_cast<int64_t>(b.size())) + b;
}

const std::vector<Op> kBody = {op::WithTag{"a"}, op::WithTag{"bb"}, op::EndSession{}};

TEST(OpsFraming, HeaderLayout) {
  Bytes s = session(kSid, 1234, kBody);
  EXPECT_EQ(hexOfBytes(s.substr(0, 10)), "533a0000000000000020");
  auto h = getSessionHeader(s);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->second, 98);
  EXPECT_EQ(h->first.sdat_ver, SessionVersion::V0_1);
  EXPECT_EQ(h->first.sdat_id, kSid);
  EXPECT_EQ(h->first.sdat_env, kEnv);
  EXPECT_EQ(h->first.sdat_ts, 1234);
  EXPECT_EQ(h->first.sdat_len, static_cast<int64_t>(s.size()) - 98);
  EXPECT_EQ(s.back(), '\x45');
  EXPECT_EQ(getSessionHeader(""), std::nullopt);
}

TEST(OpsFraming, SplitAndRunningDigests) {
  Bytes log = session("a", 1, kBody) + session("b", 2, {op::EndSession{}}) +
              session("c", 3, {op::WithTag{"x"}, op::EndSession{}});
  SplitLog split = splitSessions(log);
  ASSERT_EQ(split.sessions.size(), 3u);
  Sha1 state;
  std::vector<Bytes> digests = sessionDigests(split.sessions, state);
  size_t end = 0;
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(split.sessions[k].bytes.data(), log.data() + end); // a view, not a copy
    end += split.sessions[k].bytes.size();
    EXPECT_EQ(digests[k], sha1ShortStrict(std::string_view(log).substr(0, end))) << k;
  }
  EXPECT_EQ(end, log.size());
  EXPECT_EQ(state.finish(), sha1ShortStrict(log));
  EXPECT_TRUE(splitSessions("").sessions.empty());

  SessionOpDecoder ops(split.sessions[0]);
  std::vector<Op> got;
  while (const Op *op = ops.nextOp())
    got.push_back(*op);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<op::StartSession>(got[0]));
  EXPECT_EQ(got[1], Op(op::WithTag{"a"}));
  EXPECT_TRUE(std::holds_alternative<op::EndSession>(got[3]));
}

TEST(OpsFraming, DamageStops) {
  Bytes whole = session("a", 1, kBody);
  Bytes shortBody = sessionHeader("a", kEnv, 1, 3) + encodeOps({op::WithTag{"abc"}});
  // A header whose session id count is damaged reads on to the end of the
  // log, as a cut header would; no cut append leaves such a count.
  auto damagedCount = [&](int64_t count) {
    Bytes h = sessionHeader("a", kEnv, 1, static_cast<int64_t>(whole.size()) - 67);
    Bytes n = beEncode([&](BeWriter &w) { w.putInt64(count); });
    return whole + h.replace(2, 8, n) + whole;
  };
  struct Case {
    const char *name;
    Bytes log;
    const char *message;
  } cases[] = {
      {"another operation first", "\x45", "StartSession expected"},
      {"unknown version", "\x53\x31", "Error unserializing SessionVersion: unknown version: 49"},
      {"trailing EndSession", whole + "\x45", "StartSession expected"},
      {"a whole session ending inside an operation", shortBody + whole, "not enough bytes"},
      {"a negative identifier count", damagedCount(-1), "not enough bytes"},
      {"an identifier count beyond any identifier", damagedCount(int64_t{1} << 40),
       "not enough bytes"},
      {"trailing bytes that begin no header", whole + "\x70\x00", "not enough bytes"},
      {"a cut header of a version never written", whole + "\x53\x31",
       "Error unserializing SessionVersion: unknown version: 49"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fatalMessage([&] {
                SessionSplitter split(c.log);
                while (auto s = split.next()) {
                  SessionOpDecoder ops(*s);
                  while (ops.nextOp()) {
                  }
                }
              }),
              c.message)
        << c.name;
  }
  // A length that swallows the next session is no cut append.
  Bytes swallowing = sessionHeader("a", kEnv, 1, 1000) + encodeOps({op::WithTag{"a"}}) + whole;
  EXPECT_EQ(fatalMessage([&] {
              SessionSplitter split(swallowing);
              SessionOpDecoder ops(*split.next());
              while (ops.nextOp()) {
              }
            }),
            "StartSession within a session");
  // Nor is a "header" cut off after megabytes.
  Bytes huge = Bytes("\x53\x3a") + Bytes(7, '\0') + "\x7f" + Bytes(kMaxCutHeaderBytes, 'a');
  EXPECT_EQ(fatalMessage([&] { splitSessions(huge); }), "not enough bytes");
}

TEST(OpsFraming, OddLengthsAndLegacySessions) {
  // Body length 0: the header alone, whose own operation is the session's only one.
  Bytes empty = sessionHeader("a", kEnv, 1, 0);
  Bytes twoEmpty = empty + empty;
  SplitLog s = splitSessions(twoEmpty);
  ASSERT_EQ(s.sessions.size(), 2u);
  SessionOpDecoder ops(s.sessions[0]);
  EXPECT_TRUE(ops.nextOp());
  EXPECT_FALSE(ops.nextOp());

  // A negative length takes part of the header; the next session starts
  // right after the header.
  Bytes negative = sessionHeader("a", kEnv, 1, -59) + empty; // a 67-byte header
  s = splitSessions(negative);
  ASSERT_EQ(s.sessions.size(), 2u);
  EXPECT_EQ(s.sessions[0].bytes.size(), 8u);
  EXPECT_EQ(s.sessions[1].header.sdat_len, 0);

  // A legacy session: same framing, legacy operations.
  Bytes body = beEncode([](BeWriter &w) {
    v0::putV0Op(w, v0::MTag{"old"});
    v0::putV0Op(w, v0::EndSession{});
  });
  Bytes legacy =
      beEncode([&](BeWriter &w) {
        putOp(w, op::StartSession{SessionVersion::V0, "a", kEnv, 1, (int64_t)body.size()});
      }) +
      body;
  s = splitSessions(legacy);
  ASSERT_EQ(s.sessions.size(), 1u);
  EXPECT_EQ(s.sessions[0].header.sdat_ver, SessionVersion::V0);
  SessionOpDecoder v0ops(s.sessions[0]);
  v0ops.nextOp();
  EXPECT_EQ(*v0ops.nextOp(), Op(op::Nop{}));
  SessionOpDecoder vops(s.sessions[0]);
  vops.nextVOp();
  EXPECT_EQ(*vops.nextVOp(), VOp(VOp0{v0::MTag{"old"}}));
}

// Every cut of the last session: the sessions before it whole, its whole
// operations read, the rest counted as unread.
TEST(OpsFraming, LastSessionCutAtEveryByte) {
  Bytes first = session("a", 1, kBody);
  std::vector<Op> body = {op::WithTag{"t1"}, op::WithPriority{Priority::numbered(3)},
                          op::WithTag{"long tag"}, op::EndSession{}};
  Bytes last = session(kSid, 2, body); // a 98-byte header
  // Operation boundaries within the last session (its header first).
  std::vector<size_t> bounds = {98};
  for (const auto &op : body)
    bounds.push_back(bounds.back() + encodeOps({op}).size());
  Bytes log = first + last;
  for (size_t cut = 1; cut < last.size(); ++cut) {
    std::string_view part = std::string_view(log).substr(0, first.size() + cut);
    SplitLog s = splitSessions(part);
    if (cut < 98) {
      EXPECT_EQ(s.sessions.size(), 1u) << cut;
      EXPECT_EQ(s.cutHeaderBytes, static_cast<int64_t>(cut)) << cut;
      continue;
    }
    ASSERT_EQ(s.sessions.size(), 2u) << cut;
    EXPECT_TRUE(s.sessions[1].cutOff);
    EXPECT_FALSE(s.sessions[0].cutOff);
    SessionOpDecoder ops(s.sessions[1]);
    size_t n = 0;
    while (ops.nextOp())
      ++n;
    size_t whole = 0;
    while (whole < bounds.size() && bounds[whole] <= cut)
      ++whole;
    EXPECT_EQ(n, whole) << cut;
    EXPECT_EQ(ops.unreadBytes(), static_cast<int64_t>(cut - bounds[whole - 1])) << cut;
    EXPECT_EQ(ops.consumed(), static_cast<int64_t>(bounds[whole - 1])) << cut;
  }
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// Damaged logs (bytes flipped, cut, inserted) either read or stop with a
// fatal error: never a crash, a sanitizer report or a hang.
TEST(OpsFraming, DamagedLogsReadOrStop) {
  Bytes log;
  {
    Db<> db;
    for (int k = 0; k < 3; ++k)
      runSession(db.ctx, kEnv, k, kSid, [&] {
        recordSighting(db.ctx, "s" + std::to_string(k), "p/" + std::to_string(k), fid(9, 1 + k));
        recordOp(db.ctx, op::WithPriority{Priority::numbered(4)});
        recordOp(db.ctx, op::WithProperty{"k", "v"});
      });
    log = db.bytes();
  }
  std::mt19937 gen(11);
  int stops = 0;
  for (int i = 0; i < 3000; ++i) {
    Bytes damaged = log;
    switch (gen() % 3) {
    case 0:
      damaged[gen() % damaged.size()] = static_cast<char>(gen());
      break;
    case 1:
      damaged.resize(gen() % damaged.size());
      break;
    default:
      damaged.insert(gen() % damaged.size(), 1 + gen() % 9, static_cast<char>(gen()));
    }
    try {
      GVMState s = freshState();
      replayInto(s, damaged);
    } catch (const FatalError &) {
      ++stops;
    }
  }
  EXPECT_GT(stops, 0);
}

} // namespace
} // namespace gvm
