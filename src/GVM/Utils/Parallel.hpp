// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many threads the jobs shared among threads take, and from what size
// of input (the decoding of a large cache, the read of a large log); the
// threads themselves are started by GVM/Utils/TaskGroup.

#include <cstddef>

namespace gvm {

// The least input (in bytes) that a decoder splits over threads: 8 MiB, and
// never on a machine of one processor. Tests change it to run the split
// readers on small inputs (0: always) or to keep them in order (SIZE_MAX).
size_t splitReadingFrom();
void setSplitReadingFrom(size_t bytes);
// Whether an input of `bytes` is read split.
inline bool splitsReading(size_t bytes) { return bytes >= splitReadingFrom(); }

// The threads a large job may use: the processors the machine offers, at
// most 8 (the machines the program is meant for), at least 1.
size_t workerLimit();

// The threads a walk reads files ahead on (the scan, the backup check): one
// for each processor this process may run on. Tests change it (0: no
// reading ahead, the walk reads each file where it gets to it).
size_t aheadWorkers();
void setAheadWorkers(size_t threads);

} // namespace gvm
