// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// gzip streams (RFC 1952) held whole in memory, as the cache files store
// them.
//
// Writing gives zlib's own bytes: deflate at the default level, a 15-bit
// window, memory level 8, the default strategy, no dictionary, zlib's gzip
// header. Reading accepts any gzip data, several members one after another
// included (their payloads concatenated); it decodes with libdeflate, which
// is several times faster than zlib on whole buffers, and asks zlib only
// for the reason when the data is damaged.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"

#include <span>
#include <string_view>

namespace gvm {

// One gzip member holding the chunks concatenated.
Bytes gzipCompress(std::span<const std::string_view> chunks);
inline Bytes gzipCompress(std::string_view bytes) {
  return gzipCompress(std::span<const std::string_view>(&bytes, 1));
}

// The payload of the gzip data. Fails with the decompressor's reason:
// "premature end of compressed data stream" for data cut short, "gzip
// format error: <detail>" for anything else that is not gzip (a bad header,
// damaged deflate data, a CRC-32 or length trailer that does not match).
// Empty input is data cut short.
[[nodiscard]] Result<Bytes> gzipDecompress(std::string_view data);

} // namespace gvm
