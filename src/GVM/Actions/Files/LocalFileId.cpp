// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/LocalFileId.hpp"

namespace gvm {

// Both lookups make one digestFile call with no stamp, and its failure goes back to the caller.
Result<FileIdAndHead> localFileIdAndHead(FileSystem &fs, const Text &path, size_t headLimit) {
  return fs.digestFile(path, headLimit, std::nullopt);
}

Result<FileId> localFileId(FileSystem &fs, const Text &path) {
  // Head limit 0, as only the fid is kept.
  auto r = fs.digestFile(path, 0, std::nullopt);
  if (!r)
    return fail(std::move(r.error()));
  return std::move(r->fid);
}

} // namespace gvm
