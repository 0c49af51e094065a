// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The knowledge cache tests: "k-ser-*" (a scanned storage's knowledge
// written to a cache file of the kind and the database opened through it)
// and "cache-*" (three sessions and three openings with the threshold 0,
// the registry of every opened state still holding what the sessions
// registered), each opening after the first taking the cache that the
// one before it wrote.

#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/GVMMonad/State.hpp"
#include "GVM/MockFSMonad/MockState.hpp"
#include "GVM/Test/Records.hpp"

#include <functional>

namespace gvm {

// At least two identities registered (indexes 1 and 2).
bool registryHoldsTwo(const GVMState &s);

// Done to each cache file a test wrote before the opening that is to take
// it (the tests of the tests cut it short): nothing by default.
using CacheDamage = std::function<void(MockFSState &fs, const Text &cachePath)>;

// Each fails, naming the cache file, when an opening did not take the cache
// written before it (it was set aside, or missing).
Test benchKnowledgeSerialization(CacheSerialization kind, CacheDamage damage = {});
Test benchCache(CacheSerialization kind, CacheDamage damage = {});

} // namespace gvm
