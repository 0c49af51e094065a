// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that open one database and append to it while the other runs (two
// scans in two terminals): each registers identities the other's registry
// lacks, so the file must replay to what one run would have built.
#include "GVM/Actions/Ops/FullIdentities.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gvm {
namespace {

using namespace opstest;

// A key names the identity the registry gave it when the operation was
// recorded, though a later registration of the same session takes a
// longer prefix of the same bytes.
TEST(OpsFullIdentities, KeysNameWhatTheRegistryHeldAtEachOperation) {
  FileId x = fid(3, 7, 0x11);                       // key 07 before the session
  FileId wide{int64_t{5} << 30, Bytes(20, '\x42')}; // key 42, written 'j' in full
  FileId y = fid(4, 7, 0x11);                       // same first two bytes as x
  y.digest[2] = '\x22';                             // registered in the session under 07 11
  FidStore registry;
  insertFileId(registry, x);
  insertFileId(registry, wide);
  int64_t before = registry._fs_size;
  insertFileId(registry, y);
  ASSERT_EQ(lookupKnownPrefix(registry, y), Bytes("\x07\x11"));

  Bytes both("\x07\x11");
  Bytes body =
      encodeOps({op::WithKnownFid{both}, op::WithTag{"t"}, op::WithFid{y}, op::WithKnownFid{both},
                 op::WithKnownFid{"\x07"}, op::WithKnownFid{"\x42"}, op::EndSession{}});
  EXPECT_EQ(withFullIdentities(body, registry, before),
            encodeOps({op::WithFid{x}, op::WithTag{"t"}, op::WithFid{y}, op::WithFid{y},
                       op::WithFid{x}, op::WithFid{wide}, op::EndSession{}}));
  // A body that names no key is kept byte for byte.
  Bytes plain = encodeOps({op::WithFid{y}, op::RetailPath{0, "a"}, op::EndSession{}});
  EXPECT_EQ(withFullIdentities(plain, registry, before), plain);
}

struct OpenedRun {
  explicit OpenedRun(const Text &path)
      : ctx(buffer,
            initialGVMState(*appKnowledge(), MetaDB{path}, Verbosity{VerbosityLevel::Timid, false},
                            Ask{}, true, false, std::nullopt)) {
    if (!openDB(ctx, CacheSerialization::BinaryCache, kReplayThreshold))
      fatalError("the database did not open");
  }
  void session(int c, int i) {
    runSession(ctx, runEnv(c), i, kSid, [&] { recordRunSession(ctx, c, i); });
  }
  testsupport::ScriptedFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx;
};

// The shared file replays to the knowledge of one run that recorded its
// sessions one after the other, every identity under its own paths.
void expectAsOneRun(const Bytes &shared, size_t sightings) {
  Db<> one;
  recordSequentially(one, shared);
  std::map<Text, FileId> seen = seenIdentities(shared);
  EXPECT_EQ(seen.size(), sightings);
  EXPECT_EQ(seen, seenIdentities(one.bytes()));
  GVMState replayed = freshState();
  EXPECT_EQ(replayInto(replayed, shared), 0);
  EXPECT_TRUE(replayed._st_knowledge->equals(one.ctx.state()._st_knowledge.get()));
  EXPECT_EQ(replayed._st_opEnv->_openv_fids, one.ctx.state()._st_opEnv->_openv_fids);
}

bool namesKeys(std::string_view session) {
  SessionSplitter split(session);
  SessionOpDecoder ops(*split.next());
  while (const Op *op = ops.nextOp())
    if (std::holds_alternative<op::WithKnownFid>(*op))
      return true;
  return false;
}

TEST(OpsConcurrentRuns, TheRunThatAppendsSecondWritesFullIdentitiesFromThenOn) {
  Db<> seed;
  runSession(seed.ctx, kEnv, 0, kSid, [&] { recordSeed(seed.ctx); });
  size_t seedLength = seed.bytes().size();
  OpenedRun a(seed.path), b(seed.path);
  a.session(0, 0);
  size_t afterA = seed.bytes().size();
  b.session(1, 0);
  size_t afterB = seed.bytes().size();
  b.session(1, 1); // the file is as b left it, but b's keys are still its own
  Bytes shared = seed.bytes();

  // Each run's next append walks from the session it wrote last.
  EXPECT_EQ(a.ctx.state()._st_logPosition,
            (LogPosition{static_cast<int64_t>(afterA), false, static_cast<int64_t>(seedLength),
                         static_cast<int64_t>(afterA)}));
  EXPECT_EQ(b.ctx.state()._st_logPosition,
            (LogPosition{static_cast<int64_t>(shared.size()), true, static_cast<int64_t>(afterB),
                         static_cast<int64_t>(shared.size())}));
  EXPECT_TRUE(a.real.lines().empty());
  EXPECT_EQ(b.real.lines(), std::vector<std::string>{fullIdentitiesNote(seed.path)});
  EXPECT_TRUE(namesKeys(std::string_view(shared).substr(seedLength, afterA - seedLength)));
  EXPECT_FALSE(namesKeys(std::string_view(shared).substr(afterA, afterB - afterA)));
  EXPECT_FALSE(namesKeys(std::string_view(shared).substr(afterB)));
  expectAsOneRun(shared, 1 + 5 + 5 + 6);
}

// Two processes open the database, wait for each other, then append their
// sessions at once.
TEST(OpsConcurrentRuns, TwoProcessesOpenTheDatabaseAndRegisterAtOnce) {
  constexpr int kSessions = 30;
  Db<> seed;
  runSession(seed.ctx, kEnv, 0, kSid, [&] { recordSeed(seed.ctx); });
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int code = 0;
      std::optional<OpenedRun> run;
      try {
        run.emplace(seed.path);
      } catch (...) {
        code = 3;
      }
      // Ready even after a failure, so that the other one is not kept waiting.
      char byte = 'r', ignored;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &ignored, 1) != 0)
        ::_exit(5);
      try {
        for (int i = 0; run && i < kSessions; ++i)
          run->session(c, i);
      } catch (const FatalError &) {
        code = 3;
      } catch (...) {
        code = 4;
      }
      ::_exit(code);
    }
  }
  ::close(ready[1]);
  ::close(go[0]);
  char bytes[2];
  for (ssize_t got = 0, n = 1; got < 2 && n > 0; got += n)
    n = ::read(ready[0], bytes, 2);
  ::close(go[1]); // both have opened the database (or failed): go
  ::close(ready[0]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Bytes shared = seed.bytes();
  ASSERT_EQ(splitSessions(shared).sessions.size(), 1u + 2 * kSessions);
  expectAsOneRun(shared, 1 + 2 * (5 + 6 * (kSessions - 1)));
}

