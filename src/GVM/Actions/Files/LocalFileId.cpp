// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/LocalFileId.hpp"

#include "GVM/Utils/Digest.hpp"

namespace gvm {

FileId fileIdOfContent(int64_t size, ByteStream &content) {
  Sha1 h;
  while (auto chunk = content.next())
    h.update(*chunk);
  return FileId{size, h.finish()};
}

Result<FileId> localFileId(FileSystem &fs, const Text &path) {
  FileId out;
  auto r = fs.actOnLengthAndBLFromFile(
      path, [&](int64_t size, ByteStream &content) { out = fileIdOfContent(size, content); });
  if (!r)
    return std::unexpected(std::move(r.error()));
  return out;
}

} // namespace gvm
