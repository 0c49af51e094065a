// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A byte stream: file contents or encoded records as a sequence of chunks
// pulled one at a time, so that a consumer that passes once over the bytes
// (hashing, copying) holds only the current chunk.

#include "GVM/Text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gvm {

// Who may read and write a file, as its inode says: its group and its
// permission bits (st_mode & 07777).
struct FileAccess {
  uint32_t group = 0;
  uint32_t mode = 0;
  bool operator==(const FileAccess &) const = default;
};

class ByteStream {
public:
  virtual ~ByteStream() = default;
  // The next chunk, or nothing at the end. The view stays valid until the
  // next call. File streams never yield an empty chunk; other streams may.
  // A read failure throws IOException.
  virtual std::optional<std::string_view> next() = 0;
  // Who may read the file the stream reads, as the descriptor it reads
  // says (not a look by name, which may reach another file by then);
  // nothing for a stream of no file, or of a file system that keeps no
  // modes.
  virtual std::optional<FileAccess> access() const { return std::nullopt; }
};

// A stream over chunks held in memory (they must outlive the stream).
class ChunkStream : public ByteStream {
public:
  explicit ChunkStream(std::span<const std::string_view> chunks) : chunks_(chunks) {}
  std::optional<std::string_view> next() override {
    if (pos_ >= chunks_.size())
      return std::nullopt;
    return chunks_[pos_++];
  }

private:
  std::span<const std::string_view> chunks_;
  size_t pos_ = 0;
};

// A stream that owns its chunks.
class OwnedChunkStream : public ByteStream {
public:
  explicit OwnedChunkStream(std::vector<Bytes> chunks) : chunks_(std::move(chunks)) {}
  std::optional<std::string_view> next() override {
    if (pos_ >= chunks_.size())
      return std::nullopt;
    return std::string_view(chunks_[pos_++]);
  }

private:
  std::vector<Bytes> chunks_;
  size_t pos_ = 0;
};

} // namespace gvm
