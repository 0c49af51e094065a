// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"
#include "GVM/Utils/HandBack.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace gvm {

namespace {
// _fs_size + 1 without signed overflow (a decoded _fs_size may be anything).
FidIndex nextIndex(int64_t size) { return static_cast<FidIndex>(static_cast<uint64_t>(size) + 1); }

bool hasPrefix(std::string_view s, std::string_view prefix) {
  return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

// The walk passes over every prefix that is already a key. Its hint (a hash
// of the holder's digest) settles "another identity" without reading the
// holder, which lies anywhere in memory; only an unknown or equal hint needs
// the holder, and an unknown one is filled in on the way.
//
// With `known`, also the key under which f was registered already
// (lookupKnownPrefix before the registration).
namespace {
FidIndex registerInto(FidStore &store, const FileId &f, std::optional<Bytes> *known) {
  // On a uniform registry the walk itself meets f's key: the first prefix
  // whose holder is f (see lookupKnownPrefix).
  const bool keyOnWalk =
      known && isRegisteredUniform(store) && f.digest.size() == store.uniformLength_;
  if (known && !keyOnWalk)
    *known = lookupKnownPrefix(store, f);
  KeyMap &keys = store._fs_by_short;
  IdentityMap &ids = store._fs_idx;
  // Checked before the change: a registration onto a uniform registry with
  // a digest of its length keeps it uniform.
  const bool uniform = isRegisteredUniform(store) &&
                       (store._fs_size == 0 || f.digest.size() == store.uniformLength_);
  keys.syncHints(ids.stamp());
  std::string_view digest = f.digest;
  uint32_t hint = digestHint(digest);
  // The short prefixes are keys nearly always and their tables small; the
  // walk ends in the large tables of the next lengths, whose slots are
  // fetched together from here.
  for (size_t n = 3; n <= std::min<size_t>(5, digest.size()); ++n)
    keys.prefetch(digest.substr(0, n));
  for (size_t n = 1; n <= digest.size(); ++n) {
    std::string_view key = digest.substr(0, n);
    auto slot = keys.findEntry(key);
    if (!slot) {
      FidIndex i = nextIndex(store._fs_size);
      // Only a damaged registry has an identity under the next index:
      // replacing it would leave the hints of its keys wrong.
      bool replaces = ids.find(i) != nullptr;
      keys.assign(key, i, hint);
      ids.assign(i, f);
      store._fs_size = i;
      if (replaces)
        keys.stopHints();
      keys.adoptStamp(ids.stamp());
      if (uniform) {
        store.uniformKeys_ = keys.stamp();
        store.uniformIds_ = ids.stamp();
        store.uniformLength_ = digest.size();
      }
      return i;
    }
    if (slot->hint != 0 && slot->hint != hint)
      continue;
    const FileId *holder = ids.find(slot->index);
    if (!holder)
      unknownFidIndex(slot->index);
    if (slot->hint == 0)
      keys.setHint(*slot, digestHint(holder->digest));
    if (*holder == f) {
      if (keyOnWalk)
        *known = Bytes(key);
      return slot->index;
    }
    if (holder->digest == digest)
      fatalError("Found a SHA1 collision for " + OutputLine::printed(showFileId(f)) + "?");
  }
  fatalError("Exausted hash length while looking for slot matching " +
             OutputLine::printed(showBytes(f.digest)));
}
} // namespace

FidIndex insertFileId(FidStore &store, const FileId &f) { return registerInto(store, f, nullptr); }

FileRegistration registerFileId(FidStore &store, const FileId &f) {
  FileRegistration r;
  r.index = registerInto(store, f, &r.knownKey);
  return r;
}

// The candidates are the prefixes of q that are keys, longest first. Only
// the lengths some key has are probed: with the usual keys of 1 to 20
// bytes that is a handful of probes for a whole digest.
std::pair<const FileId *, FidIndex> findDigest(const FidStore &store, std::string_view q) {
  const KeyMap &keys = store._fs_by_short;
  auto probe = [&](size_t n) -> std::pair<const FileId *, FidIndex> {
    auto i = keys.find(q.substr(0, n));
    if (!i)
      return {nullptr, 0};
    const FileId *holder = store._fs_idx.find(*i);
    if (!holder || !hasPrefix(holder->digest, q))
      return {nullptr, 0};
    return {holder, *i};
  };
  if (keys.hasOddKeys()) {
    for (size_t n = q.size() + 1; n-- > 0;)
      if (auto found = probe(n); found.first)
        return found;
    return {nullptr, 0};
  }
  size_t longest = std::min(q.size(), KeyTable::kMaxLength);
  uint32_t lengths = keys.tableLengths() & ((uint32_t{2} << longest) - 1);
  while (lengths != 0) {
    size_t n = static_cast<size_t>(std::bit_width(lengths) - 1);
    if (auto found = probe(n); found.first)
      return found;
    lengths &= ~(uint32_t{1} << n);
  }
  return {nullptr, 0};
}

std::optional<std::pair<FileId, FidIndex>> lookupDigest(const FidStore &store, std::string_view q) {
  auto [holder, index] = findDigest(store, q);
  if (!holder)
    return std::nullopt;
  return std::pair{*holder, index};
}

// Rare (a session written again with full identities), so every length is
// probed.
std::optional<std::pair<FileId, FidIndex>> lookupDigestAsOf(const FidStore &store,
                                                            std::string_view q, int64_t size) {
  for (size_t n = q.size() + 1; n-- > 0;) {
    auto i = store._fs_by_short.find(q.substr(0, n));
    if (!i || *i > size)
      continue;
    const FileId *holder = store._fs_idx.find(*i);
    if (holder && hasPrefix(holder->digest, q))
      return std::pair{*holder, *i};
  }
  return std::nullopt;
}

std::optional<FileId> lookupFileIdByDigest(const FidStore &store, std::string_view bytes) {
  auto found = lookupDigest(store, bytes);
  if (!found)
    return std::nullopt;
  return std::move(found->first);
}

std::optional<FidIndex> lookupIndexByDigest(const FidStore &store, std::string_view bytes) {
  auto found = lookupDigest(store, bytes);
  if (!found)
    return std::nullopt;
  return found->second;
}

FidIndex lookupFileIdIndex(const FidStore &store, const FileId &f) {
  auto [holder, index] = findDigest(store, f.digest);
  if (!holder)
    unknownFileId(f);
  return index;
}

void unknownFileId(const FileId &f) { fatalError("Nothing: Unknown FileId " + showFileId(f)); }

std::optional<Bytes> lookupKnownPrefix(const FidStore &store, const FileId &f) {
  const KeyMap &keys = store._fs_by_short;
  std::string_view digest = f.digest;
  // Hints are trusted only when taken from these very identities.
  bool hinted = keys.hintsMatch(store._fs_idx.stamp());
  uint32_t hint = hinted ? digestHint(digest) : 0;
  auto probe = [&](size_t n) {
    auto slot = keys.findEntry(digest.substr(0, n));
    if (!slot || (hinted && slot->hint != 0 && slot->hint != hint))
      return false;
    const FileId *holder = store._fs_idx.find(slot->index);
    return holder && *holder == f;
  };
  // A registry that registration alone built gives each identity the
  // shortest prefix free at the time, and keys stay: every shorter prefix
  // of a registered digest is a key, so the first free prefix ends the
  // search as it ends registration's walk.
  if (isRegisteredUniform(store) && digest.size() == store.uniformLength_) {
    for (size_t n = 1; n <= digest.size(); ++n) {
      auto slot = keys.findEntry(digest.substr(0, n));
      if (!slot)
        return std::nullopt;
      if (hinted && slot->hint != 0 && slot->hint != hint)
        continue;
      const FileId *holder = store._fs_idx.find(slot->index);
      if (holder && *holder == f)
        return Bytes(digest.substr(0, n));
    }
    return std::nullopt;
  }
  if (keys.hasOddKeys()) {
    for (size_t n = 1; n <= digest.size(); ++n)
      if (probe(n))
        return Bytes(digest.substr(0, n));
    return std::nullopt;
  }
  // Only the lengths some key has, shortest first: a new identity (most of
  // a first scan's) costs a handful of probes, not one for each length.
  size_t longest = std::min(digest.size(), KeyTable::kMaxLength);
  uint32_t lengths = keys.tableLengths() & ((uint32_t{2} << longest) - 1) & ~uint32_t{1};
  while (lengths != 0) {
    auto n = static_cast<size_t>(std::countr_zero(lengths));
    if (probe(n))
      return Bytes(digest.substr(0, n));
    lengths &= lengths - 1;
  }
  return std::nullopt;
}

const FileId &lookupFidIndex(const FidStore &store, FidIndex i) {
  const FileId *f = store._fs_idx.find(i);
  if (!f)
    unknownFidIndex(i);
  return *f;
}

void unknownFidIndex(FidIndex i) { fatalError("Nothing: Unknown FidIndex " + std::to_string(i)); }

std::vector<FileId> findByPartialHash(std::string_view text, const FidStore &store) {
  static constexpr char digits[] = "0123456789abcdef";
  // Compares the hexadecimal digits of the digest with the text without
  // writing them out; stops at the first difference.
  auto matches = [&](std::string_view digest) {
    if (text.size() > 2 * digest.size())
      return false;
    for (size_t i = 0; i < text.size(); ++i) {
      auto b = static_cast<unsigned char>(digest[i / 2]);
      if (text[i] != digits[i % 2 == 0 ? b >> 4 : b & 15])
        return false;
    }
    return true;
  };
  std::vector<FileId> out;
  store._fs_idx.forEachAscending([&](FidIndex, const FileId &f) {
    if (matches(f.digest))
      out.push_back(f);
  });
  return out;
}

// ---------------------------------------------------------------- printing

void showsPrecFidStore(std::string &out, int prec, const FidStore &store) {
  showParen(out, prec > kAppPrec, [&] {
    out += "FidStore {_fs_by_short = ";
    showsMap(
        out, 0, store._fs_by_short.ascending(),
        [](std::string &o, std::string_view k) { showsBytes(o, k); },
        [](std::string &o, FidIndex i) { showsInt(o, 0, i); });
    out += ", _fs_idx = ";
    showsVisitedMap(
        out, 0, [&](const auto &visit) { store._fs_idx.forEachAscending(visit); },
        [](std::string &o, FidIndex i) { showsInt(o, 0, i); },
        [](std::string &o, const FileId &f) { showsPrecFileId(o, 0, f); });
    out += ", _fs_size = ";
    showsInt(out, 0, store._fs_size);
    out += '}';
  });
}

// ---------------------------------------------------------------- big-endian

void putFidStoreBinary(BeWriter &w, const FidStore &store) {
  auto keys = store._fs_by_short.ascending();
  w.putCount(keys.size());
  for (const auto &[key, i] : keys) {
    w.putBytes(key);
    w.putInt64(i);
  }
  w.putCount(store._fs_idx.size());
  store._fs_idx.forEachAscending([&](FidIndex i, const FileId &f) {
    w.putInt64(i);
    putFileId(w, f);
  });
  w.putInt64(store._fs_size);
}

namespace {
// Room for `count` identities ahead, or for all the input holds when
// count < 0: never more than the input left could hold at `entry` bytes
// each.
size_t identityBound(int64_t count, size_t remaining, size_t entry) {
  size_t fit = remaining / entry;
  return count < 0 ? fit : std::min(fit, static_cast<size_t>(count));
}

// BeReader::getBytes as a view into the input, with its failures.
std::string_view getBeBytesView(BeReader &r) {
  int64_t n = r.getInt64();
  if (n <= 0)
    return {};
  if (static_cast<uint64_t>(n) > r.remaining())
    r.notEnoughBytes(r.offset());
  return r.getRaw(static_cast<size_t>(n));
}

// A large registry read in parts side by side: the keys on one thread, the
// identities in a few chunks on others. Only for identities that hold
// exactly the indexes 1..n in order (what registration builds); anything
// else, or any failure, gives nothing and the caller reads in order, which
// meets that failure first.
constexpr size_t kIdentityChunks = 2;

// The reader moved on to `offset` (not before it).
void moveTo(BeReader &r, size_t offset) { (void)r.getRaw(offset - r.offset()); }
void moveTo(LeReader &r, size_t offset) { r.skip(offset - r.offset()); }

// Where each chunk of the n records from the reader's position starts, then
// where they end; nothing unless the k-th record's index (read first) is k
// and skip(reader) passes over the rest of each record.
template <class Reader, class Skip>
std::optional<std::vector<size_t>> planIdentityChunks(Reader r, size_t n, Skip &&skip) {
  size_t chunk = n / kIdentityChunks + 1;
  std::vector<size_t> starts;
  for (size_t k = 0; k < n; ++k) {
    if (k % chunk == 0)
      starts.push_back(r.offset());
    if (r.getInt64() != static_cast<FidIndex>(k + 1))
      return std::nullopt;
    skip(r);
  }
  starts.push_back(r.offset());
  return starts;
}

// The registry in parts side by side, or nothing (see above): skipKeys
// passes over the keys (false where their end does not show), idsCount reads
// what precedes the identities and gives their count, each record taking at
// least `minRecord` bytes; skipId passes over a record's identity, getId
// reads it; readKeys reads the keys into a store as reading in order does.
template <class Reader, class SkipKeys, class IdsCount, class SkipId, class ReadKeys, class GetId>
std::optional<FidStore> readRegistrySplit(Reader &r, size_t minRecord, SkipKeys &&skipKeys,
                                          IdsCount &&idsCount, SkipId &&skipId, ReadKeys &&readKeys,
                                          GetId &&getId) {
  Reader ahead = r;
  FidStore store;
  try {
    if (!skipKeys(ahead))
      return std::nullopt;
    const size_t keysEnd = ahead.offset();
    int64_t count = idsCount(ahead);
    if (count < 0 || static_cast<uint64_t>(count) > ahead.remaining() / minRecord)
      return std::nullopt;
    const auto n = static_cast<size_t>(count);
    std::optional<std::vector<size_t>> starts = planIdentityChunks(ahead, n, skipId);
    if (!starts)
      return std::nullopt;
    moveTo(ahead, starts->back());
    store._fs_size = ahead.getInt64();

    std::span<FileId> run = store._fs_idx.prepareRun(n);
    const size_t chunk = n / kIdentityChunks + 1;
    bool keysWhole = false;
    // Part 0 the keys, part c + 1 the chunk c of the identities.
    // Each part hands back what it has read: the plan above has passed it,
    // and no other reader comes to it.
    parallelFor(starts->size(), [&](size_t part) {
      if (part == 0) {
        Reader k = r;
        HandBackBehind<Reader> behind(k, keysEnd);
        readKeys(k, store, [&](const Reader &at) { behind.step(at); });
        keysWhole = k.offset() == keysEnd;
        if (keysWhole)
          behind.done(k);
        return;
      }
      const size_t c = part - 1;
      Reader i = r;
      moveTo(i, (*starts)[c]);
      HandBackBehind<Reader> behind(i, (*starts)[c + 1]);
      for (size_t k = c * chunk; k < std::min(n, (c + 1) * chunk); ++k) {
        (void)i.getInt64();
        run[k] = getId(i);
        behind.step(i);
      }
      if (i.offset() == (*starts)[c + 1])
        behind.done(i);
    });
    if (!keysWhole)
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  r = ahead;
  return store;
}

// The keys as the two forms store them, filed at once (their bytes are
// copied); step(reader) after each.
template <class Step> void getKeysBinary(BeReader &r, FidStore &store, Step &&step) {
  r.forEachOf([&](BeReader &rr) {
    std::string_view key = getBeBytesView(rr);
    FidIndex i = rr.getInt64();
    store._fs_by_short.appendUnfiled(key, i);
    step(rr);
  });
  store._fs_by_short.fileAppended();
}
template <class Step> void peekKeys(LeReader &r, FidStore &store, Step &&step) {
  r.forEachEntry([&](LeReader &rr) {
    std::string_view key = rr.getBytesView();
    FidIndex i = rr.getInt64();
    store._fs_by_short.appendUnfiled(key, i);
    step(rr);
  });
  store._fs_by_short.fileAppended();
}
template <class Reader> void noStep(const Reader &) {}

std::optional<FidStore> getFidStoreBinarySplit(BeReader &r) {
  return readRegistrySplit(
      r, 32,
      [](BeReader &a) {
        int64_t keys = a.getInt64();
        if (keys < 0)
          return false;
        for (; keys > 0; --keys) {
          (void)getBeBytesView(a);
          (void)a.getInt64();
        }
        return true;
      },
      [](BeReader &a) { return a.getInt64(); }, [](BeReader &i) { (void)i.getRaw(24); },
      [](BeReader &k, FidStore &store, auto &&step) { getKeysBinary(k, store, step); }, getFileId);
}

std::optional<FidStore> peekFidStoreSplit(LeReader &r) {
  return readRegistrySplit(
      r, 24, // index, size and length of digest at least
      [](LeReader &a) {
        a.forEachEntry([](LeReader &rr) {
          (void)rr.getBytesView();
          (void)rr.getInt64();
        });
        return true;
      },
      [](LeReader &a) {
        a.getMarker();
        return a.getInt64();
      },
      [](LeReader &i) {
        (void)i.getInt64();
        (void)i.getBytesView();
      },
      [](LeReader &k, FidStore &store, auto &&step) { peekKeys(k, store, step); }, peekFileId);
}
} // namespace

FidStore getFidStoreBinary(BeReader &r) {
  if (std::optional<FidStore> store = trySplitReadOf(r, [&] { return getFidStoreBinarySplit(r); }))
    return std::move(*store);
  FidStore store;
  getKeysBinary(r, store, noStep<BeReader>);
  if (r.remaining() >= 8) {
    BeReader ahead = r;
    int64_t count = ahead.getInt64();
    // A negative count reads until the input runs out.
    store._fs_idx.reserve(identityBound(count, ahead.remaining(), 32));
  }
  r.forEachOf([&](BeReader &rr) {
    FidIndex i = rr.getInt64();
    FileId f = getFileId(rr);
    store._fs_idx.assign(i, std::move(f));
  });
  store._fs_size = r.getInt64();
  return store;
}

bool skipFidStoreBinary(BeReader &r) {
  try {
    int64_t keys = r.getInt64();
    if (keys < 0)
      return false;
    for (; keys > 0; --keys) {
      (void)getBeBytesView(r);
      (void)r.getInt64();
    }
    int64_t ids = r.getInt64();
    if (ids < 0 || static_cast<uint64_t>(ids) > r.remaining() / 32)
      return false;
    (void)r.getRaw(static_cast<size_t>(ids) * 32);
    (void)r.getInt64();
    return true;
  } catch (const DecodeError &) {
    return false;
  }
}

// ---------------------------------------------------------------- little-endian

size_t sizeFidStore(const FidStore &store) {
  size_t n = 32 + 16 * store._fs_by_short.size() + store._fs_by_short.keyBytes();
  store._fs_idx.forEachAscending(
      [&](FidIndex, const FileId &f) { n += 8 + static_cast<size_t>(sizeFileId(f)); });
  return n;
}

void pokeFidStore(LeWriter &w, const FidStore &store) {
  w.putMapOf(
      store._fs_by_short.ascending(), [](LeWriter &o, std::string_view k) { o.putBytes(k); },
      [](LeWriter &o, FidIndex i) { o.putInt64(i); });
  w.putMarker();
  w.putCount(store._fs_idx.size());
  store._fs_idx.forEachAscending([&](FidIndex i, const FileId &f) {
    w.putInt64(i);
    pokeFileId(w, f);
  });
  w.putInt64(store._fs_size);
}

namespace {
// The map marker as stored (kMapAscendingMarker, little-endian).
constexpr std::string_view kMarkerBytes{"\x0A\x4B\x94\x48", 4};
} // namespace

FidStore peekFidStore(LeReader &r) {
  if (std::optional<FidStore> store = trySplitReadOf(r, [&] { return peekFidStoreSplit(r); }))
    return std::move(*store);
  FidStore store;
  peekKeys(r, store, noStep<LeReader>);
  {
    LeReader ahead = r;
    if (ahead.skipIfNext(kMarkerBytes) && ahead.remaining() >= 8) {
      int64_t count = ahead.getInt64();
      // Index, size and length of digest at least.
      if (count > 0)
        store._fs_idx.reserve(identityBound(count, ahead.remaining(), 24));
    }
  }
  r.forEachEntry([&](LeReader &rr) {
    FidIndex i = rr.getInt64();
    FileId f = peekFileId(rr);
    store._fs_idx.assign(i, std::move(f));
  });
  store._fs_size = r.getInt64();
  return store;
}

bool skipFidStore(LeReader &r) {
  try {
    r.forEachEntry([](LeReader &rr) {
      (void)rr.getBytesView();
      (void)rr.getInt64();
    });
    r.forEachEntry([](LeReader &rr) {
      (void)rr.getInt64();
      (void)rr.getInt64();
      (void)rr.getBytesView();
    });
    (void)r.getInt64();
    return true;
  } catch (const PeekException &) {
    return false;
  }
}

} // namespace gvm
