// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed forms of legacy operations and requirements, as the session
// listing shows them inside "VOp0 (...)".
//
//   WithRequire (OverridePriority (Priority 3))
//   StartSession V0 "s1" "e1" 1500000000 42

#include "GVM/Op/V0/Op.hpp"

#include <string>

namespace gvm::v0 {

void showsPrecV0Op(std::string &out, int prec, const Op &op);
std::string showV0Op(const Op &op);
void showsPrecRequirement(std::string &out, int prec, const Requirement &r);

} // namespace gvm::v0
