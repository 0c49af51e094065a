// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the copies of a content can be reached from here: the places of its
// sightings (storage id, path below the root) joined to the roots under
// which each storage is found in the current environment.

#include "GVM/Actions/Common.hpp"
#include "GVM/Knowledge/FileData.hpp"

#include <functional>
#include <map>
#include <vector>

namespace gvm {

// Storage id -> the roots it is found under here, in the order to try them.
using StorageRoots = std::map<Text, std::vector<Text>, std::less<>>;

// For each sighting in ascending order (storage id, then path bytes), each
// root of its storage in list order joined with the path (joinPosixPath: a
// path beginning with "/" stands alone). A storage without roots gives
// nothing; duplicates are kept.
std::vector<Text> fileLocations(const StorageRoots &roots, const FileData &data);

} // namespace gvm
