// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/TestData.hpp"

#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"

#include <string>

namespace gvm {

// Records a storage, then for each number from 1 to count an identity, a path and a SeenMark, in
// that order, numbering identity and path alike.
void makeTestData(ActionContext &ctx, int64_t count) {
  recordStorage(ctx, "-", "/");
  for (int64_t i = 1; i <= count; ++i) {
    recordFid(ctx, fileIdFromInt(i));
    recordPath(ctx, "test-" + std::to_string(i));
    recordOp(ctx, op::SeenMark{});
  }
}

} // namespace gvm
