// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stopped runs left in a destination or a backup directory: the named
// temporaries of FileSystem::writeTemporaryBelow. A run puts the one for a
// place at the top of the mount that holds it (mountPointsBelow,
// namedTemporaryDepth): in the root, or at a mount point below it, whatever
// run put it there (a backup, a restore of any path), or at the root itself
// by a run into a directory above it when the root is a mount point. So the
// clean-up lists the root and the top of each mount point that the mount
// table names below it, reached as places are (never through a symbolic
// link), and nothing else; not the kernel's own file systems
// (MountedFileSystem::holdsFiles). A mount's top is passed over while
// another run holds a directory whose run puts temporaries there (one on
// its way, or above the root; see removeTemporariesUnlessHeld). Where the
// mount table cannot be read, only the root is looked at, and a warning
// says so.

#include "GVM/GVMMonad/Context.hpp"
#include "GVM/Text.hpp"

namespace gvm {

// Every named temporary that a stopped run can have left in the directory,
// removed; a failure is a Quiet "Warning: " line and the rest goes on.
// REQUIRES: the directory's lock is held (no run into it is running).
void removeTemporariesOfStoppedRuns(ActionContext &ctx, const Text &root);

} // namespace gvm
