// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Open.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace gvm {

namespace {

// The kinds of cache an opening of `kind` takes, in the order tried.
std::vector<CacheSerialization> kindsTaken(CacheSerialization kind) {
  std::vector<CacheSerialization> kinds{kind};
  if (kind == CacheSerialization::BinaryCache)
    kinds.push_back(CacheSerialization::StoreCache);
  return kinds;
}

} // namespace

CacheChoice findLatestCache(FileSystem &fs, CacheSerialization kind, const Text &dir,
                            const Text &knowledgeName, std::span<const Bytes> digests,
                            std::span<const Text> setAside) {
  std::vector<CacheSerialization> kinds = kindsTaken(kind);
  for (size_t i = digests.size(); i-- > 0;)
    for (CacheSerialization k : kinds) {
      Text path = cacheFileName(k, dir, knowledgeName, digests[i]);
      if (std::ranges::find(setAside, path) == setAside.end() && fs.doesFileExist(path))
        return {std::move(path), k, i + 1};
    }
  return {};
}

namespace {

void installStart(GVMState &s) {
  s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(initialOpEnv()));
  s._st_knowledge = CopyOnWrite<Knowledge>(s._st_knowledge->emptyKnowledge());
}

// The newest cache file that an opening could take, decoded on a thread of
// its own while the log is read and hashed: the cache the running digests
// choose is most often that one, and then its decoding no longer waits for
// the whole log's SHA-1. A guess that the digests do not confirm is dropped,
// and so is its failure: only a cache chosen is set aside.
class CacheDecodedAhead {
public:
  CacheDecodedAhead(FileSystem &fs, CacheSerialization kind, const Text &dir,
                    const Text &knowledgeName, CopyOnWrite<Knowledge> prototype,
                    std::span<const Text> setAside)
      : prototype_(std::move(prototype)) {
    std::vector<CacheSerialization> kinds = kindsTaken(kind);
    auto wanted = [&](const Text &name) {
      std::optional<CacheSerialization> k = cacheKindOfName(name, knowledgeName);
      return k && std::ranges::find(kinds, *k) != kinds.end() &&
             std::ranges::find(setAside, joinDirName(dir, name)) == setAside.end();
    };
    file_ = fs.readAheadNewest(dir, wanted);
    if (!file_)
      return;
    CacheSerialization fileKind = *cacheKindOfName(baseName(file_->path), knowledgeName);
    if (!thread_.trySpawn([this, fileKind] {
          decoded_ = readKnowledgeCache(fileKind, *prototype_, file_->content.bytes,
                                        file_->content.mapped);
        }))
      file_.reset(); // no thread to spare: the cache is decoded when chosen
  }
  CacheDecodedAhead(const CacheDecodedAhead &) = delete;
  CacheDecodedAhead &operator=(const CacheDecodedAhead &) = delete;
  ~CacheDecodedAhead() { drop(); }

  // What was read ahead, for the read of the cache chosen.
  const std::optional<ReadAhead> &file() const { return file_; }

  // The decoding of the content of `path` when it is the content read
  // ahead, once it has ended (a content that does not read is its failure;
  // an exception is rethrown). Nothing otherwise.
  std::optional<Result<DecodedCache>> take(const Text &path, const WholeFile &content) {
    if (!file_ || path != file_->path || content.holder != file_->content.holder)
      return std::nullopt;
    std::exception_ptr failure;
    try {
      thread_.join();
    } catch (...) {
      failure = std::current_exception();
    }
    file_.reset();
    if (failure)
      std::rethrow_exception(failure);
    return std::move(decoded_);
  }

  // Waits for the decoding and forgets it.
  void drop() {
    try {
      thread_.join();
    } catch (...) {
      // a guess not taken: its failure goes with it
    }
    file_.reset();
    decoded_ = {};
  }

private:
  static Text baseName(const Text &path) { return path.substr(path.rfind('/') + 1); }

  CopyOnWrite<Knowledge> prototype_; // kept alive for the decoding thread
  std::optional<ReadAhead> file_;
  Result<DecodedCache> decoded_;
  TaskGroup thread_; // last: joined before the rest goes
};

// Written before the command changes the state: a cache written beside the
// command from a snapshot would have every part the command changes copied
// while the snapshot is held, whereas the writing itself holds only a few
// members of the gzip data at a time (writeKnowledgeCache), so the run's
// peak of memory stays near that of a run that writes none.
void writeCache(ActionContext &ctx, CacheSerialization kind, const std::vector<Bytes> &digests,
                const std::vector<Text> &setAside) {
  CacheSerialization written = writableCacheKind(kind, ctx.state()._st_opEnv.get());
  if (written != kind)
    ctx.sayAtLevel(VerbosityLevel::Timid,
                   "Writing the cache as " + showCacheSerialization(written) + ": a " +
                       showCacheSerialization(kind) + " cannot hold a file size of 4 GiB or more");
  warnOnErrorUnit(ctx, withKnowledgeCache(ctx, written, digests, setAside));
}

