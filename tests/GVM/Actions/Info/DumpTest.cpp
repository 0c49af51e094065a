// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Dump.hpp"

#include "GVM/Actions/OpsFixture.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/V0/Encoding.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using opstest::fatalMessage;
using opstest::fid;
using opstest::freshState;
using opstest::kEnv;

Bytes session(const Text &id, TimeStamp ts, const std::vector<Op> &body) {
  Bytes b = beEncode([&](BeWriter &w) {
    for (const auto &op : body)
      putOp(w, op);
  });
  return sessionHeader(id, kEnv, ts, static_cast<int64_t>(b.size())) + b;
}

Bytes legacySession(const Text &id, TimeStamp ts, const std::vector<v0::Op> &body) {
  Bytes b = beEncode([&](BeWriter &w) {
    for (const auto &op : body)
      v0::putV0Op(w, op);
  });
  return beEncode([&](BeWriter &w) {
           putOp(w, op::StartSession{SessionVersion::V0, id, kEnv, ts,
                                     static_cast<int64_t>(b.size())});
         }) +
         b;
}

const FileId kF = fid(5, 0xab, 0xcd);
const std::string kFShow = "FileId(5, \"abcd111111111111111111111111111111111111\")";

// A current session, a legacy one, then a current one.
Bytes mixedLog() {
  return session("a", 100,
                 {op::WithStorage{"s", "/r"}, op::RetailPath{0, "x/y"}, op::WithFid{kF}, op::Seen{},
                  op::EndSession{}}) +
         legacySession("b", 200, {v0::MTag{"old"}, v0::EndSession{}}) +
         session("c", 300, {op::AddStorageLabel{"s", "disk"}, op::EndSession{}});
}

struct Dumper {
  testsupport::ScriptedFS fs;
  IOWithBuffer buffer{fs};
  ActionContext ctx{buffer, freshState("db.gvm")};
};

TEST(DumpDB, EveryBodyOperationInFileOrder) {
  Dumper d;
  dumpDB(d.ctx, mixedLog());
  EXPECT_EQ(d.fs.lines(), (std::vector<std::string>{
                              "VOp0_1 (WithStorage \"s\" \"/r\")",
                              "VOp0_1 (RetailPath 0 \"x/y\")",
                              "VOp0_1 (WithFid " + kFShow + ")",
                              "VOp0_1 Seen",
                              "VOp0_1 EndSession",
                              "VOp0 (MTag \"old\")",
                              "VOp0 EndSession",
                              "VOp0_1 (AddStorageLabel \"s\" \"disk\")",
                              "VOp0_1 EndSession",
                          }));
  // Nothing was applied or recorded.
  EXPECT_TRUE(kd_files(d.ctx.state()._st_knowledge.get()).empty());
  EXPECT_EQ(d.buffer.bufferContents().count, 0);
}

TEST(DumpDB, EmptyLogAndEndOnlySession) {
  Dumper empty;
  dumpDB(empty.ctx, "");
  EXPECT_TRUE(empty.fs.events().empty());

  Dumper one;
  dumpDB(one.ctx, session("a", 1, {op::EndSession{}}));
  EXPECT_EQ(one.fs.lines(), std::vector<std::string>{"VOp0_1 EndSession"});
}

