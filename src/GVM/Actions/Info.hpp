// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The information reports (GVM/Actions/Info/): coverage, statistics,
// unreachable files, storage contents, and the raw dumps of a database.

#include "GVM/Actions/Info/Coverage.hpp"
#include "GVM/Actions/Info/Dump.hpp"
#include "GVM/Actions/Info/Stats.hpp"
#include "GVM/Actions/Info/StorageContents.hpp"
#include "GVM/Actions/Info/Unreachable.hpp"
