// SPDX-License-Identifier: GPL-3.0-or-later
// Replaying a log into the application knowledge, as opening the database
// does from no cache (loadOpsQuietly). A damaged log can hold any sequence
// of operations, so this is where the interpreter, the fold, the story
// trees and the registry meet hostile input. Checks: only the documented
// stops (reading's, the interpreter's and the fold's); the replay ends as
// applying every operation read, one by one, to the initial state ends
// (same stop, same counts, same environment and knowledge); the one
// warning exactly for a log cut inside an operation; and opening from a
// cache of each kind, written after the first half of the sessions, ends
// in the same state (the cache reads back equal, and so does what the rest
// of the log makes of it); and the replay on threads ends as the one on
// the caller's thread.

#include "LogChecks.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Show.hpp"

namespace {

using namespace gvm;
using gvm::fuzz::require;

// The stops of the interpreter and the fold for operations in any order:
// outside a session, a backup path without a file, a registry key that
// names nothing, two identities with one digest, sizes that overflow, paths
// deeper than the trees hold.
const gvm::fuzz::FatalPatterns kFoldStops = {"Nothing: Expected EnvironmentId",
                                             "Nothing: Expected TimeStamp",
                                             "Trying to set BackupPath with unset file Id",
                                             "No known fid with prefix *",
                                             "Found a SHA1 collision for *",
                                             "File set size overflows: *",
                                             "Path too deep for a story tree: *",
                                             "Path too deep for a path trie: *"};

bool allowed(const std::string &message) {
  return gvm::fuzz::matchesFatal(message, gvm::fuzz::kLogStops) ||
         gvm::fuzz::matchesFatal(message, kFoldStops);
}

// Lines are counted, the status line dropped.
class SilentFS final : public RealFS {
public:
  void putLine(const OutputLine &) override { ++lines; }
  void putStatus(const Text &) override {}
  void clearStatus() override {}
  int lines = 0;
};

GVMState startState(const Knowledge &proto) {
  return initialGVMState(proto, MetaDB{"db.gvm"}, Verbosity{VerbosityLevel::Quiet, true}, Ask{},
                         true, false, std::nullopt);
}

struct Replay {
  std::optional<std::string> stop;
  int64_t ops = 0, facts = 0;
};

// Every operation read, applied one by one in log order until a stop.
Replay replayOneByOne(GVMState &s, const gvm::fuzz::LogReading &read) {
  Replay r;
  try {
    for (const auto &session : read.sessions)
      for (const VOp &op : session.ops) {
        r.facts += static_cast<int64_t>(applyOp(s, vopToOp(op)).size());
        ++r.ops;
      }
  } catch (const FatalError &e) {
    if (!allowed(e.message()))
      gvm::fuzz::fault("a stop that replaying a log does not name", e.message());
    r.stop = e.message();
    return r;
  }
  r.stop = read.stop;
  return r;
}

// Opening from a cache: the state after the first half of the sessions
// goes through a cache of each kind, the rest of the log is replayed on
// top of what it reads back, and the end is the same as the whole replay's.
void checkFromCache(std::string_view log, const gvm::fuzz::LogReading &read, const OpEnv &env,
                    const Knowledge &k, const Knowledge &proto) {
  size_t from = read.sessions.empty() ? 0 : read.sessions[read.sessions.size() / 2].start;
  for (CacheSerialization asked :
       {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    SilentFS fs;
    ActionContext ctx(fs, startState(proto));
    (void)loadOpsQuietly(ctx, log.substr(0, from));
    const OpEnv &half = ctx.state()._st_opEnv.get();
    CacheSerialization kind = writableCacheKind(asked, half);
    Bytes cache = gvm::fuzz::mustSucceed("writing the cache of a replayed state", [&] {
      return encodeKnowledgeCache(kind, half, ctx.state()._st_knowledge.get());
    });
    DecodedCache back = gvm::fuzz::mustSucceed("reading the cache of a replayed state", [&] {
      return decodeKnowledgeCache(kind, proto, cache);
    });
    require(back.env == half, "a replayed environment comes back from its cache different",
            showCacheSerialization(kind));
    require(back.knowledge->equals(ctx.state()._st_knowledge.get()),
            "a replayed knowledge comes back from its cache different",
            showCacheSerialization(kind));
    GVMState &s = ctx.state();
    s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(std::move(back.env)));
    s._st_knowledge = CopyOnWrite<Knowledge>(std::move(back.knowledge));
    gvm::fuzz::mustSucceed("replaying the rest of a log after its cache",
                           [&] { return loadOpsQuietly(ctx, log.substr(from)); });
    require(ctx.state()._st_opEnv.get() == env,
            "a replay from a cache leaves another environment than the whole replay",
            showCacheSerialization(kind));
    require(ctx.state()._st_knowledge.get().equals(k),
            "a replay from a cache leaves another knowledge than the whole replay",
            showCacheSerialization(kind));
  }
}

} // namespace

