// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Backup, restore and the backup check (GVM/Actions/Backup/): ranking,
// the backup engine and its commands, the storage path walk, restore by copy
// and by symbolic link, and checking a backup directory.

#include "GVM/Actions/Backup/Check.hpp"
#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/Ranking.hpp"
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Backup/RestoreEngine.hpp"
#include "GVM/Actions/Backup/Walk.hpp"
