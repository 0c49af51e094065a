// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-id registry: gives each distinct FileId an index (1, 2, ... in
// order of first registration) and files it under the shortest prefix of its
// digest that was not yet a key. The operation log names a registered
// identity by that key alone (WithKnownFid); the knowledge base keys files by
// the index.
//
// Invariants that insertFileId keeps (a decoded registry holds whatever its
// bytes held, and the lookups cope with that): every key is a non-empty
// prefix of the digest of the identity at its index; each identity has
// exactly one key; no two identities share a digest; keys are never removed
// or moved; indexes run 1.._fs_size.
//
// Stored forms. Keys ascending as unsigned bytes (a prefix first), indexes
// ascending; every integer is 8 bytes, signed.
//
//   BeEncoding (big-endian, no markers):
//     K                    count of _fs_by_short entries
//     K x (L, L bytes, index)
//     N                    count of _fs_idx entries
//     N x (index, FileId)  FileId: size as 4 bytes unsigned, 20 digest bytes
//     _fs_size
//   Length 24 + sum(16 + L) + 32 N; the empty registry is 24 zero bytes.
//   Reading: a key length <= 0 is the empty key; a negative count reads
//   until the input runs out; entries are inserted in the order read (any
//   order; of two equal keys the later wins). Short input: "not enough
//   bytes".
//
//   LeEncoding (little-endian):
//     marker 0A 4B 94 48 (1217678090), K, K x (L, L bytes, index)
//     marker, N, N x (index, size, D, D digest bytes)
//     _fs_size
//   Length 32 + sum(16 + L) + sum(24 + D); the empty registry is 32 bytes.
//   Reading: a wrong marker fails with "Expected marker for ascending Map /
//   IntMap: 1217678090 but got: <n>"; a count <= 0 reads no entries; entries
//   are inserted in the order read like the big-endian reader, so out-of-order
//   input still gives ordered maps.
//
// Neither reader checks the invariants nor reserves memory from a count;
// _fs_size is taken as read.

#include "GVM.hpp"
#include "GVM/FidStore/IdentityMap.hpp"
#include "GVM/FidStore/KeyMap.hpp"
#include "GVM/Fields.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

// The two maps behave as ordered maps (digest prefix -> index, index ->
// identity) but are held for speed at millions of identities: hash tables
// of inline keys and a vector of identities (GVM/FidStore/KeyMap.hpp,
// IdentityMap.hpp). Order is made only where it shows: printing, encoding,
// findByPartialHash.
struct FidStore {
  KeyMap _fs_by_short;  // digest prefix -> index
  IdentityMap _fs_idx;  // index -> identity
  int64_t _fs_size = 0; // number of identities = largest index

  // Not part of the value: the stamps of the two maps (and the digest
  // length of every identity) as insertFileId last left them when it built
  // the whole registry from empty with digests of one length. While the
  // maps still carry these stamps, no two identities share a digest and
  // every digest is as long as any other (see isRegisteredUniform).
  uint64_t uniformKeys_ = 0;
  uint64_t uniformIds_ = 0;
  size_t uniformLength_ = 0;

  // Field by field, in declaration order, each map by content.
  bool operator==(const FidStore &o) const {
    return _fs_by_short == o._fs_by_short && _fs_idx == o._fs_idx && _fs_size == o._fs_size;
  }
};

inline FidStore emptyFidStore() { return {}; }

// Registers f (in place) under the shortest prefix of its digest that is not
// yet a key, with index _fs_size + 1; an identity already registered (same
// size and digest) leaves the registry unchanged. Fatal stops, with the
// registry unchanged: "Found a SHA1 collision for <f>?" when the digest is
// registered under another size; "Exausted hash length while looking for
// slot matching <quoted digest>" when every prefix is another identity's key;
// "Nothing: Unknown FidIndex <i>" when a key's index has no identity.
// Gives the index registered, or that of the registered identity.
FidIndex insertFileId(FidStore &store, const FileId &f);

// insertFileId, which also tells the key f was registered under before
// the call (lookupKnownPrefix then), or none for an identity it registered
// now. One walk of the keys on a uniform registry.
struct FileRegistration {
  FidIndex index = 0;
  std::optional<Bytes> knownKey;
};
FileRegistration registerFileId(FidStore &store, const FileId &f);

