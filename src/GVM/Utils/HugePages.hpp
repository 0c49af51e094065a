// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hint that a large buffer about to be filled be backed by 2 MiB pages:
// filling hundreds of megabytes (the log, a cache's payload) then takes a
// few hundred page faults instead of a hundred thousand. The buffer works
// the same without it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace gvm {

// For the 2 MiB-aligned part of [p, p + n); nothing for smaller buffers.
void adviseHugePages(void *p, size_t n);

// A process-wide setting, made once at the start of the program: the heap
// and each thread's arena grow in steps of 64 MiB instead of a page or so.
// Loading a large database fills hundreds of megabytes from several threads
// at once, and every small growth of an arena takes the lock of the address
// space that the other threads' page faults wait on. Room taken but not yet
// written costs no memory.
void tuneHeapGrowth();

// An allocator for arrays of many megabytes, filled in one go or read at
// random: in 2 MiB pages instead of 4 KiB ones the kernel takes a few hundred
// page faults for them instead of tens of thousands, and a random read
// rarely misses the address cache. Smaller arrays come from the ordinary
// heap.
template <class T> struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;

  HugePageAllocator() = default;
  template <class U> HugePageAllocator(const HugePageAllocator<U> &) {} // NOLINT: rebinding

  T *allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    if (n > SIZE_MAX / sizeof(T))
      throw std::bad_array_new_length();
    if (bytes < 2 * kHugePage)
      return static_cast<T *>(::operator new(bytes));
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
      throw std::bad_alloc();
    (void)madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the array still works
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t n) {
    if (n * sizeof(T) < 2 * kHugePage)
      ::operator delete(p);
    else
      std::free(p);
  }
  template <class U> bool operator==(const HugePageAllocator<U> &) const { return true; }
};

} // namespace gvm
