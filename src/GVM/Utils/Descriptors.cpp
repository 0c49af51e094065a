// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Descriptors.hpp"

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace gvm {

namespace {
std::atomic<size_t> &openFiles() {
  static std::atomic<size_t> limit{[] {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
      return size_t{65536};
    return static_cast<size_t>(r.rlim_cur);
  }()};
  return limit;
}

// The walk's own look, directories and copy, the database and its lock, the
// standard streams, the destination's lock and a log.
constexpr size_t kKeptForTheWalk = 16;
// A worker copying: its source, its temporary, and the directory it is at
// on the way to the place with the one it enters next.
constexpr size_t kPerCopyWorker = 4;
} // namespace

size_t openFileLimit() { return openFiles().load(std::memory_order_relaxed); }
void setOpenFileLimit(size_t descriptors) {
  openFiles().store(descriptors, std::memory_order_relaxed);
}

size_t heldDirectoryShare() { return std::clamp<size_t>(openFileLimit() / 8, 4, 4096); }
size_t unnamedTemporaryShare() { return openFileLimit() / 4; }

size_t copyWorkersWithin(size_t wanted) {
  const size_t taken = kKeptForTheWalk + heldDirectoryShare() + unnamedTemporaryShare();
  const size_t limit = openFileLimit();
  return std::min(wanted, limit > taken ? (limit - taken) / kPerCopyWorker : 0);
}

size_t leastOpenFilesForCopies() { return kKeptForTheWalk; }

std::optional<std::string> tooFewOpenFilesFor(std::string_view what) {
  const size_t limit = openFileLimit();
  if (limit >= leastOpenFilesForCopies())
    return std::nullopt;
  return std::string(what) + " needs at least " + std::to_string(leastOpenFilesForCopies()) +
         " open files; the limit is " + std::to_string(limit) + " (ulimit -n)";
}

} // namespace gvm
