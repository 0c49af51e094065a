// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synthetic files for databases of any size: what a scan of storage "-" at
// "/" holding "test-1" ... "test-<count>" would record, with made-up
// identities (file i: size i, digest intToBytes(i, 20)). No file is read.

#include "GVM/GVMMonad.hpp"

#include <cstdint>

namespace gvm {

// The storage (unless it is current already), then for i = 1 .. count:
// identity i, path "test-<i>", SeenMark. A count below 1 records only the
// storage. REQUIRES: inside a session.
void makeTestData(ActionContext &ctx, int64_t count);

} // namespace gvm
