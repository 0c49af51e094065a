// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An allocator for large arrays that grow by doubling on a thread that
// allocates little else (the registry's tables, which the scan's registrar
// fills): blocks of a mebibyte or more are mapped from the system and
// unmapped when freed. From the heap, each outgrown block would stay in
// that thread's arena, where no later allocation of the thread fits it, and
// the arrays' memory would be held about twice over. The mapped blocks ask
// for 2 MiB pages: the registry reads its tables at random, and with small
// pages nearly every read also misses the address cache. Smaller blocks
// come from the heap as usual.

#include <cstddef>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace gvm {

template <class T> class MappedAllocator {
public:
  using value_type = T;
  static constexpr size_t kMappedBytes = size_t{1} << 20;

  MappedAllocator() = default;
  template <class U> MappedAllocator(const MappedAllocator<U> &) noexcept {} // NOLINT

  T *allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T))
      throw std::bad_array_new_length();
    if (n * sizeof(T) < kMappedBytes)
      return std::allocator<T>().allocate(n);
    void *p =
        mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    (void)madvise(p, n * sizeof(T), MADV_HUGEPAGE); // refused: small pages then
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t n) noexcept {
    if (n * sizeof(T) < kMappedBytes)
      std::allocator<T>().deallocate(p, n);
    else
      munmap(p, n * sizeof(T));
  }

  friend bool operator==(const MappedAllocator &, const MappedAllocator &) { return true; }
};

} // namespace gvm
