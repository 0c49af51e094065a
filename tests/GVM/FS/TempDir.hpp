// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moved to tests/support/TempDir.hpp; this name stays only until every
// branch includes the new one.
#include "support/TempDir.hpp"