// Whether the registry was built from empty by insertFileId alone, with
// digests all of one length, and has not changed otherwise since. Then no
// two identities share a digest, so lookupFileIdIndex of an identity's
// digest is that identity's index.
inline bool isRegisteredUniform(const FidStore &store) {
  return store._fs_by_short.stamp() == store.uniformKeys_ &&
         store._fs_idx.stamp() == store.uniformIds_ &&
         store._fs_size == static_cast<int64_t>(store._fs_idx.size());
}
// What lookupFileIdIndex(store, f) gives, found without a search: i when
// the registry is isRegisteredUniform and the identity under i has f's
// digest; otherwise nothing (which says nothing about the lookup).
inline std::optional<FidIndex> confirmedFileIndex(const FidStore &store, const FileId &f,
                                                  FidIndex i) {
  if (!isRegisteredUniform(store))
    return std::nullopt;
  const FileId *held = store._fs_idx.find(i);
  if (!held || held->digest != f.digest)
    return std::nullopt;
  return i;
}

// The registered identity and index that the bytes (a digest, a key or any
// prefix of a digest) name: of the prefixes of the bytes that are keys,
// longest first, the first whose identity's digest begins with the bytes.
// Keys whose index has no identity are passed over. Never fails.
std::optional<std::pair<FileId, FidIndex>> lookupDigest(const FidStore &store,
                                                        std::string_view bytes);
// The same without a copy: the identity held (valid until the registry
// changes) and its index, or {nullptr, 0}.
std::pair<const FileId *, FidIndex> findDigest(const FidStore &store, std::string_view bytes);
// lookupDigest as the registry answered when it held only the identities
// with indexes 1..size: keys with a higher index are passed over (they were
// made later, with their identities, and a key never moves).
std::optional<std::pair<FileId, FidIndex>> lookupDigestAsOf(const FidStore &store,
                                                            std::string_view bytes, int64_t size);
// The two halves of lookupDigest.
std::optional<FileId> lookupFileIdByDigest(const FidStore &store, std::string_view bytes);
std::optional<FidIndex> lookupIndexByDigest(const FidStore &store, std::string_view bytes);

// The index of the identity with f's digest (the size is not compared);
// fatal stop "Nothing: Unknown FileId <f>" on a miss (unknownFileId).
FidIndex lookupFileIdIndex(const FidStore &store, const FileId &f);
[[noreturn]] void unknownFileId(const FileId &f);
// The key of f when f itself (size and digest) is registered: the shortest
// prefix of its digest that is a key whose identity equals f.
std::optional<Bytes> lookupKnownPrefix(const FidStore &store, const FileId &f);
// The identity under i; fatal stop through unknownFidIndex on a miss.
const FileId &lookupFidIndex(const FidStore &store, FidIndex i);
// Fatal stop "Nothing: Unknown FidIndex <i>".
[[noreturn]] void unknownFidIndex(FidIndex i);
// Every identity whose lower-case hexadecimal digest begins with the text
// (taken as it is), ascending by index.
std::vector<FileId> findByPartialHash(std::string_view hexPrefix, const FidStore &store);

// "FidStore {_fs_by_short = fromList [...], _fs_idx = fromList [...],
// _fs_size = n}", in parentheses at precedence 11 or more.
void showsPrecFidStore(std::string &out, int prec, const FidStore &store);

void putFidStoreBinary(BeWriter &w, const FidStore &store);
FidStore getFidStoreBinary(BeReader &r);
// Move the reader past a registry's stored form without building it, for a
// reader that hands the registry to another thread. False (the reader's
// position then unspecified) when the form is not one whose end plainly
// shows: a negative count, a count the input cannot hold, input cut short or
// a wrong marker. These check no more than where the form ends.
bool skipFidStoreBinary(BeReader &r);
bool skipFidStore(LeReader &r);
// The exact length of the little-endian form.
size_t sizeFidStore(const FidStore &store);
void pokeFidStore(LeWriter &w, const FidStore &store);
FidStore peekFidStore(LeReader &r);

// The registry as a member of a field list: its forms above, written by
// hand (its key table and its split reads are its own). A skip reads it.
template <> struct FieldCodec<FidStore> : SkipByReading<FidStore> {
  static void putBe(BeWriter &w, const FidStore &s) { putFidStoreBinary(w, s); }
  static void getBe(BeReader &r, FidStore &s) { s = getFidStoreBinary(r); }
  static void putLe(LeWriter &w, const FidStore &s) { pokeFidStore(w, s); }
  static void getLe(LeReader &r, FidStore &s) { s = peekFidStore(r); }
  static void shows(std::string &out, int prec, const FidStore &s) {
    showsPrecFidStore(out, prec, s);
  }
};

} // namespace gvm
