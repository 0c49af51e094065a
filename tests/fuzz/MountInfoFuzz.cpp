// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table as the kernel gives it (/proc/self/mountinfo), which the
// clean-up of stopped runs reads: any bytes give a list of mount points or
// none, each point absolute, and a table cut at a line's end gives the
// points of the lines before it.

#include "Check.hpp"

#include "GVM/FS/RealFS.hpp"
#include "GVM/Show.hpp"

#include <string>

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  const std::vector<MountedFileSystem> all = parseMountInfo(input);
  for (const MountedFileSystem &m : all)
    require(m.mountPoint.starts_with('/'), "a mount point that is not absolute", showBytes(input));
  const size_t cut = input.find('\n');
  if (cut == std::string_view::npos)
    return;
  const std::vector<MountedFileSystem> first = parseMountInfo(input.substr(0, cut));
  const std::vector<MountedFileSystem> rest = parseMountInfo(input.substr(cut + 1));
  require(first.size() + rest.size() == all.size(), "a line read differently on its own",
          showBytes(input));
}
