// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the copies of a content can be reached from here: the places of its
// sightings (storage id, path below the root) joined to the roots under
// which each storage is found in the current environment.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Knowledge/FileData.hpp"

#include <optional>
#include <string>
#include <vector>

namespace gvm {

// For each sighting in ascending order (storage id, then path bytes), each
// root of its storage in list order joined with the path (joinPosixPath: a
// path beginning with "/" stands alone). A storage without roots gives
// nothing; duplicates are kept.
std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &data);

// Why a content with no location here may have one all the same: "the look
// for its copies failed: <failure>", the failed look at a root of a storage
// it was seen on (EnvironmentRoots::failedLooks, the first such storage in
// the order of the sightings); nothing when every look succeeded.
std::optional<std::string> failedLookFor(const EnvironmentRoots &roots, const FileData &data);

// The locations of the content with file index i, from the roots that
// showEnvironment finds (it says "Env: <id>" at Timid); an index the
// knowledge does not hold has none. Changes no state. REQUIRES: inside a
// session; a knowledge with known data.
std::vector<Text> fileSightings(ActionContext &ctx, FidIndex i);

} // namespace gvm
