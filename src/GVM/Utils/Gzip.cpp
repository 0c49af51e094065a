// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Gzip.hpp"

#include "GVM/Utils/HugePages.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace gvm {

namespace {

constexpr int kGzipWindow = 15 + 16; // a 15-bit window in the gzip wrapper
constexpr int kMemLevel = 8;
// zlib is fed at most this much at a time (its counters are 32 bits).
constexpr size_t kStep = size_t{1} << 30;
// The first room taken for a member is at most this many times its
// compressed size (a damaged length must not claim gigabytes); deflate
// itself expands by at most 1032 times.
constexpr size_t kMaxFirstRatio = 64;

class Deflater {
public:
  Deflater() {
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      fatalError("gzip: the compressor could not be set up");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater &) = delete;
  Deflater &operator=(const Deflater &) = delete;

  // Compresses `in`; `finish` ends the stream.
  void feed(std::string_view in, bool finish, Bytes &out) {
    size_t pos = 0;
    for (;;) {
      size_t step = std::min(in.size() - pos, kStep);
      z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + pos));
      z_.avail_in = static_cast<uInt>(step);
      bool last = finish && pos + step == in.size();
      int flush = last ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        if (out.size() - used_ < 65536)
          out.resize(std::max<size_t>(out.size() * 2, used_ + 65536));
        size_t room = std::min(out.size() - used_, kStep);
        z_.next_out = reinterpret_cast<Bytef *>(out.data() + used_);
        z_.avail_out = static_cast<uInt>(room);
        rc = deflate(&z_, flush);
        used_ += room - z_.avail_out;
        if (rc == Z_STREAM_ERROR)
          fatalError("gzip: the compressor failed");
      } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
      pos += step;
      if (pos == in.size())
        break;
    }
    if (finish)
      out.resize(used_);
  }

private:
  z_stream z_{};
  size_t used_ = 0;
};

// The length of the last member's payload as its trailer states it (mod
// 2^32), bounded by what the input can expand to: a room to start from.
size_t statedLength(std::string_view data) {
  if (data.size() < 18)
    return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(data.data() + data.size() - 4);
  size_t n = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return std::min(n, data.size() * kMaxFirstRatio);
}

std::string formatError(const z_stream &z, const char *fallback) {
  return std::string("gzip format error: ") + (z.msg ? z.msg : fallback);
}

} // namespace

Bytes gzipCompress(std::span<const std::string_view> chunks) {
  Deflater d;
  Bytes out;
  out.resize(65536);
  if (chunks.empty()) {
    d.feed({}, true, out);
    return out;
  }
  for (size_t i = 0; i < chunks.size(); ++i)
    d.feed(chunks[i], i + 1 == chunks.size(), out);
  return out;
}

namespace {

// zlib's inflate over the whole data: slower than libdeflate, but it tells
// data cut short from other damage.
Result<Bytes> inflateWithZlib(std::string_view data) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindow) != Z_OK)
    fatalError("gzip: the decompressor could not be set up");
  struct End {
    z_stream &z;
    ~End() { inflateEnd(&z); }
  } end{z};

  Bytes out;
  out.resize(std::max<size_t>(statedLength(data), 4096));
  size_t used = 0, pos = 0;
  bool inMember = false;
  for (;;) {
    if (pos == data.size() && !inMember)
      break; // every member ended with the input
    inMember = true;
    size_t step = std::min(data.size() - pos, kStep);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + pos));
    z.avail_in = static_cast<uInt>(step);
    if (out.size() == used)
      out.resize(out.size() * 2);
    size_t room = std::min(out.size() - used, kStep);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z, Z_NO_FLUSH);
    pos += step - z.avail_in;
    used += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      inMember = false;
      if (inflateReset(&z) != Z_OK)
        fatalError("gzip: the decompressor could not be reset");
      continue;
    }
    if (rc == Z_BUF_ERROR) {
      // No progress: either the output is full or the input ran out.
      if (z.avail_out == 0)
        continue;
      return fail("premature end of compressed data stream");
    }
    if (rc != Z_OK)
      return fail(formatError(z, "invalid data"));
    if (pos == data.size() && z.avail_out != 0)
      return fail("premature end of compressed data stream");
  }
  if (data.empty())
    return fail("premature end of compressed data stream");
  out.resize(used);
  return out;
}

class Decompressor {
public:
  Decompressor() : d_(libdeflate_alloc_decompressor()) {
    if (!d_)
      fatalError("gzip: the decompressor could not be set up");
  }
  ~Decompressor() { libdeflate_free_decompressor(d_); }
  Decompressor(const Decompressor &) = delete;
  Decompressor &operator=(const Decompressor &) = delete;
  libdeflate_decompressor *get() { return d_; }

private:
  libdeflate_decompressor *d_;
};

} // namespace

Result<Bytes> gzipDecompress(std::string_view data) {
  // libdeflate decodes a whole member into room given beforehand: the
  // trailer's length (exact for a single member below 4 GiB) to start with,
  // twice as much whenever that is short.
  Decompressor d;
  Bytes out;
  size_t pos = 0;
  while (pos < data.size()) {
    std::string_view member = data.substr(pos);
    size_t room = pos == 0 ? statedLength(data) : 0;
    if (room == 0)
      room = member.size() * 4 + 64;
    for (;;) {
      size_t base = out.size(), inUsed = 0, outUsed = 0;
      if (out.capacity() < base + room) {
        out.reserve(base + room);
        adviseHugePages(out.data(), out.capacity());
      }
      libdeflate_result r = LIBDEFLATE_BAD_DATA;
      out.resize_and_overwrite(base + room, [&](char *p, size_t) {
        r = libdeflate_gzip_decompress_ex(d.get(), member.data(), member.size(), p + base, room,
                                          &inUsed, &outUsed);
        return base + (r == LIBDEFLATE_SUCCESS ? outUsed : 0);
      });
      if (r == LIBDEFLATE_SUCCESS) {
        pos += inUsed;
        break;
      }
      if (r != LIBDEFLATE_INSUFFICIENT_SPACE)
        return inflateWithZlib(data); // damaged: zlib names the fault
      room *= 2;
    }
  }
  if (data.empty())
    return fail("premature end of compressed data stream");
  return out;
}

} // namespace gvm