// A last session cut inside an operation: its whole operations, then the
// warning. Damage elsewhere: the lines before it, then the stop.
TEST(DumpDB, CutOffAndDamagedLogs) {
  Bytes whole = session("a", 1, {op::WithTag{"t"}, op::EndSession{}});
  Bytes last = session("b", 2, {op::WithTag{"u"}, op::WithTag{"long tag"}, op::EndSession{}});
  Dumper cut;
  dumpDB(cut.ctx, whole + last.substr(0, last.size() - 4));
  EXPECT_EQ(cut.fs.lines(),
            (std::vector<std::string>{
                "VOp0_1 (WithTag \"t\")", "VOp0_1 EndSession", "VOp0_1 (WithTag \"u\")",
                "Warning: db.gvm: the last session is cut off; the last 14 bytes of "
                "the file were not read"}));

  // Cut between two operations (before its EndSession): none left unread.
  Dumper between;
  dumpDB(between.ctx, whole + last.substr(0, last.size() - 1));
  EXPECT_EQ(between.fs.lines().back(), "Warning: db.gvm: the last session is cut off; the last 0 "
                                       "bytes of the file were not read");

  Bytes damaged = whole + session("b", 2, {op::WithTag{"u"}}) + "\x45";
  Dumper d;
  EXPECT_EQ(fatalMessage([&] { dumpDB(d.ctx, damaged); }), "StartSession expected");
  EXPECT_EQ(d.fs.lines(), (std::vector<std::string>{"VOp0_1 (WithTag \"t\")", "VOp0_1 EndSession",
                                                    "VOp0_1 (WithTag \"u\")"}));
}

// Each way a log's bytes can fail to read is a stop for damaged data, not
// one for a broken invariant.
TEST(DumpDB, DamageIsStoppedAsDamagedData) {
  Bytes whole = session("a", 1, {op::WithTag{"t"}, op::EndSession{}});
  auto withBody = [](const Bytes &body) {
    return sessionHeader("b", kEnv, 2, static_cast<int64_t>(body.size())) + body;
  };
  const Bytes logs[] = {
      whole + "\x45",                      // no header where one begins
      whole + withBody("X"),               // an operation of no known tag
      whole + withBody("t\x00\x00"),       // an operation cut inside a whole session
      whole + legacySession("c", 3, {}) + "Q", // no header after a legacy session
  };
  for (const Bytes &log : logs) {
    Dumper d;
    EXPECT_THROW(dumpDB(d.ctx, log), DamagedData) << showBytes(log);
  }
}

TEST(DumpFacts, EveryFactOfTheReplay) {
  Dumper d;
  LoadCounts c = dumpFacts(d.ctx, mixedLog());
  EXPECT_EQ(d.fs.lines(), (std::vector<std::string>{
                              "StorageSeen {fact_ts = 100, fact_env = \"" + kEnv +
                                  "\", fact_storage = \"s\", fact_path = \"/r\"}",
                              "FileSeen {fact_ts = 100, fact_file = " + kFShow +
                                  ", fact_storage = \"s\", fact_path = \"x/y\"}",
                              "LabelStorage {fact_storage = \"s\", fact_tag = \"disk\"}",
                          }));
  EXPECT_EQ(c.facts, 3);
  // The state is the replay's.
  EXPECT_EQ(kd_files(d.ctx.state()._st_knowledge.get()).size(), 1u);

  Dumper empty;
  EXPECT_EQ(dumpFacts(empty.ctx, ""), LoadCounts{});
  EXPECT_EQ(empty.fs.lines(), std::vector<std::string>{});
}

// Every cut and every flipped byte of a log: both dumps end normally or with
// a fatal stop, never anything worse (run under the sanitizers).
TEST(Dumps, DamagedLogsEndCleanly) {
  const Bytes log = mixedLog();
  auto survives = [](const Bytes &bytes) {
    for (int which = 0; which < 2; ++which) {
      Dumper d;
      try {
        if (which == 0)
          dumpDB(d.ctx, bytes);
        else
          (void)dumpFacts(d.ctx, bytes);
      } catch (const FatalError &) {
      }
    }
  };
  for (size_t n = 0; n <= log.size(); ++n)
    survives(log.substr(0, n));
  for (size_t i = 0; i < log.size(); ++i)
    for (unsigned char x : {0x01, 0x80, 0xff}) {
      Bytes b = log;
      b[i] = static_cast<char>(static_cast<unsigned char>(b[i]) ^ x);
      survives(b);
    }
}

} // namespace
} // namespace gvm
