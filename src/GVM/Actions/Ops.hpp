// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database operations (GVM/Actions/Ops/): the log's framing, recording,
// sessions and their append, path and identity records, traversal, the
// commands that truncate, slice and merge databases, reading and replaying
// the log, knowledge cache files and opening the database.

#include "GVM/Actions/Ops/Append.hpp"
#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/FullIdentities.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/Maintenance.hpp"
#include "GVM/Actions/Ops/Merge.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Actions/Ops/Traverse.hpp"
