// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stopped runs left in a destination or a backup directory: the named
// temporaries of FileSystem::writeTemporaryBelow. A run puts one in the
// root, or, for a place on a file system mounted below the root (a name
// cannot be moved across file systems), beside the place: in any directory
// of that file system, whatever run put it there (a backup, a restore of
// any path). So the clean-up lists the root, and walks the whole tree of
// each file system that the mount table names below it, reached as places
// are (never through a symbolic link), each up to the mount points of
// others, which are walked as their own; the root's own tree below it
// holds none and is not walked, nor are the kernel's own file systems
// (MountedFileSystem::holdsFiles). Where the mount table cannot be read,
// only the root is looked through, and a warning says so.

#include "GVM/GVMMonad/Context.hpp"
#include "GVM/Text.hpp"

namespace gvm {

// Every named temporary that a stopped run can have left in the directory,
// removed; a failure is a Quiet "Warning: " line and the rest goes on.
// REQUIRES: the directory's lock is held (no running write owns them).
void removeTemporariesOfStoppedRuns(ActionContext &ctx, const Text &root);

} // namespace gvm
