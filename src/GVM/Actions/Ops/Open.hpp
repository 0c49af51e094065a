// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening the database: bringing the state's operation environment and
// knowledge up to date with the database file before a command works on
// the knowledge.
//
// The whole log is read, cut into sessions and given running digests. The
// cache chosen is the one that covers the longest prefix of the log
// (findLatestCache): its content is installed (else the initial environment
// and an empty knowledge), and only the sessions after it are replayed. A
// replay of more than `replayThreshold` operations then writes the cache of
// the whole log (GVM/Actions/Ops/Cache.hpp) before the opening returns,
// from the state itself, so no part of it is copied for the writing; its
// failure is a "Warning: " line. A log whose last session is cut off (inside
// an operation or between two) is not cached, and no cache is taken for that
// session: its warning is due at every opening until a session appended to
// it repairs it. Nor is a knowledge that has no stored form (UnitKnowledge).
//
// A cache chosen whose content does not decompress or decode is set aside:
// one "Warning: " line names it and gives the reason (damagedCacheWarning),
// and the opening starts again as though it were absent (an older cache, or
// the log alone). The cache write then runs whatever the replay's length
// and writes over that file, or deletes it once the cache it writes has
// another name (withKnowledgeCache): a cache is derived data.
//
// While the log is read and hashed, the newest cache file that the opening
// could take is read ahead (FileSystem::readAheadNewest) and decoded on a
// thread of its own; that work is used only when it is of the cache chosen,
// still unchanged (FileSystem::takeReadAhead, the logged read of the cache).
// Values, stops and logged file operations are those of an opening without
// it.
//
// Status line: "Loading cache. Please wait..." while a cache is read,
// "Loading ops" before the replay (even of nothing), then the replay's own.

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Error.hpp"
#include "GVM/GVMMonad.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gvm {

// The threshold of the command line.
inline constexpr int64_t kReplayThreshold = 100000;

struct CacheChoice {
  std::optional<Text> path;                                  // nothing: no cache matches
  CacheSerialization kind = CacheSerialization::BinaryCache; // of the file chosen
  size_t sessionsCovered = 0;                                // the sessions before the replay
};

// Walks the running digests from the newest session to the oldest and takes
// the first whose cache file exists, one existence check per kind tried. A
// BinaryCache opening also takes a StoreCache of the same knowledge name
// (written in its place for a state that holds a wide file size, which
// "b" cannot hold), a "b" file first on the same session.
// Files of `setAside` are passed by without a check.
CacheChoice findLatestCache(FileSystem &fs, CacheSerialization kind, const Text &dir,
                            const Text &knowledgeName, std::span<const Bytes> digests,
                            std::span<const Text> setAside = {});

// Which caches an opening took: the one installed (nothing: the log alone
// was replayed) and those chosen that did not read, in the order met.
struct CachesOpened {
  std::optional<Text> taken;
  std::vector<Text> setAside;
};

// Opens the state's database file. Fails with the file system's message
// when the database file or the chosen cache cannot be read; the state is
// then as it was. A damaged log stops the program; a damaged cache is set
// aside. Replaces only the operation environment, the knowledge and the log
// position (reflectedLength, not detached).
[[nodiscard]] Result<CachesOpened> openDB(ActionContext &ctx, CacheSerialization kind,
                                          int64_t replayThreshold);

} // namespace gvm
