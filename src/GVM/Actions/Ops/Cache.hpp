// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Knowledge cache files: the operation environment and the knowledge as they
// stand after the log has been replayed through one session, so that an
// opening loads them instead of replaying that prefix of the log.
//
// Name: in the directory of the database file (cacheDirectory),
//   "cache_" kind "-" knowledge name "." 12 hex digits
// where kind is "b" (BinaryCache) or "s" (StoreCache) and the digits are the
// first 6 bytes of the running SHA-1 of the log through the session covered
// (headers and bodies from the first byte of the log). Nothing inside the
// file repeats that identification.
//
// Content: gzip data (zlib's default settings; a large payload in members
// read and written on several threads, GVM/Utils/Gzip.hpp) whose payload is
//   "b": the OpEnv in its big-endian form (GVM/Op/OpEnvEncoding.hpp), then
//        the knowledge's big-endian cache form (putKnowledge) given the
//        registry of that same OpEnv;
//   "s": the OpEnv in its little-endian form, then the knowledge's
//        little-endian form, filling the payload exactly.
// No magic number, version, length or checksum besides gzip's own CRC-32
// and length. A reader decompresses every gzip member of the file and
// concatenates their payloads; a "b" reader ignores bytes after the
// knowledge, an "s" reader refuses them.
//
// Writing: the compressed bytes go to an unnamed file in the same
// directory (a named temporary where the file system has none) as they are
// made, a member of 4 MiB at a time, are flushed to the disk and given the
// cache name, so a cache file is whole or absent whenever the process stops
// (FileSystem::writeFileWholeFrom); where the unnamed file cannot be linked
// (no /proc, AT_EMPTY_PATH refused), its bytes are copied to a named one.
// Under the database's lock, a write first removes the temporaries that
// stopped cache writes of this database left (named after a digest of its
// log).
//
// A file that does not decompress or decode (a damaged disk, a copy cut
// short) is no stop: the opening sets it aside, goes on as though it were
// absent, and has the cache written again (GVM/Actions/Ops/Open.hpp).

#include "GVM/Error.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Utils/Gzip.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

enum class CacheSerialization : uint8_t { BinaryCache, StoreCache };

// "BinaryCache" / "StoreCache", never parenthesised; a list "[a,b]".
void showsPrecCacheSerialization(std::string &out, int prec, CacheSerialization c);
std::string showCacheSerialization(CacheSerialization c);
std::string showCacheSerializations(const std::vector<CacheSerialization> &cs);

// "b" or "s".
char cacheKindLetter(CacheSerialization c);

// The directory of the database file: the path up to its last "/", without
// trailing "/" unless only "/" are left; "." for a bare name.
// "/data/db.gvm" -> "/data", "/db.gvm" -> "/", "a//b/db.gvm" -> "a//b".
Text cacheDirectory(const Text &dbPath);

// The cache path for a session's 20-byte running digest (its first 6 bytes
// are used), joined to `dir` with one "/" unless dir already ends in one.
Text cacheFileName(CacheSerialization kind, const Text &dir, const Text &knowledgeName,
                   std::string_view digest);

// The kind of a cache file name (without its directory) of that knowledge
// name; nothing for any other name, the temporary names of cache writes
// among them.
std::optional<CacheSerialization> cacheKindOfName(std::string_view fileName,
                                                  std::string_view knowledgeName);

// Whether the name (without its directory) is the temporary of a cache
// write, of any knowledge: the cache's name, ".tmp-" and 32 hexadecimal
// digits. What a run stopped during such a write left; the next cache write
// of the same database removes it under the database's lock
// (FileSystem::writeFileWhole).
bool isCacheTemporaryName(std::string_view fileName);

// The 12 hexadecimal digits of the log digest in the cache name of such a
// temporary (a view into fileName); nothing for any other name.
std::optional<std::string_view> cacheTemporaryDigits(std::string_view fileName);

// The environment holds a file size outside 0..2^32-1 (as the current file
// or in its registry), which the big-endian form cannot hold.
bool holdsWideFileId(const OpEnv &env);

