// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A builder of small JPEG files that carry an EXIF block, for the tests of
// picture dates.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gvm::fstest {

struct ExifEntry {
  uint16_t tag;
  uint16_t type; // 2 ASCII, 4 LONG
  std::string data;
};

inline void le16(std::string &o, uint32_t v) {
  o += static_cast<char>(v & 0xff);
  o += static_cast<char>((v >> 8) & 0xff);
}
inline void le32(std::string &o, uint32_t v) {
  le16(o, v & 0xffff);
  le16(o, v >> 16);
}

// A minimal JPEG: SOI, an APP1 block with a little-endian TIFF structure
// holding IFD0 (with a pointer to the EXIF sub-directory when `exif` is
// given) and the EXIF sub-directory, then EOI.
inline std::string jpegWithExif(std::vector<ExifEntry> ifd0,
                                const std::optional<std::vector<ExifEntry>> &exif) {
  auto ifdSize = [](size_t n) { return 2 + 12 * n + 4; };
  size_t n0 = ifd0.size() + (exif ? 1 : 0);
  size_t exifOffset = 8 + ifdSize(n0);
  size_t dataOffset = exifOffset + (exif ? ifdSize(exif->size()) : 0);
  std::string data;
  auto writeIfd = [&](std::string &tiff, const std::vector<ExifEntry> &entries, bool pointer) {
    le16(tiff, static_cast<uint32_t>(entries.size() + (pointer ? 1 : 0)));
    for (const auto &e : entries) {
      le16(tiff, e.tag);
      le16(tiff, e.type);
      le32(tiff, static_cast<uint32_t>(e.type == 4 ? e.data.size() / 4 : e.data.size()));
      if (e.data.size() <= 4) {
        std::string v = e.data;
        v.resize(4, '\0');
        tiff += v;
      } else {
        le32(tiff, static_cast<uint32_t>(dataOffset + data.size()));
        data += e.data;
      }
    }
    if (pointer) {
      le16(tiff, 0x8769);
      le16(tiff, 4);
      le32(tiff, 1);
      le32(tiff, static_cast<uint32_t>(exifOffset));
    }
    le32(tiff, 0);
  };
  std::string tiff = "II";
  le16(tiff, 42);
  le32(tiff, 8);
  writeIfd(tiff, ifd0, exif.has_value());
  if (exif)
    writeIfd(tiff, *exif, false);
  tiff += data;

  std::string app1 = std::string("Exif\0\0", 6) + tiff;
  std::string jpeg = "\xff\xd8\xff\xe1";
  jpeg += static_cast<char>(((app1.size() + 2) >> 8) & 0xff);
  jpeg += static_cast<char>((app1.size() + 2) & 0xff);
  jpeg += app1;
  jpeg += "\xff\xd9";
  return jpeg;
}

// The JPEG with a segment of `n` bytes of filler (APP0) before its EXIF
// block, and `tail` bytes of image data after it.
inline std::string withFiller(const std::string &jpeg, size_t n, size_t tail = 0) {
  std::string app0 = "\xff\xe0";
  app0 += static_cast<char>(((n + 2) >> 8) & 0xff);
  app0 += static_cast<char>((n + 2) & 0xff);
  app0 += std::string(n, 'j');
  return jpeg.substr(0, 2) + app0 + jpeg.substr(2) + std::string(tail, '\0');
}

} // namespace gvm::fstest
