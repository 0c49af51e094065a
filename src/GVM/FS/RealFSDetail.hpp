// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the real file system's sources share among themselves.

#include "GVM/FS/FileSystem.hpp"

namespace gvm {

// Takes the exclusive flock of the open descriptor (waiting for it) and runs
// the body on the file; throws IOException on a failure of the lock.
void lockAndRun(int fd, const Text &path, const FileSystem::LockedFileBody &body);

} // namespace gvm