// The kind a cache write uses for a state asked for `kind`: StoreCache in
// place of BinaryCache when the environment holds a wide file size.
CacheSerialization writableCacheKind(CacheSerialization kind, const OpEnv &env);

// The compressed content of a cache of `kind`. REQUIRES: the knowledge is
// serialisable, and for BinaryCache no wide file size (a fatal stop).
Bytes encodeKnowledgeCache(CacheSerialization kind, const OpEnv &env, const Knowledge &k);

// The same bytes handed to `put` piece by piece as they are compressed
// (GzipWriter, in members of `memberBytes`; smaller ones serve tests): the
// "b" payload is compressed as it is encoded, so neither it nor the
// compressed content is held whole (the "s" payload is held once, at its
// size). Stops at the first failure `put` answers and gives it back.
[[nodiscard]] Result<void>
writeKnowledgeCache(CacheSerialization kind, const OpEnv &env, const Knowledge &k,
                    const std::function<Result<void>(std::string_view)> &put,
                    size_t memberBytes = kGzipMemberBytes);

struct DecodedCache {
  OpEnv env;
  KnowledgePtr knowledge;
  // What the decoding is done with but has not let go of (a large payload,
  // whose pages take tens of milliseconds to hand back): the caller lets it
  // go in the background (FileSystem::releaseInBackground).
  std::shared_ptr<const void> spent;
};

// Reads the whole content of a cache file of `kind`; the knowledge is of the
// composition of `prototype`. A damaged file stops the program:
//   gzip data that does not decompress: "Error while decompressing cache: "
//     and the decompressor's reason (GVM/Utils/Gzip.hpp);
//   "b" payload: "Error while decoding binary cache at byte <n>: <reason>"
//     ("not enough bytes" when it ends early);
//   "s" payload: cacheDecodeError.
// A large payload (GVM/Utils/Parallel.hpp) has its environment and its
// knowledge read side by side when the environment's end shows; on any
// failure of that reading, or where its parts do not meet, the payload is
// read again in order, so the value and the stop are always those of the
// reading in order. The payload is not held whole while the knowledge is
// read: the environment's bytes go back to the system once read, and, with
// `contentMapped` (the content is a private mapping of a file that does not
// change, WholeFile::mapped), so do the content's once decompressed.
DecodedCache decodeKnowledgeCache(CacheSerialization kind, const Knowledge &prototype,
                                  std::string_view content, bool contentMapped = false);

// decodeKnowledgeCache with its stop given back as the failure: the message
// of any stop of the decoding (those above, or one of a component's
// reader). A cache is derived data, so the one whose file does not read is
// set aside by its caller, which goes on without it.
[[nodiscard]] Result<DecodedCache> readKnowledgeCache(CacheSerialization kind,
                                                      const Knowledge &prototype,
                                                      std::string_view content,
                                                      bool contentMapped = false);

// The one line of a cache file set aside: its path and the reason.
Text damagedCacheWarning(const Text &path, const Text &reason);

// Stops the program: "Error while decoding serialized cache Exception while
// peeking, <n> bytes from end: <reason>".
[[noreturn]] void cacheDecodeError(const PeekException &e);

// Writes the cache of the state's operation environment and knowledge,
// named after the last of `digests` (the running digests of the log the
// state reflects, in log order), then deletes the caches of the same kind
// and knowledge name named after the earlier digests (failures ignored).
// A cache already at that name is left as it is ("Cache file <path> already
// exists" at Timid) and the deletions still run, unless it is one of
// `setAside` (files an opening found damaged): that one is written over.
// Once the cache is written, the other files of `setAside` are deleted too.
// Nothing at all for no digests. Fails with the file system's message, in
// which the cache's own path stands for its temporary's, when the cache
// cannot be written (nothing is deleted then, and no partial file remains
// under either name). The temporaries of stopped cache writes of this
// database go first, under its lock: those named after one of `digests`
// (another database in the directory has a log of its own, and its writes'
// temporaries are left alone). Changes no state.
[[nodiscard]] Result<void> withKnowledgeCache(ActionContext &ctx, CacheSerialization kind,
                                              std::span<const Bytes> digests,
                                              std::span<const Text> setAside = {});

} // namespace gvm
