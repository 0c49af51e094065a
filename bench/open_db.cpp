// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a database of about 10,000,000 operations (1,000,000 files): from
// the log alone, then from a cache of each kind, with the cache load taken
// apart by stage. A timed program: every measurement runs in a child process
// of a small parent, so the peak resident memory a child reports is its own.
//
// The log, recorded through the real session writer: 1,000 storages of 100
// directories with 10 files each; a first scan of every storage (a path
// edit, a new identity and a sighting per file, a priority on every tenth
// directory), two rescans of every storage and a third of a third of them
// (the files seen again by their registry keys).
//
// Usage: bench_open_db [scratch directory [log|b|s]]
// A scratch directory given is kept, and a database already there is used
// again; with a kind, one opening of that kind runs in this process alone
// (for a profiler).
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/HeapGrowth.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace gvm {
namespace {

constexpr int kStorages = 1000, kDirs = 100, kFiles = 10;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What a child reports: its numbers, its processor time (user and system)
// and its peak resident memory.
struct Child {
  std::vector<double> values;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

Child inChild(const std::function<std::vector<double>()> &work) {
  int fds[2];
  if (::pipe(fds) != 0)
    std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::vector<double> v = work();
    if (::write(fds[1], v.data(), v.size() * sizeof(double)) < 0)
      std::_Exit(2);
    std::_Exit(0);
  }
  ::close(fds[1]);
  Child c;
  double d;
  while (::read(fds[0], &d, sizeof d) == static_cast<ssize_t>(sizeof d))
    c.values.push_back(d);
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measurement failed\n");
    std::exit(1);
  }
  c.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  c.cpuSeconds = secs(ru.ru_utime) + secs(ru.ru_stime);
  return c;
}

RealFSConfig quietConfig() {
  static std::FILE *null = std::fopen("/dev/null", "w");
  RealFSConfig c;
  c.out = null;
  c.err = null;
  return c;
}

GVMState stateFor(const Text &db) {
  return initialGVMState(*appKnowledge(), MetaDB{db}, Verbosity{VerbosityLevel::Quiet, false},
                         UseDefault{}, true, false, std::nullopt);
}

FileId fileOf(int64_t n) {
  return FileId{1000 + n * 37 % 5'000'000, sha1ShortStrict(std::to_string(n))};
}

void recordScan(ActionContext &ctx, int storage, int round) {
  char sid[40];
  std::snprintf(sid, sizeof sid, "%08x6e1f4c2a9d3b%012d", storage * 2654435761u, storage);
  runSession(ctx, "0123456789abcdef0123456789abcdef", 1'000'000 + round * 10'000 + storage,
             ctx.newRandomId(), [&] {
               recordOp(ctx, op::WithStorage{sid, "/media/disk" + std::to_string(storage)});
               for (int d = 0; d < kDirs; ++d) {
                 Text dir =
                     "photos/" + std::to_string(2000 + d % 20) + "/album-" + std::to_string(d);
                 if (round == 0 && d % 10 == 0) {
                   recordOp(ctx, op::WithPriority{Priority::numbered(5)});
                   recordPath(ctx, dir);
                   recordOp(ctx, op::MarkPath{});
                 }
                 for (int f = 0; f < kFiles; ++f) {
                   recordPath(ctx, dir + "/IMG_" + std::to_string(10000 + f) + ".jpg");
                   recordFid(ctx, fileOf((int64_t{storage} * kDirs + d) * kFiles + f));
                   recordOp(ctx, op::Seen{});
                 }
               }
             });
}

std::vector<Bytes> digestsOf(std::string_view log) {
  SplitLog split = splitSessions(log);
  Sha1 running;
  return sessionDigests(split.sessions, running);
}

// Records the log in dirs[0] and links it into the others; writes the "b"
// cache in dirs[1], the "s" cache in dirs[2]. Gives the operations and the
// seconds each cache write took.
std::vector<double> build(const std::vector<Text> &dirs) {
  RealFS real(quietConfig());
  IOWithBuffer buffer(real);
  Text db = dirs[0] + "/db.gvm";
  ActionContext ctx(buffer, stateFor(db));
  for (int round = 0; round < 4; ++round)
    for (int s = 0; s < kStorages; ++s)
      if (round < 3 || s % 3 == 0)
        recordScan(ctx, s, round);
  Bytes log = *readWholeFile(real, db);
  std::vector<Bytes> digests = digestsOf(log);
  std::vector<double> out;
  {
    ActionContext count(buffer, stateFor(db));
    out.push_back(static_cast<double>(loadOpsQuietly(count, log).ops));
    out.push_back(static_cast<double>(log.size()));
  }
  for (size_t k = 1; k < 3; ++k) {
    std::filesystem::create_hard_link(db, dirs[k] + "/db.gvm");
    ctx.state()._conf_db.mdb_file = dirs[k] + "/db.gvm";
    auto t0 = Clock::now();
    auto kind = k == 1 ? CacheSerialization::BinaryCache : CacheSerialization::StoreCache;
    if (!withKnowledgeCache(ctx, kind, digests))
      std::abort();
    out.push_back(since(t0));
  }
  return out;
}

// The whole opening, as a command does it. The state is left to the end of
// the process, so the child's processor time is the opening's.
std::vector<double> openWhole(const Text &dir, CacheSerialization kind) {
  auto *real = new RealFS(quietConfig());
  auto *buffer = new IOWithBuffer(*real);
  auto *ctx = new ActionContext(*buffer, stateFor(dir + "/db.gvm"));
  auto t0 = Clock::now();
  if (!openDB(*ctx, kind, std::numeric_limits<int64_t>::max()))
    std::abort();
  double seconds = since(t0);
  real->backgroundTasks().waitAll(); // the opening's releases, before the child reports
  return {seconds};
}

// The cache load taken apart: log read, split and running digests; the
// cache file read; gunzip; environment; knowledge.
std::vector<double> openStages(const Text &dir, CacheSerialization kind) {
  RealFS real(quietConfig());
  std::vector<double> t;
  auto t0 = Clock::now();
  Bytes log = *readWholeFile(real, dir + "/db.gvm");
  std::vector<Bytes> digests = digestsOf(log);
  t.push_back(since(t0));
  KnowledgePtr proto = appKnowledge();
  CacheChoice choice = findLatestCache(real, kind, dir, proto->knowledgeName(), digests);
  t0 = Clock::now();
  WholeFile whole = *readWholeStream(real, *choice.path);
  std::string_view content = whole.bytes;
  t.push_back(since(t0));
  t0 = Clock::now();
  Bytes payload = *gzipDecompress(content);
  t.push_back(since(t0));
  if (kind == CacheSerialization::BinaryCache) {
    BeReader r(payload);
    t0 = Clock::now();
    OpEnv env = getOpEnv(r);
    t.push_back(since(t0));
    t0 = Clock::now();
    KnowledgePtr k = proto->getKnowledge(env._openv_fids, r);
    t.push_back(since(t0));
  } else {
    LeReader r(payload);
    t0 = Clock::now();
    OpEnv env = peekOpEnv(r);
    t.push_back(since(t0));
    t0 = Clock::now();
    KnowledgePtr k = proto->peek(r);
    t.push_back(since(t0));
  }
  t.push_back(static_cast<double>(content.size()));
  t.push_back(static_cast<double>(payload.size()));
  return t;
}

// The fastest of the runs, by the clock and by processor time (the machine
// may be shared), and the largest peak.
struct Best {
  double seconds = 0, cpuSeconds = 0, peakMiB = 0;
};
Best bestOf(const std::function<std::vector<double>()> &work) {
  Best b;
  for (int i = 0; i < kRuns; ++i) {
    Child c = inChild(work);
    if (b.seconds == 0 || c.values[0] < b.seconds)
      b.seconds = c.values[0];
    if (b.cpuSeconds == 0 || c.cpuSeconds < b.cpuSeconds)
      b.cpuSeconds = c.cpuSeconds;
    b.peakMiB = std::max(b.peakMiB, c.peakMiB);
  }
  return b;
}

int run(int argc, char **argv) {
  Text root;
  bool made = argc < 2;
  if (made) {
    char tmpl[] = "/tmp/gvm-open-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
      return 1;
    root = tmpl;
  } else {
    root = argv[1];
  }
  std::vector<Text> dirs = {root + "/log", root + "/b", root + "/s"};
  for (const auto &d : dirs)
    std::filesystem::create_directories(d);

  if (argc > 2) {
    Text k = argv[2];
    size_t d = k == "b" ? 1 : k == "s" ? 2 : 0;
    double s = openWhole(dirs[d], d == 2 ? CacheSerialization::StoreCache
                                         : CacheSerialization::BinaryCache)[0];
    std::printf("%s: %.3f s\n", k.c_str(), s);
    return 0;
  }

  auto t0 = Clock::now();
  double ops = 0;
  if (!std::filesystem::exists(dirs[2] + "/db.gvm")) {
    Child built = inChild([&] { return build(dirs); });
    ops = built.values[0];
    std::printf("log: %.0f operations, %.1f MB, recorded in %.1f s (peak %.0f MiB)\n", ops,
                built.values[1] / 1e6, since(t0), built.peakMiB);
    std::printf("cache writes: b %.2f s, s %.2f s\n\n", built.values[2], built.values[3]);
  } else {
    ops = inChild([&] {
            RealFS real(quietConfig());
            IOWithBuffer buffer(real);
            ActionContext count(buffer, stateFor(dirs[0] + "/db.gvm"));
            Bytes log = *readWholeFile(real, dirs[0] + "/db.gvm");
            return std::vector<double>{static_cast<double>(loadOpsQuietly(count, log).ops)};
          }).values[0];
    std::printf("log: %.0f operations (recorded before)\n\n", ops);
  }

  Best log = bestOf([&] { return openWhole(dirs[0], CacheSerialization::BinaryCache); });
  std::printf("%-20s %8s %8s %12s %9s %9s %9s\n", "opening", "seconds", "cpu s", "ops/s",
              "peak MiB", "speed-up", "cpu s-up");
  std::printf("%-20s %8.3f %8.3f %12.0f %9.0f %9s %9s\n", "from the log", log.seconds,
              log.cpuSeconds, ops / log.seconds, log.peakMiB, "1.0", "1.0");
  const struct {
    const char *name;
    size_t dir;
    CacheSerialization kind;
  } caches[] = {{"from a \"b\" cache", 1, CacheSerialization::BinaryCache},
                {"from an \"s\" cache", 2, CacheSerialization::StoreCache}};
  for (const auto &c : caches) {
    Best b = bestOf([&] { return openWhole(dirs[c.dir], c.kind); });
    std::printf("%-20s %8.3f %8.3f %12s %9.0f %9.1f %9.1f\n", c.name, b.seconds, b.cpuSeconds, "-",
                b.peakMiB, log.seconds / b.seconds, log.cpuSeconds / b.cpuSeconds);
  }
  std::printf("\ncache load by stage (seconds, fastest of %d)\n", kRuns);
  std::printf("%-6s %10s %10s %10s %10s %10s %10s %10s\n", "kind", "log+sha1", "file read",
              "gunzip", "env", "knowledge", "file MB", "payload MB");
  for (const auto &c : caches) {
    std::vector<double> best;
    for (int i = 0; i < kRuns; ++i) {
      Child s = inChild([&] { return openStages(dirs[c.dir], c.kind); });
      if (best.empty())
        best = s.values;
      for (size_t k = 0; k < 5; ++k)
        best[k] = std::min(best[k], s.values[k]);
    }
    std::printf("%-6c %10.3f %10.3f %10.3f %10.3f %10.3f %10.1f %10.1f\n", cacheKindLetter(c.kind),
                best[0], best[1], best[2], best[3], best[4], best[5] / 1e6, best[6] / 1e6);
  }
  if (made)
    std::filesystem::remove_all(root);
  return 0;
}

} // namespace
} // namespace gvm

// The heap is tuned as the program's own start tunes it.
int main(int argc, char **argv) {
  gvm::tuneHeapGrowth();
  return gvm::run(argc, argv);
}
