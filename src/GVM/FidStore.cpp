// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FidStore.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

#include <algorithm>

namespace gvm {

namespace {
// _fs_size + 1 without signed overflow (a decoded _fs_size may be anything).
FidIndex nextIndex(int64_t size) { return static_cast<FidIndex>(static_cast<uint64_t>(size) + 1); }

bool hasPrefix(std::string_view s, std::string_view prefix) {
  return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

void insertFileId(FidStore &store, const FileId &f) {
  const Bytes &digest = f.digest;
  Bytes key; // the candidate: one more byte of the digest per step
  for (char byte : digest) {
    key += byte;
    auto slot = store._fs_by_short.lower_bound(key);
    if (slot == store._fs_by_short.end() || slot->first != key) {
      FidIndex i = nextIndex(store._fs_size);
      store._fs_by_short.emplace_hint(slot, key, i);
      store._fs_idx.insert_or_assign(store._fs_idx.end(), i, f);
      store._fs_size = i;
      return;
    }
    auto holder = store._fs_idx.find(slot->second);
    if (holder == store._fs_idx.end())
      unknownFidIndex(slot->second);
    if (holder->second == f)
      return;
    if (holder->second.digest == digest)
      fatalError("Found a SHA1 collision for " + showFileId(f) + "?");
  }
  fatalError("Exausted hash length while looking for slot matching " + showBytes(digest));
}

// The candidates are the prefixes of q that are keys, longest first. All of
// them sort at or below q, so walking the keys downwards from q meets them
// in that order. A key met on the way that is not a prefix of q shares some
// c bytes with q and sorts below q's c+1-byte prefix; no candidate lies
// between it and q's c-byte prefix, so the walk jumps there. This takes a
// few searches instead of one per prefix length.
std::optional<std::pair<FileId, FidIndex>> lookupDigest(const FidStore &store, std::string_view q) {
  const auto &keys = store._fs_by_short;
  Bytes bound(q); // the walk continues below the largest key <= bound
  auto it = keys.upper_bound(bound);
  while (it != keys.begin()) {
    --it;
    const Bytes &key = it->first;
    auto [k, qi] = std::mismatch(key.begin(), key.end(), q.begin(), q.end());
    if (k == key.end()) {
      auto holder = store._fs_idx.find(it->second);
      if (holder != store._fs_idx.end() && hasPrefix(holder->second.digest, q))
        return std::pair{holder->second, it->second};
      continue;
    }
    bound.resize(static_cast<size_t>(qi - q.begin()));
    it = keys.upper_bound(bound);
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
  auto found = lookupDigest(store, f.digest);
  if (!found)
    fatalError("Nothing: Unknown FileId " + showFileId(f));
  return found->second;
}

std::optional<Bytes> lookupKnownPrefix(const FidStore &store, const FileId &f) {
  Bytes key;
  for (char byte : f.digest) {
    key += byte;
    auto slot = store._fs_by_short.find(key);
    if (slot == store._fs_by_short.end())
      continue;
    auto holder = store._fs_idx.find(slot->second);
    if (holder != store._fs_idx.end() && holder->second == f)
      return key;
  }
  return std::nullopt;
}

const FileId &lookupFidIndex(const FidStore &store, FidIndex i) {
  auto it = store._fs_idx.find(i);
  if (it == store._fs_idx.end())
    unknownFidIndex(i);
  return it->second;
}

void unknownFidIndex(FidIndex i) { fatalError("Nothing: Unknown FidIndex " + std::to_string(i)); }

std::vector<FileId> findByPartialHash(std::string_view text, const FidStore &store) {
  static constexpr char digits[] = "0123456789abcdef";
  // Compares the hexadecimal digits of the digest with the text without
  // writing them out; stops at the first difference.
  auto matches = [&](const Bytes &digest) {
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
  for (const auto &[i, f] : store._fs_idx)
    if (matches(f.digest))
      out.push_back(f);
  return out;
}

// ---------------------------------------------------------------- printing

void showsPrecFidStore(std::string &out, int prec, const FidStore &store) {
  showParen(out, prec > kAppPrec, [&] {
    out += "FidStore {_fs_by_short = ";
    showsMap(
        out, 0, store._fs_by_short, [](std::string &o, const Bytes &k) { showsBytes(o, k); },
        [](std::string &o, FidIndex i) { showsInt(o, 0, i); });
    out += ", _fs_idx = ";
    showsMap(
        out, 0, store._fs_idx, [](std::string &o, FidIndex i) { showsInt(o, 0, i); },
        [](std::string &o, const FileId &f) { showsPrecFileId(o, 0, f); });
    out += ", _fs_size = ";
    showsInt(out, 0, store._fs_size);
    out += '}';
  });
}

// ---------------------------------------------------------------- big-endian

void putFidStoreBinary(BeWriter &w, const FidStore &store) {
  w.putCount(store._fs_by_short.size());
  for (const auto &[key, i] : store._fs_by_short) {
    w.putBytes(key);
    w.putInt64(i);
  }
  w.putCount(store._fs_idx.size());
  for (const auto &[i, f] : store._fs_idx) {
    w.putInt64(i);
    putFileId(w, f);
  }
  w.putInt64(store._fs_size);
}

FidStore getFidStoreBinary(BeReader &r) {
  FidStore store;
  r.forEachOf([&](BeReader &rr) {
    Bytes key = rr.getBytes();
    FidIndex i = rr.getInt64();
    store._fs_by_short.insert_or_assign(store._fs_by_short.end(), std::move(key), i);
  });
  r.forEachOf([&](BeReader &rr) {
    FidIndex i = rr.getInt64();
    FileId f = getFileId(rr);
    store._fs_idx.insert_or_assign(store._fs_idx.end(), i, std::move(f));
  });
  store._fs_size = r.getInt64();
  return store;
}

// ---------------------------------------------------------------- little-endian

size_t sizeFidStore(const FidStore &store) {
  size_t n = 32;
  for (const auto &entry : store._fs_by_short)
    n += 16 + entry.first.size();
  for (const auto &entry : store._fs_idx)
    n += 8 + static_cast<size_t>(sizeFileId(entry.second));
  return n;
}

void pokeFidStore(LeWriter &w, const FidStore &store) {
  w.putMapOf(
      store._fs_by_short, [](LeWriter &o, const Bytes &k) { o.putBytes(k); },
      [](LeWriter &o, FidIndex i) { o.putInt64(i); });
  w.putMapOf(
      store._fs_idx, [](LeWriter &o, FidIndex i) { o.putInt64(i); },
      [](LeWriter &o, const FileId &f) { pokeFileId(o, f); });
  w.putInt64(store._fs_size);
}

FidStore peekFidStore(LeReader &r) {
  FidStore store;
  r.forEachEntry([&](LeReader &rr) {
    Bytes key = rr.getBytes();
    FidIndex i = rr.getInt64();
    store._fs_by_short.insert_or_assign(store._fs_by_short.end(), std::move(key), i);
  });
  r.forEachEntry([&](LeReader &rr) {
    FidIndex i = rr.getInt64();
    FileId f = peekFileId(rr);
    store._fs_idx.insert_or_assign(store._fs_idx.end(), i, std::move(f));
  });
  store._fs_size = r.getInt64();
  return store;
}

} // namespace gvm
