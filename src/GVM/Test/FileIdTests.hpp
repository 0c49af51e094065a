// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-identity self-tests: the printed form of 10000 identities ("fc"),
// their insertion into a registry ("fi"), and the known-data benchmarks
// ("kd-*"), which fold one sighting per identity into an empty known data.

#include "GVM.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/GVMMonad/State.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Op/Op.hpp"
#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <functional>

namespace gvm {

// Size i, digest the SHA-1 of i's decimal text.
FileId testFileId(int64_t i);

// "fc": the printed forms of testFileId 1 .. 10000 run together, then
// quoted as a text; built in full and dropped.
TestResult testFidShow();

// "fi": for testFileId 1 .. 10000, its printed form made and dropped, then
// the state's operation environment given it as the current file and its
// registry given it too; last the whole state printed (by `show`) and
// dropped.
TestResult testFidInsertionsFrom(GVMState state, const std::function<Text(const GVMState &)> &show);

// The sighting of file i of the known-data benchmark: time 0, testFileId i,
// on the storage named by the first 10 characters of i's digits and
// "abcdefghi", at "/some/path/<i>".
FileSeen knownDataFact(int64_t i);
// The registry and known data after folding knownDataFact 1 .. n.
std::pair<FidStore, KnownData> buildKnownData(int64_t n);
// The number of characters of the printed pair "(<registry>,<known data>)",
// counted entry by entry without holding the whole text.
int64_t printedPairLength(const FidStore &fids, const KnownData &kd);
// Writes the printed length of the pair of n files.
Test benchKnownData(int64_t n);

} // namespace gvm
