// SPDX-License-Identifier: GPL-3.0-or-later
// The file-id registry in its big-endian form.

#include "FidStoreChecks.hpp"

using namespace gvm;

GVM_FUZZ_TARGET(input) {
  auto store = gvm::fuzz::decodeOrFail(input.size(), {}, [&] {
    BeReader r(input);
    return getFidStoreBinary(r);
  });
  if (!store)
    return;
  std::string shown;
  showsPrecFidStore(shown, 0, *store);
  gvm::fuzz::checkLookups(*store);
  gvm::fuzz::beRoundTrip(*store, putFidStoreBinary, getFidStoreBinary, shown);
}
