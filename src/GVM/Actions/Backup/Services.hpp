// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The services of the database layer and of the scan that backup, restore
// and the backup check use: recording, storages and the storages present
// here, local file identities, known locations and the two transfers.

#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Files/Locations.hpp"
#include "GVM/Actions/Files/Transfers.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Actions/Storage/Resolve.hpp"
