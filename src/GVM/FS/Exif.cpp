// SPDX-License-Identifier: GPL-3.0-or-later
// Picture dates: tag 0x9003 (date and time taken) of the EXIF sub-directory.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <memory>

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
  return dateOf(data.get());
}

} // namespace

PathAttrs exifPropertiesOfBytes(std::string_view bytes) {
  std::unique_ptr<ExifLoader, LoaderDeleter> loader(exif_loader_new());
  if (!loader)
    return {};
  auto *p = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.data()));
  size_t left = bytes.size();
  while (left > 0) {
    auto n = static_cast<unsigned int>(std::min<size_t>(left, kReadChunk));
    if (!exif_loader_write(loader.get(), p, n))
      break;
    p += n;
    left -= n;
  }
  return parseCollected(loader.get());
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
