// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The services of the database layer and of the scan that backup, restore
// and the backup check use.
//
// STAND-IN (for the lead): recording, storages and the file transfers are
// being built on other branches (GVM/Actions/Ops, GVM/Actions/Storage,
// GVM/Actions/Files). Until they land, GVM/Actions/Backup/StandIns.hpp holds
// the smallest versions of them with the same signatures, and this header
// brings them in. When those modules are merged, delete StandIns.{hpp,cpp}
// and include the real headers here instead.

#include "GVM/Actions/Backup/StandIns.hpp"

namespace gvm {

using standin::EnvironmentRoots;
using standin::fileLocations;
using standin::localFileId;
using standin::localRichPath;
using standin::recordFid;
using standin::recordOp;
using standin::recordPath;
using standin::recordStorage;
using standin::resolveRichPath;
using standin::showEnvironment;
using standin::storageIdOrInit;
using standin::symlinkFromCandidates;
using standin::verifiedCopy;

} // namespace gvm
