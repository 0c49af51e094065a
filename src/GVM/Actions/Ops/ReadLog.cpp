// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/ReadLog.hpp"

#include "GVM/Utils/HugePages.hpp"

#include <algorithm>

namespace gvm {

Result<Bytes> readWholeFile(FileSystem &fs, const Text &path) { return fs.readExactly(path); }

Result<Bytes> readWholeStream(FileSystem &fs, const Text &path) {
  Bytes out;
  Result<void> r = fs.processLengthAndBLFromFile(path, [&](int64_t size, ByteStream &content) {
    // The size is the file's own, measured when it was opened (never a
    // stored count), so its room is taken at once.
    size_t want = static_cast<size_t>(std::max<int64_t>(size, 0));
    out.reserve(want);
    adviseHugePages(out.data(), want);
    while (out.size() < want) {
      auto chunk = content.next();
      if (!chunk)
        break;
      out.append(chunk->substr(0, want - out.size()));
    }
  });
  if (!r)
    return std::unexpected(std::move(r.error()));
  return out;
}

SessionOpDecoder *SessionStream::next() {
  std::optional<SessionSlice> slice = splitter_.next();
  if (!slice)
    return nullptr; // the last decoder stays, for unreadBytes()
  header_ = slice->header;
  current_.emplace(std::move(*slice));
  return &*current_;
}

int64_t SessionStream::unreadBytes() const {
  return (current_ ? current_->unreadBytes() : 0) + splitter_.cutHeaderBytes();
}

} // namespace gvm
