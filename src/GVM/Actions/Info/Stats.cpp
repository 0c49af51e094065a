// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Stats.hpp"

#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Utils/Time.hpp"

namespace gvm {

// Reads three figures from the state's current knowledge and formats them at once, so the returned
// rows do not follow later changes to the state.
NamedValues statsReport(const ActionContext &ctx) {
  const Knowledge &k = ctx.state()._st_knowledge.get();
  return {
      {"facts", showNumberGrouped(factCounter(k))},
      {"files", showNumberGrouped(static_cast<int64_t>(fs_files(k).size()))},
      {"total size", showNumberGrouped(fs_size(k))},
  };
}

} // namespace gvm
