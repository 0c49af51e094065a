// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hint that a large buffer about to be filled be backed by 2 MiB pages:
// filling hundreds of megabytes (the log, a cache's payload) then takes a
// few hundred page faults instead of a hundred thousand. The buffer works
// the same without it.

#include <cstddef>

namespace gvm {

// For the 2 MiB-aligned part of [p, p + n); nothing for smaller buffers.
void adviseHugePages(void *p, size_t n);

} // namespace gvm
