// SPDX-License-Identifier: GPL-3.0-or-later
// The file-id registry in its little-endian form.

#include "FidStoreChecks.hpp"

using namespace gvm;

GVM_FUZZ_TARGET(input) {
  auto store = gvm::fuzz::decodeOrFail(input.size(), {}, [&] {
    auto v = leDecode(input, peekFidStore);
    // leDecode hands a failure back as a value; throwing it lets decodeOrFail check its message
    // and place inside the input.
    if (!v)
      throw v.error();
    return std::move(*v);
  });
  if (!store)
    return;
  std::string shown;
  showsPrecFidStore(shown, 0, *store);
  size_t written = leEncode([&](LeWriter &w) { pokeFidStore(w, *store); }).size();
  // leRoundTrip does not call sizeFidStore, so the computed size is compared with the written
  // length here.
  gvm::fuzz::require(sizeFidStore(*store) == written, "sizeFidStore differs from the bytes written",
                     shown);
  gvm::fuzz::checkLookups(*store);
  gvm::fuzz::leRoundTrip(*store, pokeFidStore, peekFidStore, shown);
}
