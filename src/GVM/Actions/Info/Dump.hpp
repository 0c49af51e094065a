// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The raw views of a database file: every stored operation (dumpDB) and
// every fact a replay of the log produces (dumpFacts), one line each on
// standard output, whatever the verbosity.
//
// The caller reads the file and hands over its bytes. Failures are those of
// the log's framing (GVM/Actions/Ops/Framing.hpp): damage stops the program
// when the walk reaches it, after the lines of everything before it; a last
// session that the file cuts off is shown through its last whole operation
// and followed by one "Warning: " line (Quiet).

#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/GVMMonad.hpp"

#include <string_view>

namespace gvm {

// showVOp of every body operation, session after session in file order, the
// EndSession included; nothing for the session headers, nothing between
// sessions. Records nothing and leaves the state as it is.
void dumpDB(ActionContext &ctx, std::string_view log);

// loadOps over the log with showFact of every fact printed as it is
// produced; the state is left as the replay leaves it.
LoadCounts dumpFacts(ActionContext &ctx, std::string_view log);

} // namespace gvm
