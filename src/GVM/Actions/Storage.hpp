// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Storages and environments (GVM/Actions/Storage/): identity files, set-up,
// the storages present here, and resolving paths to their storage.

#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Actions/Storage/Resolve.hpp"
