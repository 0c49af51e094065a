// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/LabelMap.hpp"

namespace gvm {

// Registers an id with one map search: try_emplace stores the list for a new id, otherwise the
// labels are spliced in front.
void insertLabels(LabelMap &m, const LabelList &labels, const Text &id) {
  auto [it, inserted] = m.try_emplace(id, labels);
  if (!inserted && !labels.empty())
    it->second.insert(it->second.begin(), labels.begin(), labels.end());
}

} // namespace gvm