// A run that read a last session cut off right after its header counts
// none of it: the next append drops that header, so another run's session
// in its place, even one exactly as long, tells this run that the file has
// changed.
TEST(OpsConcurrentRuns, ADroppedHeaderLeavesNoLengthToMistake) {
  Db<> seed;
  runSession(seed.ctx, kEnv, 0, kSid, [&] { recordSeed(seed.ctx); });
  const Bytes seedLog = seed.bytes();
  auto withCutHeader = [&](const Text &envId) {
    fstest::writeFile(seed.path, seedLog + sessionHeader(kSid, envId, 9, 500));
  };
  // How long b's session is once the cut header is gone.
  withCutHeader("e");
  int64_t bLength = 0;
  {
    OpenedRun b(seed.path);
    b.session(1, 0);
    bLength = static_cast<int64_t>(seed.bytes().size() - seedLog.size());
  }
  // A cut header of that very length.
  Text envId(static_cast<size_t>(bLength - static_cast<int64_t>(sessionHeader(kSid, "", 9, 500).size())),
             'e');
  withCutHeader(envId);
  ASSERT_EQ(fstest::readFile(seed.path).size(), seedLog.size() + static_cast<size_t>(bLength));
  OpenedRun a(seed.path), b(seed.path);
  b.session(1, 0);
  ASSERT_EQ(seed.bytes().size(), seedLog.size() + static_cast<size_t>(bLength));
  a.session(0, 0);
  EXPECT_EQ(a.real.lines(), (std::vector<std::string>{cutOffReadWarning(seed.path, 0),
                                                      fullIdentitiesNote(seed.path)}));
  expectAsOneRun(seed.bytes(), 1 + 5 + 5);
}

// Openings while another process appends never see its session
// half-written: each waits for the append's lock.
TEST(OpsConcurrentRuns, OpeningsWhileAnotherProcessAppends) {
  constexpr int kSessions = 300;
  Db<> seed;
  runSession(seed.ctx, kEnv, 0, kSid, [&] { recordSeed(seed.ctx); });
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    int code = 0;
    try {
      testsupport::ScriptedFS real;
      IOWithBuffer buffer(real);
      ActionContext ctx(buffer, freshState(seed.path));
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1)
        ::_exit(5);
      // Large bodies: each append takes many writes.
      for (int i = 0; i < kSessions; ++i)
        runSession(ctx, runEnv(1), i, kSid, [&] {
          recordOp(ctx, op::WithTag{Text(20000, static_cast<char>('a' + i % 26))});
        });
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  int openings = 0, status = 0;
  std::vector<std::string> lines;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    OpenedRun run(seed.path);
    ++openings;
    for (const std::string &line : run.real.lines())
      lines.push_back(line);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(openings, 0);
  EXPECT_EQ(lines, std::vector<std::string>{});
  EXPECT_EQ(splitSessions(seed.bytes()).sessions.size(), 1u + kSessions);
}

} // namespace
} // namespace gvm
