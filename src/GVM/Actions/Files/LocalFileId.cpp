// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/LocalFileId.hpp"

#include "GVM/Utils/Digest.hpp"

namespace gvm {

FileId fileIdOfContent(int64_t size, ByteStream &content) {
  Sha1 h;
  while (auto chunk = content.next())
    h.update(*chunk);
  return FileId{size, h.finishInline()};
}

Result<FileIdAndHead> localFileIdAndHead(FileSystem &fs, const Text &path, size_t headLimit) {
  return fs.digestFile(path, headLimit, std::nullopt);
}

Result<FileId> localFileId(FileSystem &fs, const Text &path) {
  auto r = fs.digestFile(path, 0, std::nullopt);
  if (!r)
    return fail(std::move(r.error()));
  return std::move(r->fid);
}

} // namespace gvm
