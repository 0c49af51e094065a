// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The statistics report: how many facts the knowledge has folded, how many
// distinct contents it names and their total size.

#include "GVM/GVMMonad.hpp"

#include <utility>
#include <vector>

namespace gvm {

// (label, value) rows, the value already in its printed form.
using NamedValues = std::vector<std::pair<Text, Text>>;

// ("facts", fact count), ("files", number of contents in the file set),
// ("total size", their bytes), each number grouped by ","
// (showNumberGrouped). Reads the state only; prints nothing.
// REQUIRES: a knowledge with a fact counter and a file set (a missing one
// is a fatal stop).
NamedValues statsReport(const ActionContext &ctx);

} // namespace gvm
