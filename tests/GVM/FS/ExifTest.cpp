// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "support/JpegExif.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

using Entry = fstest::ExifEntry;
using fstest::jpegWithExif;

// One property even for an empty value, so dateAttr("") (a date entry that is empty) stays
// distinct from {} (no date entry).
PathAttrs dateAttr(const std::string &value) {
  return {FilePathAttr<FPPath>{AttrProperty{"exif:dateTime", value}}};
}

TEST(FSExif, PictureDates) {
  TempDir dir;
  RealFS fs;
  std::string date("2016:07:04 12:30:45\0", 20);
  // Only tag 0x9003 in the sub-directory, the second argument, counts. One trailing NUL is
  // dropped: the 20 bytes of date give 19 characters, and 21 bytes ending in two NULs give 20, the
  // last still a NUL.
  struct Case {
    const char *name;
    std::string bytes;
    PathAttrs expected;
  } cases[] = {
      {"taken", jpegWithExif({}, std::vector<Entry>{{0x9003, 2, date}}),
       dateAttr(date.substr(0, 19))},
      {"two NULs", jpegWithExif({}, std::vector<Entry>{{0x9003, 2, date + '\0'}}), dateAttr(date)},
      {"no NUL", jpegWithExif({}, std::vector<Entry>{{0x9003, 2, "2001:02:03 04:05:06"}}),
       dateAttr("2001:02:03 04:05:06")},
      {"empty", jpegWithExif({}, std::vector<Entry>{{0x9003, 2, ""}}), dateAttr("")},
      {"empty beside others",
       jpegWithExif({}, std::vector<Entry>{{0x9004, 2, "1999:09:09 09:09:09"}, {0x9003, 2, ""}}),
       dateAttr("")},
      {"beside others",
       jpegWithExif({{0x0132, 2, "1999:01:01 00:00:00"}},
                    std::vector<Entry>{{0x9004, 2, "1999:09:09 09:09:09"}, {0x9003, 2, date}}),
       dateAttr(date.substr(0, 19))},
      {"modification date only", jpegWithExif({{0x0132, 2, date}}, std::nullopt), {}},
      {"digitised only", jpegWithExif({}, std::vector<Entry>{{0x9004, 2, date}}), {}},
      {"date in the main directory", jpegWithExif({{0x9003, 2, date}}, std::nullopt), {}},
      {"text", "just some text\n", {}},
      {"empty", "", {}},
  };
  for (const auto &c : cases) {
    // Two cases are named "empty" and share this path, which works because each is written and
    // checked before the next.
    auto path = dir / c.name;
    writeFile(path, c.bytes);
    EXPECT_EQ(fs.getExifProperties(path), c.expected) << c.name;
    EXPECT_EQ(exifPropertiesOfBytes(c.bytes), c.expected) << c.name;
  }
}

TEST(FSExif, BrokenOrMissingFilesHaveNoDate) {
  TempDir dir;
  RealFS fs;
  std::string date("2016:07:04 12:30:45\0", 20);
  // The cut below keeps 44 bytes: 12 before the TIFF header, its 8, a main directory of one entry
  // (2 + 12 + 4), and 6 that end four bytes into the sub-directory's first entry.
  std::string whole = jpegWithExif({}, std::vector<Entry>{{0x9003, 2, date}});
  // Cut inside the EXIF sub-directory's entries.
  writeFile(dir / "cut", whole.substr(0, 12 + 8 + 18 + 6));
  EXPECT_EQ(fs.getExifProperties(dir / "cut"), PathAttrs{});
  EXPECT_EQ(fs.getExifProperties(dir.path()), PathAttrs{});
  EXPECT_EQ(fs.getExifProperties(dir / "missing"), PathAttrs{});
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // A plain blocking open for reading would wait here for a writer that never comes.
  EXPECT_EQ(fs.getExifProperties(dir / "fifo"), PathAttrs{}); // and does not block
}

// Pictures come from anywhere: every cut and every byte changed in a small
// picture gives no date or one date, and nothing is read out of bounds.
TEST(FSExif, DamagedPicturesGiveADateOrNone) {
  std::string date("2016:07:04 12:30:45\0", 20);
  for (const auto &whole :
       {jpegWithExif({}, std::vector<Entry>{{0x9004, 2, date}, {0x9003, 2, ""}}),
        jpegWithExif({{0x0132, 2, date}}, std::vector<Entry>{{0x9003, 2, date}})}) {
    std::vector<std::string> damaged;
    // Runs from the empty input up to one byte short of the whole picture.
    for (size_t n = 0; n < whole.size(); ++n)
      damaged.push_back(whole.substr(0, n));
    for (size_t i = 0; i < whole.size(); ++i)
      for (char b : {'\x00', '\xff', '\x7f'}) {
        // A fresh copy each time, so at most one byte differs from the whole picture.
        std::string d = whole;
        d[i] = b;
        damaged.push_back(d);
      }
    for (const auto &d : damaged) {
      // A block of exactly the input's size lets a memory checker catch a read one byte past the
      // end, which a std::string's terminating NUL would hide.
      auto exact = std::make_unique<char[]>(d.size());
      std::copy(d.begin(), d.end(), exact.get());
      EXPECT_LE(exifPropertiesOfBytes({exact.get(), d.size()}).size(), 1u);
    }
  }
}

} // namespace
} // namespace gvm
