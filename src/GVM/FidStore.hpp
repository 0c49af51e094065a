// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-id registry: gives each distinct FileId an index (1, 2, ... in
// order of first registration) and files it under the shortest prefix of its
// digest that was not yet a key.

#include "GVM.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gvm {

struct FidStore {
  std::map<Bytes, FidIndex> _fs_by_short;  // digest prefix -> index
  std::map<FidIndex, FileId> _fs_idx;      // index -> identity
  int64_t _fs_size = 0;                    // number of identities = largest index

  bool operator==(const FidStore &) const = default;
};

inline FidStore emptyFidStore() { return {}; }

// Registers f (in place) unless it is already registered. Fatal stops: a
// digest collision with another size, an exhausted digest, an index without
// identity.
void insertFileId(FidStore &store, const FileId &f);

// The registered identity and index that the bytes (a digest or a key) name.
std::optional<std::pair<FileId, FidIndex>> lookupDigest(const FidStore &store,
                                                        std::string_view bytes);
// The index of f; fatal stop ("Nothing: Unknown FileId ...") on a miss.
FidIndex lookupFileIdIndex(const FidStore &store, const FileId &f);
// The shortest key whose identity equals f, if any.
std::optional<Bytes> lookupKnownPrefix(const FidStore &store, const FileId &f);
// The identity under i; fatal stop through unknownFidIndex on a miss.
const FileId &lookupFidIndex(const FidStore &store, FidIndex i);
[[noreturn]] void unknownFidIndex(FidIndex i);
// Every identity whose hexadecimal digest starts with `hexPrefix`, by index.
std::vector<FileId> findByPartialHash(std::string_view hexPrefix, const FidStore &store);

void showsPrecFidStore(std::string &out, int prec, const FidStore &store);

void putFidStoreBinary(BeWriter &w, const FidStore &store);
FidStore getFidStoreBinary(BeReader &r);
void pokeFidStore(LeWriter &w, const FidStore &store);
FidStore peekFidStore(LeReader &r);

} // namespace gvm
