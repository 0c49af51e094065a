// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Registries damaged on purpose, as a damaged file reads, for the tests of
// the identity store.

#include "GVM/FidStore.hpp"

namespace gvm::test {

// The identities of `ids` but the one under i: a registry damaged so, as a
// damaged file reads.
inline IdentityMap without(const IdentityMap &ids, FidIndex i) {
  IdentityMap out;
  ids.forEachAscending([&](FidIndex k, const FileId &f) {
    if (k != i)
      out.assign(k, f);
  });
  return out;
}

} // namespace gvm::test
