// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// gzip streams (RFC 1952), as the cache files store them: held whole in
// memory, or written piece by piece as the payload is made (GzipWriter).
//
// Writing gives zlib's own deflate bytes: the default level, a 15-bit
// window, memory level 8, the default strategy, no dictionary. A payload of
// at most one member's size is one member with zlib's gzip header. A larger
// one is cut into members of that size (the last one shorter), compressed on
// several threads; each such member's header is
//   1f 8b 08 04, time 0, extra flags 0, OS 3 (Unix),
//   extra field of 8 bytes: 'G' 'V', 4 as 16 bits, the member's whole length
//   (header to trailer) as 32 bits, both little-endian,
// so a reader finds every member without inflating. The member boundaries
// depend on the payload's size alone, never on the machine.
//
// Reading accepts any gzip data, several members one after another included
// (their payloads concatenated); it decodes with libdeflate, which is
// several times faster than zlib on whole buffers, and asks zlib only for
// the reason when the data is damaged. Data whose members all carry the
// extra field above, with lengths and stated sizes that hold together, is
// decoded into one buffer, its members on several threads; anything else is
// decoded member after member, with the same result.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace gvm {

// The payload bytes of one member of a large payload.
inline constexpr size_t kGzipMemberBytes = size_t{4} << 20;

// The chunks concatenated, in members of `memberBytes` (1 byte to 1 GiB;
// smaller ones than the default serve tests).
Bytes gzipCompress(std::span<const std::string_view> chunks, size_t memberBytes = kGzipMemberBytes);
inline Bytes gzipCompress(std::string_view bytes, size_t memberBytes = kGzipMemberBytes) {
  return gzipCompress(std::span<const std::string_view>(&bytes, 1), memberBytes);
}

// Where a GzipWriter hands its compressed bytes, in order; a failure it
// answers ends the writing with that failure.
using GzipSink = std::function<Result<void>(std::string_view)>;

// gzipCompress of a payload given piece by piece, never held whole: the
// bytes are those gzipCompress gives for the pieces concatenated, handed to
// the sink as each member is compressed. A member is compressed on one of
// up to `threads` threads once it is full and more follows (so a payload of
// one member's size is still one zlib member); at most as many members as
// threads wait to be written, and the caller waits for the oldest beyond
// that, so the memory held stays a few members whatever the payload's size.
// A thread the system refuses leaves its share to the others (with none,
// the caller compresses). Used by one thread, whose calls write to the sink.
class GzipWriter {
public:
  explicit GzipWriter(GzipSink sink, size_t memberBytes = kGzipMemberBytes,
                      size_t threads = defaultGzipThreads());
  // Stops and joins the threads; what finish() did not end is dropped.
  ~GzipWriter();
  GzipWriter(const GzipWriter &) = delete;
  GzipWriter &operator=(const GzipWriter &) = delete;

  // The next bytes of the payload; the sink's failure, once it has failed
  // (and then at every later call).
  [[nodiscard]] Result<void> write(std::string_view bytes);
  // The payload ends: the rest is compressed and handed to the sink. Once.
  // A fatal stop of a compressing thread is thrown again here (or at write).
  [[nodiscard]] Result<void> finish();

  // Each thread holds a member's payload and its compressed bytes, about
  // 9 MiB of the process's memory in all: 4 threads (where there are 4
  // processors) keep a cache's writing within a few tens of MiB and
  // compress about 100 MiB of payload a second.
  static size_t defaultGzipThreads();

  struct State;

private:
  std::unique_ptr<State> s_;
};

// The payload of the gzip data. Fails with the decompressor's reason:
// "premature end of compressed data stream" for data cut short, "gzip
// format error: <detail>" for anything else that is not gzip (a bad header,
// damaged deflate data, a CRC-32 or length trailer that does not match).
// Empty input is data cut short.
[[nodiscard]] Result<Bytes> gzipDecompress(std::string_view data);

// The same, member after member on the calling thread, whatever the
// headers say: what gzipDecompress must agree with.
[[nodiscard]] Result<Bytes> gzipDecompressInOrder(std::string_view data);

// The data decompressed on other threads while the caller reads the payload
// as it becomes ready: its members in order into one buffer, the ready
// prefix published as they end. Only for data whose members all carry the
// length field (see gzipDecompressInBackground).
class GzipInBackground {
public:
  struct State;
  explicit GzipInBackground(std::unique_ptr<State> state);
  ~GzipInBackground(); // joins the threads
  GzipInBackground(const GzipInBackground &) = delete;
  GzipInBackground &operator=(const GzipInBackground &) = delete;

  // The payload as the members state it; read only within ready().
  std::string_view payload() const;
  const ReadyPrefix &ready() const;
  // Lets the readers hand back the payload's bytes they are done with
  // (ReadyPrefix::handBack): the payload finish() gives is then no longer
  // whole where ready().handedBack() tells so.
  void letReadersHandBack();
  // Waits for the threads, then gives what gzipDecompress gives for the
  // data (a fatal stop of a thread is thrown again here). Once only.
  [[nodiscard]] Result<Bytes> finish();
  // After finish: whether the payload is the one payload() showed (else a
  // member decoded otherwise than stated and the data was read in order).
  bool decodedAsStated() const;

private:
  std::unique_ptr<State> state_;
};

// Starts decompressing `data` in the background on up to `threads` threads
// (at least 1), if its members all carry the length field and state a
// payload of at least `minPayload` bytes; else nothing.
std::unique_ptr<GzipInBackground> gzipDecompressInBackground(std::string_view data,
                                                             size_t minPayload, size_t threads);

} // namespace gvm
