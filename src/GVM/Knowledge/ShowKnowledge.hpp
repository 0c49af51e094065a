// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed form of a knowledge composition: each component's own record
// form, a pair as "(first,second)" and the empty component as "()".

#include "GVM/Knowledge/Knowledge.hpp"

#include <string>

namespace gvm {

void showsPrecKnowledge(std::string &out, int prec, const Knowledge &k);
std::string showKnowledge(const Knowledge &k);

} // namespace gvm
