// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interpreter: the one place that gives operations their meaning. It
// applies one operation to the running context and yields the facts the
// operation states. It has no other effect; its only failures are broken
// invariants (fatalError): a fact that needs the session's start time or
// environment outside a session, BackupPath without a current file, an
// unknown registry key, and the registry's own stops.

#include "GVM/Op/Op.hpp"

#include <string_view>
#include <vector>

namespace gvm {

// Applies `op` to `env` in place and appends its facts (none, one or two) to
// `facts`, in order. Operations must be applied one after another, each on
// the environment the previous one left. On a fatal stop neither `env` nor
// `facts` is to be used again.
void interpretOp(OpEnv &env, const Op &op, std::vector<Fact> &facts);

// The same, returning the facts.
std::vector<Fact> interpretOp(OpEnv &env, const Op &op);

// Stops the program: no registered identity has a digest that starts with
// `key`. "No known fid with prefix "\171\SOH"("ab01")".
[[noreturn]] void noKnownFidError(std::string_view key);

} // namespace gvm
