// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/SeenStorages.hpp"

#include "GVM/Show.hpp"

namespace gvm {

// Prints the two registers in record syntax, each with its label map as the single field, wrapped
// in parentheses once prec reaches kArgPrec; the cached lastStorage stays out of the text.
void showsSeenStorages(std::string &out, int prec, const SeenStorages &s) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "SeenStorages {_ss_storages = ";
    showsLabelMap(out, s._ss_storages);
    out += '}';
  });
}

void showsSeenEnvironments(std::string &out, int prec, const SeenEnvironments &e) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "SeenEnvironments {_se_environments = ";
    showsLabelMap(out, e._se_environments);
    out += '}';
  });
}

} // namespace gvm