GVM_FUZZ_TARGET(input) {
  static const KnowledgePtr proto = appKnowledge();
  SilentFS fs;
  ActionContext ctx(fs, startState(*proto));
  std::optional<std::string> stop;
  const LoadCounts counts = [&] {
    try {
      return loadOpsQuietly(ctx, input);
    } catch (const FatalError &e) {
      if (!allowed(e.message()))
        gvm::fuzz::fault("a stop that loading a log does not name", e.message());
      stop = e.message();
      return LoadCounts{};
    }
  }();

  // The replay on threads, with small batches, ends as the one on this
  // thread: the same stop, or the same counts, environment and knowledge.
  for (unsigned threads : {2u, 3u}) {
    SilentFS tfs;
    ActionContext tctx(tfs, startState(*proto));
    std::optional<std::string> tstop;
    LoadCounts tcounts;
    try {
      tcounts = loadOpsWith(tctx, input, ReplayPlan{threads, 1 + input.size() % 7});
    } catch (const FatalError &e) {
      tstop = e.message();
    }
    require(tstop == stop, "the replay on threads stops otherwise than on one",
            tstop.value_or("no stop") + " / " + stop.value_or("no stop"));
    if (!stop) {
      require(tcounts == counts && tfs.lines == fs.lines,
              "the replay on threads counts or warns otherwise than on one");
      require(tctx.state()._st_opEnv.get() == ctx.state()._st_opEnv.get(),
              "the replay on threads leaves another environment than on one");
      require(tctx.state()._st_knowledge.get().equals(ctx.state()._st_knowledge.get()),
              "the replay on threads leaves another knowledge than on one");
    }
  }

  gvm::fuzz::LogReading read = gvm::fuzz::readLog(input);
  GVMState plain = startState(*proto);
  Replay model = replayOneByOne(plain, read);
  require(stop == model.stop, "loading stops otherwise than applying the operations one by one",
          stop.value_or("no stop") + " / " + model.stop.value_or("no stop"));
  if (stop)
    return; // the state is not to be used after a stop

  int64_t unread = read.cutHeaderBytes + (read.sessions.empty() ? 0 : read.sessions.back().unread);
  require(counts.ops == model.ops && counts.facts == model.facts && counts.unreadBytes == unread,
          "loading counts otherwise than applying the operations one by one");
  // Warned of whenever the last session holds less than its header says,
  // none of it left unread included.
  const bool cut =
      read.cutHeaderBytes > 0 || (!read.sessions.empty() && read.sessions.back().cutOff);
  require(fs.lines == (cut ? 1 : 0), "loading warns otherwise than the log is cut");
  const OpEnv &env = ctx.state()._st_opEnv.get();
  const Knowledge &k = ctx.state()._st_knowledge.get();
  require(env == plain._st_opEnv.get(),
          "loading leaves another environment than applying the operations one by one",
          showOpEnv(env));
  require(k.equals(plain._st_knowledge.get()),
          "loading leaves another knowledge than applying the operations one by one");
  checkFromCache(input, read, env, k, *proto);
}
