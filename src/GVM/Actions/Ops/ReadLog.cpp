// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/ReadLog.hpp"

namespace gvm {

Result<Bytes> readWholeFile(FileSystem &fs, const Text &path) { return fs.readExactly(path); }

Result<Bytes> readWholeFileAsItArrives(FileSystem &fs, const Text &path,
                                       const FileSystem::ArrivalStep &arrived) {
  return fs.readExactlyAsItArrives(path, arrived);
}

Result<WholeFile> readWholeStream(FileSystem &fs, const Text &path) {
  return fs.readUnchangingFile(path);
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
