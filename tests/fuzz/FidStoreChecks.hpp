// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lookups of a decoded registry against a plain model of their
// contracts (GVM/FidStore.hpp). A decoded registry holds whatever its bytes
// held, so the lookups must cope with keys that name no identity, keys that
// are no prefix of their identity's digest, empty and over-long keys.

#include "Check.hpp"

#include "GVM/FidStore.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Hex.hpp"

#include <map>
#include <vector>

namespace gvm::fuzz {

inline void checkLookups(const FidStore &s) {
  const std::map<Bytes, FidIndex> keys = s._fs_by_short.toMap();
  const std::map<FidIndex, FileId> ids = s._fs_idx.toMap();

  // Of the prefixes of q that are keys, longest first, the first whose
  // identity's digest begins with q.
  auto lookup = [&](std::string_view q) -> std::optional<std::pair<FileId, FidIndex>> {
    for (size_t n = q.size() + 1; n-- > 0;) {
      auto k = keys.find(Bytes(q.substr(0, n)));
      if (k == keys.end())
        continue;
      auto f = ids.find(k->second);
      if (f != ids.end() && f->second.digest.starts_with(q))
        return std::pair{f->second, k->second};
    }
    return std::nullopt;
  };
  // The shortest prefix of f's digest that is a key of f itself.
  auto knownPrefix = [&](const FileId &f) -> std::optional<Bytes> {
    for (size_t n = 1; n <= f.digest.size(); ++n) {
      auto k = keys.find(Bytes(f.digest.substr(0, n)));
      if (k == keys.end())
        continue;
      auto holder = ids.find(k->second);
      if (holder != ids.end() && holder->second == f)
        return Bytes(f.digest.substr(0, n));
    }
    return std::nullopt;
  };

  std::vector<Bytes> queries;
  for (const auto &[key, index] : keys) {
    queries.push_back(key);
    if (queries.size() >= 32)
      break;
  }
  size_t checked = 0;
  for (const auto &[index, f] : ids) {
    if (++checked > 32)
      break;
    queries.emplace_back(f.digest);
    queries.emplace_back(f.digest.substr(0, f.digest.size() / 2));
    require(lookupKnownPrefix(s, f) == knownPrefix(f), "lookupKnownPrefix differs from its model",
            showFileId(f));
  }
  for (const Bytes &q : queries) {
    require(lookupDigest(s, q) == lookup(q), "lookupDigest differs from its model", showBytes(q));
    std::string hex = hexOfBytes(q.substr(0, 3));
    std::vector<FileId> partial;
    for (const auto &[index, f] : ids)
      if (hexOfBytes(f.digest).starts_with(hex))
        partial.push_back(f);
    require(findByPartialHash(hex, s) == partial, "findByPartialHash differs from its model", hex);
  }
}

} // namespace gvm::fuzz
