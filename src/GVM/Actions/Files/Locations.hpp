// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the copies of a content can be reached from here: the places of its
// sightings (storage id, path below the root) joined to the roots under
// which each storage is found in the current environment.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Knowledge/FileData.hpp"

#include <vector>

namespace gvm {

// For each sighting in ascending order (storage id, then path bytes), each
// root of its storage in list order joined with the path (joinPosixPath: a
// path beginning with "/" stands alone). A storage without roots gives
// nothing; duplicates are kept.
std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &data);

// The locations of the content with file index i, from the roots that
// showEnvironment finds (it says "Env: <id>" at Timid); an index the
// knowledge does not hold has none. Changes no state. REQUIRES: inside a
// session; a knowledge with known data.
std::vector<Text> fileSightings(ActionContext &ctx, FidIndex i);

} // namespace gvm
