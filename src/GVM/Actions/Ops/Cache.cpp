// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Cache.hpp"

#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/Hex.hpp"
#include "GVM/Utils/Pages.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace gvm {

void showsPrecCacheSerialization(std::string &out, int, CacheSerialization c) {
  out += c == CacheSerialization::BinaryCache ? "BinaryCache" : "StoreCache";
}

std::string showCacheSerialization(CacheSerialization c) {
  std::string out;
  showsPrecCacheSerialization(out, 0, c);
  return out;
}

std::string showCacheSerializations(const std::vector<CacheSerialization> &cs) {
  std::string out;
  showsList(out, cs,
            [](std::string &o, CacheSerialization c) { showsPrecCacheSerialization(o, 0, c); });
  return out;
}

char cacheKindLetter(CacheSerialization c) {
  return c == CacheSerialization::BinaryCache ? 'b' : 's';
}

Text cacheDirectory(const Text &dbPath) {
  size_t slash = dbPath.find_last_of('/');
  if (slash == Text::npos)
    return ".";
  Text dir = dbPath.substr(0, slash + 1);
  size_t last = dir.find_last_not_of('/');
  if (last == Text::npos)
    return dir; // only "/" characters: kept as they are
  dir.resize(last + 1);
  return dir;
}

Text cacheFileName(CacheSerialization kind, const Text &dir, const Text &knowledgeName,
                   std::string_view digest) {
  Text name = "cache_";
  name += cacheKindLetter(kind);
  name += '-';
  name += knowledgeName;
  name += '.';
  name += hexOfBytes(digest.substr(0, 6));
  if (!dir.empty() && dir.back() == '/')
    return dir + name;
  return dir + "/" + name;
}

