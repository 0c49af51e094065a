// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/JpegExif.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using fstest::ExifEntry;
using fstest::jpegWithExif;
using fstest::TempDir;
using fstest::withFiller;
using fstest::writeFile;

TEST(FSExifOfHead, AnswersAsTheFileDoes) {
  TempDir dir;
  RealFS fs;
  // The length 20 takes in the NUL after the 19 characters of the date; without it the string
  // would stop at that NUL.
  std::string date("2016:07:04 12:30:45\0", 20);
  std::string jpeg = jpegWithExif({}, std::vector<ExifEntry>{{0x9003, 2, date}});
  struct Case {
    const char *name;
    std::string bytes;
    size_t head;
  } cases[] = {
      {"picture, whole", jpeg, jpeg.size()},
      {"picture, cut head", jpeg, 10},
      {"picture past the head", withFiller(jpeg, 60000, 100000), 30000},
      {"text", std::string(100000, 't'), 4096},
      {"empty", "", 0},
  };
  for (const auto &c : cases) {
    auto path = dir / c.name;
    writeFile(path, c.bytes);
    // True just when the head covers all the bytes: the 10-byte cut gives false, so the date has
    // to come from the file, while the empty case has 0 == 0.
    bool whole = c.head == c.bytes.size();
    EXPECT_EQ(fs.getExifPropertiesOfHead(path, std::string_view(c.bytes).substr(0, c.head), whole),
              fs.getExifProperties(path))
        << c.name;
  }
  // Keeps the loop's comparison from passing on two empty answers, since this date lies beyond the
  // 30000-byte head.
  EXPECT_FALSE(fs.getExifProperties(dir / "picture past the head").empty());
  // A head that is the whole file is all there is to read.
  writeFile(dir / "p", jpeg);
  // The file does hold a date, so an empty answer shows that it was not opened to complete the 10
  // bytes.
  EXPECT_EQ(fs.getExifPropertiesOfHead(dir / "p", std::string_view(jpeg).substr(0, 10), true),
            PathAttrs{});
  EXPECT_FALSE(fs.getExifProperties(dir / "p").empty());
}

TEST(FSExifOfHead, LayersPassItOnUnlogged) {
  TempDir dir;
  RealFS real;
  std::string log = dir / "ops.log";
  LoggingFS logging(real, log);
  IOWithBuffer layer(logging);
  std::string date("2001:02:03 04:05:06", 19);
  std::string jpeg = jpegWithExif({}, std::vector<ExifEntry>{{0x9003, 2, date}});
  // No file exists at this path, so the date can only come from the head handed down through both
  // layers.
  EXPECT_EQ(layer.getExifPropertiesOfHead(dir / "not-there", jpeg, true),
            (PathAttrs{FilePathAttr<FPPath>{AttrProperty{"exif:dateTime", date}}}));
  EXPECT_FALSE(real.doesFileExist(log));
}

} // namespace
} // namespace gvm
