// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The services of the database layer and of the scan that backup, restore
// and the backup check use.
//
// STAND-IN (for the lead): the identities and transfers of the scan
// (GVM/Actions/Files: localFileId, fileLocations, verifiedCopy,
// symlinkFromCandidates) are on another branch. Until it lands,
// GVM/Actions/Backup/StandIns.hpp holds the smallest versions of them with
// the same signatures, and this header brings them in. When it is merged,
// delete StandIns.{hpp,cpp} and include GVM/Actions/Files/LocalFileId.hpp,
// Locations.hpp and Transfers.hpp here instead.

#include "GVM/Actions/Backup/StandIns.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Actions/Storage/Resolve.hpp"

namespace gvm {

using standin::fileLocations;
using standin::localFileId;
using standin::symlinkFromCandidates;
using standin::verifiedCopy;

} // namespace gvm