std::optional<CacheSerialization> cacheKindOfName(std::string_view fileName,
                                                  std::string_view knowledgeName) {
  constexpr size_t kDigits = 12;
  std::string_view rest = fileName;
  if (!rest.starts_with("cache_") || rest.size() < 8)
    return std::nullopt;
  char letter = rest[6];
  rest.remove_prefix(8);
  if (fileName[7] != '-' || !rest.starts_with(knowledgeName))
    return std::nullopt;
  rest.remove_prefix(knowledgeName.size());
  if (rest.size() != 1 + kDigits || rest[0] != '.' ||
      !std::ranges::all_of(rest.substr(1),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  for (CacheSerialization k : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache})
    if (cacheKindLetter(k) == letter)
      return k;
  return std::nullopt;
}

std::optional<std::string_view> cacheTemporaryDigits(std::string_view fileName) {
  constexpr std::string_view kTemp = ".tmp-";
  constexpr size_t kDigits = 32;
  auto hex = [](std::string_view digits) {
    return std::ranges::all_of(
        digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  if (fileName.size() < kTemp.size() + kDigits)
    return std::nullopt;
  std::string_view digits = fileName.substr(fileName.size() - kDigits);
  std::string_view cache = fileName.substr(0, fileName.size() - kDigits);
  if (!cache.ends_with(kTemp) || !hex(digits))
    return std::nullopt;
  cache.remove_suffix(kTemp.size());
  // "cache_<kind>-<knowledge name>.<12 hexadecimal digits>", of any knowledge.
  constexpr size_t kNameDigits = 12;
  if (!cache.starts_with("cache_") || cache.size() < 8 + 1 + kNameDigits || cache[7] != '-' ||
      (cache[6] != 'b' && cache[6] != 's'))
    return std::nullopt;
  std::string_view tail = cache.substr(cache.size() - kNameDigits - 1);
  if (tail[0] != '.' || !hex(tail.substr(1)))
    return std::nullopt;
  return tail.substr(1);
}

bool isCacheTemporaryName(std::string_view fileName) {
  return cacheTemporaryDigits(fileName).has_value();
}

bool holdsWideFileId(const OpEnv &env) {
  auto wide = [](const FileId &f) {
    return f.size < 0 || f.size > std::numeric_limits<uint32_t>::max();
  };
  if (env._openv_fid && wide(*env._openv_fid))
    return true;
  bool found = false;
  env._openv_fids._fs_idx.forEachAscending([&](FidIndex, const FileId &f) { found |= wide(f); });
  return found;
}

CacheSerialization writableCacheKind(CacheSerialization kind, const OpEnv &env) {
  if (kind == CacheSerialization::BinaryCache && holdsWideFileId(env))
    return CacheSerialization::StoreCache;
  return kind;
}

namespace {

// Ends the encoding of a payload whose compressed bytes could not be written.
struct WriteStopped {};

// The payload's writer hands its bytes on 256 KiB at a time.
constexpr size_t kPayloadSpill = size_t{256} << 10;

} // namespace

Result<void> writeKnowledgeCache(CacheSerialization kind, const OpEnv &env, const Knowledge &k,
                                 const std::function<Result<void>(std::string_view)> &put,
                                 size_t memberBytes) {
  GzipWriter gzip(put, memberBytes);
  if (kind == CacheSerialization::BinaryCache) {
    std::optional<Failure> failed;
    const std::function<void(std::string &)> spill = [&](std::string &bytes) {
      if (Result<void> r = gzip.write(bytes); !r) {
        failed = std::move(r.error());
        throw WriteStopped{};
      }
      bytes.clear();
    };
    Bytes held;
    try {
      BeWriter w(held, kPayloadSpill, spill);
      putOpEnv(w, env);
      k.putKnowledge(env._openv_fids, w);
    } catch (const WriteStopped &) {
      return fail(std::move(*failed));
    }
    if (Result<void> r = gzip.write(held); !r)
      return r;
  } else {
    // Measured, then filled: the payload is held once, at its size.
    Bytes payload = leEncode([&](LeWriter &w) {
      pokeOpEnv(w, env);
      k.poke(w);
    });
    if (Result<void> r = gzip.write(payload); !r)
      return r;
  }
  return gzip.finish();
}

Bytes encodeKnowledgeCache(CacheSerialization kind, const OpEnv &env, const Knowledge &k) {
  Bytes content;
  Result<void> r = writeKnowledgeCache(kind, env, k, [&](std::string_view bytes) -> Result<void> {
    content += bytes;
    return {};
  });
  if (!r)
    fatalError("a cache held in memory failed: " + r.error().text());
  return content;
}

void cacheDecodeError(const PeekException &e) {
  damagedData("Error while decoding serialized cache " + displayPeekException(e));
}

namespace {

// The payload read by two threads: the environment on one, the knowledge
// that follows it on the other (its readers take the registry but read none
// of it, so they get an empty one). Nothing (or a failure thrown) when the
// environment's end does not show, when either part fails, or when a part
// does not end where the next begins: the caller then reads in order, which
// meets the failure a reader in order meets first (trySplitRead). So a value
// given is the one reading in order gives. With a `source`, the payload is
// still being written and the readers wait for the bytes they read.
//
// Once the environment is read and its end is known to both threads, no
// reader comes back to its bytes, so their pages go back to the system while
// the knowledge is still read. Once the knowledge's thread has found where
// the environment ends, letHandBack() lets the readers of a `source` hand
// back what they have read (ReadyPrefix::handBack): the registry's parts and
// the knowledge's runs, each its own bytes. `released` tells that the
// payload is no longer whole. With `content` mapped, its pages go back once the whole
// payload is written: from then on only a reading again would read them, and
// that reads the file.
std::optional<DecodedCache> decodeSideBySide(CacheSerialization kind, const Knowledge &prototype,
                                             std::string_view payload, const ReadyPrefix *source,
                                             std::string_view content, bool contentMapped,
                                             const std::function<void()> &letHandBack,
                                             bool &released) {
  auto be = [&] { return source ? BeReader(payload, *source) : BeReader(payload); };
  auto le = [&] { return source ? LeReader(payload, *source) : LeReader(payload); };
  bool binary = kind == CacheSerialization::BinaryCache;
  // The environment is read from the start while the knowledge's thread
  // finds where it ends.
  std::optional<size_t> envEnd;
  DecodedCache c;
  bool knowledgeWhole = false;
  size_t envRead = 0;
  // The second of the two threads to be done with the environment's bytes
  // hands them back: the other's measure of the environment has ended too.
  std::atomic<int> doneWithEnv{0};
  std::atomic<bool> envReleased{false};
  auto leaveEnv = [&] {
    if (doneWithEnv.fetch_add(1, std::memory_order_acq_rel) != 1)
      return;
    if (envEnd && envRead == *envEnd) {
      envReleased.store(true, std::memory_order_relaxed);
      handBackPages(payload.data(), envRead);
    }
  };
  auto readKnowledge = [&] {
    envEnd = binary ? binaryOpEnvLength(be()) : storeOpEnvLength(le());
    if (!envEnd)
      return;
    // This skip was the one reader besides the environment's own and the
    // knowledge's: from here on each reads bytes no other reads.
    letHandBack();
    leaveEnv();
    if (binary) {
      BeReader r = be();
      (void)r.getRaw(*envEnd);
      const FidStore none;
      c.knowledge = prototype.getKnowledge(none, r);
      knowledgeWhole = true; // the "b" form ignores what follows
    } else {
      LeReader r = le();
      r.skip(*envEnd);
      c.knowledge = prototype.peek(r);
      knowledgeWhole = r.remaining() == 0;
    }
  };
  auto readEnv = [&] {
    if (binary) {
      BeReader r = be();
      c.env = getOpEnv(r);
      envRead = r.offset();
    } else {
      LeReader r = le();
      c.env = peekOpEnv(r);
      envRead = r.offset();
    }
    leaveEnv();
  };
  auto leaveContent = [&] {
    if (source->waitFor(source->size()) == source->size())
      releasePages(content.data(), content.size());
  };
  // Whatever the readers meet, the caller learns whether bytes went back.
  struct Tell {
    std::atomic<bool> &env;
    const ReadyPrefix *source;
    bool &to;
    ~Tell() { to = env.load(std::memory_order_relaxed) || (source && source->handedBack()); }
  } tell{envReleased, source, released};
  size_t parts = source && contentMapped ? 3 : 2;
  parallelFor(parts, [&](size_t part) {
    if (part == 0)
      readKnowledge();
    else if (part == 1)
      readEnv();
    else
      leaveContent();
  });
  if (!envEnd || envRead != *envEnd || !knowledgeWhole)
    return std::nullopt;
  return c;
}

// The threads that decompress a payload beside its decoders.
size_t gunzipThreads() { return workerLimit(); }

} // namespace

DecodedCache decodeKnowledgeCache(CacheSerialization kind, const Knowledge &prototype,
                                  std::string_view content, bool contentMapped) {
  // A large payload's decoding starts while its later members are still
  // being decompressed. Whatever the decoders meet, a failed decompression
  // is the stop, and a payload read otherwise than its members stated is
  // read again in order.
  Result<Bytes> payload;
  std::optional<DecodedCache> side;
  bool released = false; // part of the payload handed back
  if (std::unique_ptr<GzipInBackground> gunzip =
          gzipDecompressInBackground(content, splitReadingFrom(), gunzipThreads())) {
    side = trySplitRead(splitsReading(gunzip->payload().size()), [&] {
      return decodeSideBySide(
          kind, prototype, gunzip->payload(), &gunzip->ready(), content, contentMapped,
          [&] { gunzip->letReadersHandBack(); }, released);
    });
    payload = gunzip->finish();
    if (!gunzip->decodedAsStated()) {
      side.reset();
      released = false; // the payload given is another, read in order
    }
  } else {
    payload = gzipDecompress(content);
    if (payload) {
      if (contentMapped)
        releasePages(content.data(), content.size());
      side = trySplitRead(splitsReading(payload->size()), [&] {
        return decodeSideBySide(
            kind, prototype, *payload, nullptr, content, contentMapped, [] {}, released);
      });
    }
  }
  if (!payload)
    damagedData("Error while decompressing cache: " + payload.error().text());
  if (side) {
    // Handing the payload's pages back takes tens of milliseconds.
    side->spent = std::make_shared<Bytes>(std::move(*payload));
    return std::move(*side);
  }
  if (released) {
    // The reading in order needs the bytes handed back: the same payload
    // again (a mapped content reads its file again).
    { Bytes spent = std::move(*payload); } // goes before the new one comes, its bytes untouched
    payload = gzipDecompress(content);
    if (!payload)
      damagedData("Error while decompressing cache: " + payload.error().text());
  }
  if (kind == CacheSerialization::BinaryCache) {
    auto r = runBe(*payload, [&](BeReader &rd) {
      DecodedCache c;
      c.env = getOpEnv(rd);
      c.knowledge = prototype.getKnowledge(c.env._openv_fids, rd);
      return c;
    });
    if (!r)
      damagedData("Error while decoding binary cache at byte " + std::to_string(r.error().offset) +
                  ": " + r.error().message);
    return std::move(*r);
  }
  auto r = leDecode(*payload, [&](LeReader &rd) {
    DecodedCache c;
    c.env = peekOpEnv(rd);
    c.knowledge = prototype.peek(rd);
    return c;
  });
  if (!r)
    cacheDecodeError(r.error());
  return std::move(*r);
}

Result<DecodedCache> readKnowledgeCache(CacheSerialization kind, const Knowledge &prototype,
                                        std::string_view content, bool contentMapped) {
  try {
    return decodeKnowledgeCache(kind, prototype, content, contentMapped);
  } catch (const FatalError &e) {
    // Every part was built afresh from the content and is gone again.
    return fail(e.message());
  }
}

Text damagedCacheWarning(const Text &path, const Text &reason) {
  return "Warning: " + path + ": " + reason + "; opening without this cache";
}

Result<void> withKnowledgeCache(ActionContext &ctx, CacheSerialization kind,
                                std::span<const Bytes> digests, std::span<const Text> setAside) {
  if (digests.empty())
    return {};
  const GVMState &s = ctx.state();
  Text dir = cacheDirectory(s._conf_db.mdb_file);
  Text name = s._st_knowledge->knowledgeName();
  Text path = cacheFileName(kind, dir, name, digests.back());
  bool damaged = std::ranges::find(setAside, path) != setAside.end();
  if (!damaged && ctx.doesFileExist(path)) {
    ctx.sayAtLevel(VerbosityLevel::Timid, "Cache file " + path + " already exists");
  } else {
    // The temporaries of this database's own cache writes, named after a
    // session of its log: another database beside it may be writing its own.
    std::unordered_set<std::string> ownDigits;
    for (const Bytes &d : digests)
      ownDigits.insert(hexOfBytes(std::string_view(d).substr(0, 6)));
    auto stale = [&ownDigits](const Text &n) {
      auto digits = cacheTemporaryDigits(n);
      return digits && ownDigits.contains(std::string(*digits));
    };
    // Compressed and written as it is encoded: neither the payload nor the
    // file's bytes are held whole.
    if (Result<void> r = ctx.writeFileWholeFrom(
            path,
            [&](const ContentPut &put) {
              return writeKnowledgeCache(kind, s._st_opEnv.get(), s._st_knowledge.get(), put);
            },
            s._conf_db.mdb_file, stale);
        !r)
      return r;
  }
  for (const Text &bad : setAside)
    if (bad != path)
      (void)ctx.deleteFile(bad);
  for (size_t i = digests.size() - 1; i-- > 0;)
    (void)ctx.deleteFile(cacheFileName(kind, dir, name, digests[i]));
  return {};
}

} // namespace gvm