// One opening, answering the cache it installed (nothing: none); nothing
// when the cache chosen does not read: it is then one of `setAside` (its
// warning given), and the state is as it was.
std::optional<Result<std::optional<Text>>> openOnce(ActionContext &ctx, CacheSerialization kind,
                                                    int64_t replayThreshold,
                                                    std::vector<Text> &setAside) {
  const Text dbPath = ctx.state()._conf_db.mdb_file;
  const Text dir = cacheDirectory(dbPath);
  const Text name = ctx.state()._st_knowledge->knowledgeName();
  CacheDecodedAhead ahead(ctx, kind, dir, name, ctx.state()._st_knowledge, setAside);
  // The digests that name the caches are taken while the log is still read.
  Sha1 running;
  ArrivingSessionDigests digester(running);
  Result<Bytes> log = readWholeFileAsItArrives(
      ctx, dbPath, [&](std::string_view soFar) { digester.arrived(soFar); });
  if (!log)
    return std::unexpected(std::move(log.error()));
  refuseIfNoDatabase(dbPath, *log);

  std::vector<Bytes> digests;
  SplitLog split = digester.finish(*log, digests);

  // The sessions after the cache point lie back to back at the end of the
  // log; a header cut off by the end of the file comes with them, so the
  // replay reports it.
  const LogEnd end = logEnd(*log, split);
  const int64_t cutHeaderBytes = split.cutHeaderBytes;
  // The last whole session, where the next append starts its walk.
  int64_t lastStart = -1, lastEnd = 0;
  size_t whole = split.sessions.size() - (end.cutStart >= 0 ? 1 : 0);
  // No cache is taken for a cut-off session (none is written of one; one an
  // earlier build wrote is passed by): it is always replayed, so its
  // warning is given.
  CacheChoice choice = findLatestCache(ctx, kind, dir, name,
                                       std::span<const Bytes>(digests).first(whole), setAside);
  if (whole > 0) {
    const SessionSlice &last = split.sessions[whole - 1];
    lastStart = static_cast<int64_t>(last.bytes.data() - log->data());
    lastEnd = lastStart + static_cast<int64_t>(last.bytes.size());
  }
  size_t from =
      choice.sessionsCovered < split.sessions.size()
          ? static_cast<size_t>(split.sessions[choice.sessionsCovered].bytes.data() - log->data())
          : log->size() - static_cast<size_t>(cutHeaderBytes);
  split = {};
  if (!choice.path) {
    ahead.drop();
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
    Result<DecodedCache> cache;
    {
      Result<WholeFile> content = ahead.file() ? ctx.takeReadAhead(*choice.path, *ahead.file())
                                               : readWholeStream(ctx, *choice.path);
      if (!content)
        return std::unexpected(std::move(content.error()));
      if (std::optional<Result<DecodedCache>> decoded = ahead.take(*choice.path, *content)) {
        cache = std::move(*decoded);
      } else {
        ahead.drop(); // before this decoding takes its memory
        cache = readKnowledgeCache(choice.kind, *ctx.state()._st_knowledge, content->bytes,
                                   content->mapped);
      }
      // Unmapping the file from every thread that read it, and handing the
      // payload's pages back, take tens of milliseconds.
      ctx.releaseInBackground(std::move(content->holder));
      if (cache)
        ctx.releaseInBackground(std::move(cache->spent));
    }
    ctx.clearStatusLine();
    if (!cache) {
      ctx.sayAtLevel(VerbosityLevel::Quiet,
                     damagedCacheWarning(*choice.path, cache.error().text()));
      setAside.push_back(std::move(*choice.path));
      return std::nullopt;
    }
    GVMState &s = ctx.state();
    s._st_opEnv = CopyOnWrite<OpEnv>(std::make_shared<OpEnv>(std::move(cache->env)));
    s._st_knowledge = CopyOnWrite<Knowledge>(std::move(cache->knowledge));
  }
  std::optional<Text> taken = choice.path;

  std::string_view rest(*log);
  rest.remove_prefix(from);

  ctx.sayStatus("Loading ops");
  LoadCounts counts = loadOpsQuietly(ctx, rest);
  // The registry now reflects the log's whole operations, and nothing else.
  ctx.state()._st_logPosition =
      LogPosition{reflectedLength(end, counts.unreadBytes), false, lastStart, lastEnd};
  // A cache of a log whose last session is cut off (inside an operation or
  // between two) would hide its warning; a knowledge without a stored form
  // (no knowledge at all) has no cache. A cache set aside is written again,
  // however short the replay.
  const bool cutSession = end.cutStart >= 0;
  if ((counts.ops > replayThreshold || !setAside.empty()) && !cutSession &&
      ctx.state()._st_knowledge->serializable()) {
    Bytes().swap(*log); // replayed: its memory goes before the cache's writing takes its own
    writeCache(ctx, kind, digests, setAside);
  }
  return Result<std::optional<Text>>(std::move(taken));
}

} // namespace

Result<CachesOpened> openDB(ActionContext &ctx, CacheSerialization kind, int64_t replayThreshold) {
  // Each cache that does not read is set aside and the opening starts
  // again: the log's bytes before the cache point are gone by then.
  CachesOpened opened;
  for (;;)
    if (std::optional<Result<std::optional<Text>>> r =
            openOnce(ctx, kind, replayThreshold, opened.setAside)) {
      if (!*r)
        return std::unexpected(std::move(r->error()));
      opened.taken = std::move(**r);
      return opened;
    }
}

} // namespace gvm
