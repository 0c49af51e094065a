// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The knowledge cache tests: "k-ser-*" (a scanned storage's knowledge
// written to a cache file of the kind and the database opened through it)
// and "cache-*" (three sessions and three openings with the threshold 0,
// the registry of every opened state still holding what the sessions
// registered).

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/GVMMonad/State.hpp"
#include "GVM/Test/Records.hpp"

namespace gvm {

// At least two identities registered (indexes 1 and 2).
bool registryHoldsTwo(const GVMState &s);

Test benchKnowledgeSerialization(CacheSerialization kind);
Test benchCache(CacheSerialization kind);

} // namespace gvm
