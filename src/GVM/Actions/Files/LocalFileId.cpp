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

Result<FileIdAndHead> localFileIdAndHead(FileSystem &fs, const Text &path, size_t headLimit) {
  FileIdAndHead out;
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t size, ByteStream &content) {
    Sha1 h;
    out.whole = true;
    while (auto chunk = content.next()) {
      h.update(*chunk);
      if (out.whole) {
        size_t room = headLimit - out.head.size();
        out.head.append(chunk->substr(0, room));
        out.whole = chunk->size() <= room;
      }
    }
    out.fid = FileId{size, h.finish()};
  });
  if (!r)
    return std::unexpected(std::move(r.error()));
  return out;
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
