// SPDX-License-Identifier: GPL-3.0-or-later
// Picture dates: tag 0x9003 (date and time taken) of the EXIF sub-directory.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"

#include <cstdint>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <memory>
#include <optional>
#include <string_view>

namespace gvm {

namespace {

constexpr ExifTag kDateTimeOriginal = static_cast<ExifTag>(0x9003);

struct LoaderDeleter {
  void operator()(ExifLoader *l) const { exif_loader_unref(l); }
};
struct DataDeleter {
  void operator()(ExifData *d) const { exif_data_unref(d); }
};

PathAttrs dateOf(ExifData *data) {
  ExifEntry *e = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], kDateTimeOriginal);
  if (!e)
    return {};
  Text value;
  if (e->format == EXIF_FORMAT_ASCII) {
    size_t n = e->size;
    if (n > 0 && e->data && e->data[n - 1] == 0)
      --n;
    for (size_t i = 0; i < n; ++i)
      appendCodePoint(value, e->data[i]);  // one character per stored byte
  } else {
    char buf[1024];
    const char *v = exif_entry_get_value(e, buf, sizeof buf);
    value = fromOsBytes(v ? v : "");
  }
  return {FilePathAttr<FPPath>{AttrProperty{"exif:dateTime", std::move(value)}}};
}

// Whether the EXIF sub-directory holds a date entry of no bytes, which
// libexif drops while loading (it keeps no entry without components). The
// block is "Exif\0\0" and a TIFF structure: a byte-order mark, IFD0 at the
// offset in bytes 4..7, IFD0's entry 0x8769 pointing to the sub-directory;
// a directory is a 2-byte count of 12-byte entries (tag, type, count,
// value). Every read is checked against the block, which is outside input.
bool hasEmptyDate(std::string_view block) {
  if (block.starts_with(std::string_view("Exif\0\0", 6)))
    block.remove_prefix(6);
  bool little;
  if (block.starts_with(std::string_view("II*\0", 4)))
    little = true;
  else if (block.starts_with(std::string_view("MM\0*", 4)))
    little = false;
  else
    return false;
  auto read = [&](uint64_t at, int bytes) -> std::optional<uint32_t> {
    if (at + static_cast<uint64_t>(bytes) > block.size())
      return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) {
      auto b = static_cast<uint8_t>(block[at + static_cast<uint64_t>(little ? bytes - 1 - k : k)]);
      v = v << 8 | b;
    }
    return v;
  };
  // The offset of the entry for `tag` in the directory at `at`, when the
  // whole directory lies inside the block.
  auto find = [&](uint64_t at, uint32_t tag) -> std::optional<uint64_t> {
    auto n = read(at, 2);
    if (!n || at + 2 + 12 * uint64_t{*n} > block.size())
      return std::nullopt;
    for (uint64_t e = at + 2; e < at + 2 + 12 * uint64_t{*n}; e += 12)
      if (read(e, 2) == tag)
        return e;
    return std::nullopt;
  };
  auto ifd0 = read(4, 4);
  auto pointer = ifd0 ? find(*ifd0, 0x8769) : std::nullopt;
  auto exifIfd = pointer ? read(*pointer + 8, 4) : std::nullopt;
  auto date = exifIfd ? find(*exifIfd, kDateTimeOriginal) : std::nullopt;
  return date && read(*date + 4, 4) == 0u;
}

// The EXIF block the loader collected, parsed without "fixing" anything.
PathAttrs parseCollected(ExifLoader *loader) {
  const unsigned char *buf = nullptr;
  unsigned int size = 0;
  exif_loader_get_buf(loader, &buf, &size);
  if (!buf || size == 0)
    return {};
  std::unique_ptr<ExifData, DataDeleter> data(exif_data_new());
  if (!data)
    return {};
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), buf, size);
  PathAttrs date = dateOf(data.get());
  if (date.empty() && hasEmptyDate({reinterpret_cast<const char *>(buf), size}))
    return {FilePathAttr<FPPath>{AttrProperty{"exif:dateTime", Text()}}};
  return date;
}

} // namespace

namespace {

// Feeds the bytes to the loader; whether it asks for more after them.
bool feed(ExifLoader *loader, std::string_view bytes) {
  auto *p = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.data()));
  size_t left = bytes.size();
  while (left > 0) {
    auto n = static_cast<unsigned int>(std::min<size_t>(left, kReadChunk));
    if (!exif_loader_write(loader, p, n))
      return false;
    p += n;
    left -= n;
  }
  return true;
}

} // namespace

PathAttrs exifPropertiesOfBytes(std::string_view bytes) {
  std::unique_ptr<ExifLoader, LoaderDeleter> loader(exif_loader_new());
  if (!loader)
    return {};
  feed(loader.get(), bytes);
  return parseCollected(loader.get());
}

PathAttrs RealFS::getExifPropertiesOfHead(const Text &path, std::string_view head, bool whole) {
  try {
    std::unique_ptr<ExifLoader, LoaderDeleter> loader(exif_loader_new());
    if (!loader)
      return {};
    if (feed(loader.get(), head) && !whole)
      return getExifProperties(path); // the block goes on past the head
    return parseCollected(loader.get());
  } catch (const std::exception &) {
    return {};
  }
}

PathAttrs RealFS::getExifProperties(const Text &path) {
  // Never fails: whatever goes wrong, the file has no picture date.
  try {
    OsFile file = OsFile::openForReading(path, "openBinaryFile");
    if (!file.isRegular())
      return {};
    std::unique_ptr<ExifLoader, LoaderDeleter> loader(exif_loader_new());
    if (!loader)
      return {};
    // Only as much of the file as the loader asks for. It turns most files
    // that are no pictures down at their first bytes, so the first read is
    // small.
    auto buf = std::make_unique_for_overwrite<unsigned char[]>(kReadChunk);
    for (size_t want = 4096;; want = kReadChunk) {
      size_t n = readSome(file.fd(), reinterpret_cast<char *>(buf.get()), want, path,
                          "hGetBufSome");
      if (n == 0 || !exif_loader_write(loader.get(), buf.get(), static_cast<unsigned int>(n)))
        break;
    }
    file.close(path);
    return parseCollected(loader.get());
  } catch (const std::exception &) {
    return {};
  }
}

} // namespace gvm
