// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the heap grows while a large database loads.
//
// No memory asks for 2 MiB pages: where such pages are not free at once, the
// kernel stops each fault on a region that asks for them to compact memory,
// and with several threads filling hundreds of megabytes an opening took two
// to four times longer than with ordinary pages.

namespace gvm {

// A process-wide setting, made once at the start of the program: the heap
// and each thread's arena grow in steps of 64 MiB instead of a page or so.
// Loading a large database fills hundreds of megabytes from several threads
// at once, and every small growth of an arena takes the lock of the address
// space that the other threads' page faults wait on. Room taken but not yet
// written costs no memory.
void tuneHeapGrowth();

} // namespace gvm
