// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many descriptors the process may hold open, and how a backup or a
// restore shares them while it copies ahead: some are kept for the walk
// itself, the database, the standard streams and the locks; the directories
// held open below a destination take an eighth (4 to 4,096), the
// temporaries waiting for their names a quarter, and what is left goes to
// the workers, a few descriptors each (a source, a temporary and the
// directories on the way to it). So a low limit means fewer workers, never
// a file failed for want of a descriptor.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gvm {

// Its RLIMIT_NOFILE, read once (65,536 where there is none). Tests change it.
size_t openFileLimit();
void setOpenFileLimit(size_t descriptors);

size_t heldDirectoryShare();
size_t unnamedTemporaryShare();
// The workers of `wanted` that the descriptors left allow (0: the walk
// copies each file itself).
size_t copyWorkersWithin(size_t wanted);

// The fewest descriptors a backup or a restore works with: those kept for
// the walk. Below them it would fail files for want of descriptors, and
// take the storages whose roots it could not open for out of reach.
size_t leastOpenFilesForCopies();
// Below that least, the line a run of that kind (`what`: "a backup") stops
// with before it does anything: "<what> needs at least 16 open files; the
// limit is <n> (ulimit -n)".
std::optional<std::string> tooFewOpenFilesFor(std::string_view what);

} // namespace gvm
