// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Open.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Utils/Digest.hpp"

#include <vector>

namespace gvm {

CacheChoice findLatestCache(FileSystem &fs, CacheSerialization kind, const Text &dir,
                            const Text &knowledgeName, std::span<const Bytes> digests) {
  std::vector<CacheSerialization> kinds{kind};
  if (kind == CacheSerialization::BinaryCache)
    kinds.push_back(CacheSerialization::StoreCache);
  for (size_t i = digests.size(); i-- > 0;)
    for (CacheSerialization k : kinds) {
      Text path = cacheFileName(k, dir, knowledgeName, digests[i]);
      if (fs.doesFileExist(path))
        return {std::move(path), k, i + 1};
    }
  return {};
}

namespace {

void installStart(GVMState &s) {
  s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(initialOpEnv()));
  s._st_knowledge = CopyOnWrite<Knowledge>(s._st_knowledge->emptyKnowledge());
}

void startCacheWrite(ActionContext &ctx, CacheSerialization kind, std::vector<Bytes> digests) {
  ctx.forkFS([kind, digests = std::move(digests)](FileSystem &fs) {
    ActionContext &task = actionContextOf(fs);
    CacheSerialization written = writableCacheKind(kind, task.state()._st_opEnv.get());
    if (written != kind)
      task.sayAtLevel(VerbosityLevel::Timid, "Writing the cache as " +
                                                 showCacheSerialization(written) + ": a " +
                                                 showCacheSerialization(kind) +
                                                 " cannot hold a file size of 4 GiB or more");
    warnOnErrorUnit(task, withKnowledgeCache(task, written, digests));
  });
}

} // namespace

Result<void> openDB(ActionContext &ctx, CacheSerialization kind, int64_t replayThreshold) {
  const Text dbPath = ctx.state()._conf_db.mdb_file;
  const Text dir = cacheDirectory(dbPath);
  // The digests that name the caches are taken while the log is still read.
  Sha1 running;
  ArrivingSessionDigests digester(running);
  Result<Bytes> log = readWholeFileAsItArrives(
      ctx, dbPath, [&](std::string_view soFar) { digester.arrived(soFar); });
  if (!log)
    return std::unexpected(std::move(log.error()));

  std::vector<Bytes> digests;
  SplitLog split = digester.finish(*log, digests);
  const Text name = ctx.state()._st_knowledge->knowledgeName();

  CacheChoice choice = findLatestCache(ctx, kind, dir, name, digests);
  // The sessions after the cache point lie back to back at the end of the
  // log; a header cut off by the end of the file comes with them, so the
  // replay reports it.
  const auto logSize = static_cast<int64_t>(log->size());
  const int64_t cutHeaderBytes = split.cutHeaderBytes;
  size_t from =
      choice.sessionsCovered < split.sessions.size()
          ? static_cast<size_t>(split.sessions[choice.sessionsCovered].bytes.data() - log->data())
          : log->size() - static_cast<size_t>(cutHeaderBytes);
  split = {};
  if (!choice.path) {
    installStart(ctx.state());
  } else {
    // Only the rest after the cache point is replayed: the log's memory goes
    // back before the cache's payload and knowledge take theirs.
    {
      Bytes whole = std::move(*log); // takes the buffer, which goes at the end of the block
      *log = whole.substr(from);
    }
    from = 0;
    ctx.sayStatus("Loading cache. Please wait...");
    DecodedCache cache;
    {
      Result<WholeFile> content = readWholeStream(ctx, *choice.path);
      if (!content)
        return std::unexpected(std::move(content.error()));
      cache = decodeKnowledgeCache(choice.kind, *ctx.state()._st_knowledge, content->bytes);
    }
    GVMState &s = ctx.state();
    s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(std::move(cache.env)));
    s._st_knowledge = CopyOnWrite<Knowledge>(std::move(cache.knowledge));
    ctx.clearStatusLine();
  }

  std::string_view rest(*log);
  rest.remove_prefix(from);

  ctx.sayStatus("Loading ops");
  LoadCounts counts = loadOpsQuietly(ctx, rest);
  // The registry now reflects the log's whole operations, and nothing else.
  ctx.state()._st_logPosition = LogPosition{logSize - counts.unreadBytes};
  // A cache of a log cut inside an operation would hide its warning; a
  // knowledge without a stored form (no knowledge at all) has no cache.
  bool cutInsideOp = counts.unreadBytes > cutHeaderBytes;
  if (counts.ops > replayThreshold && !cutInsideOp && ctx.state()._st_knowledge->serializable())
    startCacheWrite(ctx, kind, std::move(digests));
  return {};
}

} // namespace gvm
