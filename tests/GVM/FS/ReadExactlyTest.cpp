// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace gvm {
namespace {

using fstest::TempDir;

// `n` bytes that differ from one offset to the next.
std::string patterned(size_t n) {
  std::string content(n, '\0');
  for (size_t i = 0; i < n; ++i)
    content[i] = static_cast<char>(i * 31 % 251);
  return content;
}

// readExactly is processLengthAndBLFromFilePrime's content in one buffer,
// with the same failures and the same logged name.
TEST(FSReadExactly, AsTheChunkedReadJoined) {
  TempDir dir;
  RealFS fs;
  // The last two are read in slices side by side.
  for (size_t n : {size_t{0}, size_t{1}, size_t{32752}, size_t{70001}, (size_t{32} << 20) + 5,
                   (size_t{48} << 20) + 3}) {
    std::string content = patterned(n);
    std::string path = dir / ("f" + std::to_string(n));
    fstest::writeFile(path, content);
    auto whole = fs.readExactly(path);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(*whole, content);
    auto joined = fs.FileSystem::readExactly(path); // the default: chunks joined
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, content);
  }
  std::filesystem::create_directory(dir / "sub");
  for (const std::string &bad : {dir / "missing", dir / "sub"})
    EXPECT_EQ(fs.readExactly(bad).error().text(),
              fs.processLengthAndBLFromFilePrime(bad).error().text());

  LoggingFS logged(fs, dir / "ops.log");
  ASSERT_TRUE(logged.readExactly(dir / "f1"));
  EXPECT_EQ(fstest::readFile(dir / "ops.log"),
            "processLengthAndBLFromFile': \"" + (dir / "f1") + "\"\n");
}

// readExactlyAsItArrives is readExactly, its content shown in growing
// prefixes as it is read (in pieces from 8 MiB, or from any size when the
// split threshold is 0), the last prefix the whole; failures as readExactly's,
// nothing shown; an exception of the step passes through as it is.
TEST(FSReadExactly, ShownAsItArrives) {
  TempDir dir;
  RealFS fs;
  struct Restore {
    size_t before = splitReadingFrom();
    ~Restore() { setSplitReadingFrom(before); }
  } restore;
  for (size_t splitFrom : {size_t{0}, splitReadingFrom()}) {
    setSplitReadingFrom(splitFrom);
    for (size_t n : {size_t{0}, size_t{1}, (size_t{1} << 17) + 9, (size_t{1} << 20) + 5,
                     (size_t{9} << 20) + 3}) {
      std::string content = patterned(n);
      std::string path = dir / ("f" + std::to_string(n));
      fstest::writeFile(path, content);
      for (bool plainDefault : {false, true}) {
        std::vector<size_t> shown;
        auto step = [&](std::string_view soFar) {
          EXPECT_EQ(soFar, std::string_view(content).substr(0, soFar.size()));
          EXPECT_TRUE(shown.empty() || shown.back() < soFar.size());
          shown.push_back(soFar.size());
        };
        auto whole = plainDefault ? fs.FileSystem::readExactlyAsItArrives(path, step)
                                  : fs.readExactlyAsItArrives(path, step);
        ASSERT_TRUE(whole) << whole.error().text();
        EXPECT_EQ(*whole, content);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), n);
        bool inPieces = !plainDefault && n >= splitFrom && n > (size_t{1} << 17);
        EXPECT_EQ(shown.size() > 1, inPieces) << n << " from " << splitFrom;
      }
    }
    std::filesystem::create_directory(dir / "sub");
    for (const std::string &bad : {dir / "missing", dir / "sub"}) {
      bool shown = false;
      auto r = fs.readExactlyAsItArrives(bad, [&](std::string_view) { shown = true; });
      EXPECT_EQ(r.error().text(), fs.readExactly(bad).error().text());
      EXPECT_FALSE(shown);
    }
    for (size_t n : {size_t{1}, (size_t{9} << 20) + 3})
      EXPECT_THROW((void)fs.readExactlyAsItArrives(dir / ("f" + std::to_string(n)),
                                                   [](std::string_view) {
                                                     throw IOException(
                                                         "x", "step", IOErrorKind::OtherError, "y");
                                                   }),
                   IOException);
  }

  LoggingFS logged(fs, dir / "ops.log");
  ASSERT_TRUE(logged.readExactlyAsItArrives(dir / "f1", [](std::string_view) {}));
  EXPECT_EQ(fstest::readFile(dir / "ops.log"),
            "processLengthAndBLFromFile': \"" + (dir / "f1") + "\"\n");
}

// readUnchangingFile is processLengthAndBLFromFile's content, mapped from
// 1 MiB on, with the same failures and the same logged name.
TEST(FSReadExactly, UnchangingFilesAsTheStreamRead) {
  TempDir dir;
  RealFS fs;
  for (size_t n : {size_t{0}, size_t{5}, (size_t{1} << 20) - 1, (size_t{1} << 20) + 7}) {
    std::string content(n, '\0');
    for (size_t i = 0; i < n; ++i)
      content[i] = static_cast<char>(i * 7 % 253);
    std::string path = dir / ("u" + std::to_string(n));
    fstest::writeFile(path, content);
    auto whole = fs.readUnchangingFile(path);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->bytes, content);
    auto streamed = fs.FileSystem::readUnchangingFile(path); // the default: the stream
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->bytes, content);
    // The content outlives the file's name.
    std::filesystem::remove(path);
    EXPECT_EQ(whole->bytes, content);
  }
  std::filesystem::create_directory(dir / "sub");
  for (const std::string &bad : {dir / "missing", dir / "sub"})
    EXPECT_EQ(fs.readUnchangingFile(bad).error().text(),
              fs.processLengthAndBLFromFile(bad, [](int64_t, ByteStream &) {}).error().text());

  fstest::writeFile(dir / "c", "cache");
  LoggingFS logged(fs, dir / "ops.log");
  ASSERT_TRUE(logged.readUnchangingFile(dir / "c"));
  EXPECT_EQ(fstest::readFile(dir / "ops.log"),
            "processLengthAndBLFromFile: \"" + (dir / "c") + "\"\n");
}

// Reading ahead takes the newest wanted regular file; taking it answers with
// that content while the path still reaches the file unchanged, and reads
// the path again otherwise. Only the take is logged.
TEST(FSReadExactly, ReadAheadAndTake) {
  TempDir dir;
  RealFS fs;
  auto wanted = [](const Text &name) { return name.starts_with("c"); };
  EXPECT_FALSE(fs.readAheadNewest(dir / "missing", wanted));
  EXPECT_FALSE(fs.readAheadNewest(dir.path(), wanted));

  auto at = [&](const std::string &name, int secondsAgo) {
    std::filesystem::last_write_time(dir / name, std::filesystem::file_time_type::clock::now() -
                                                     std::chrono::seconds(secondsAgo));
  };
  fstest::writeFile(dir / "c1", "older");
  fstest::writeFile(dir / "c2", "newest");
  fstest::writeFile(dir / "d", "newer but not wanted");
  std::filesystem::create_directory(dir / "c3"); // newer, but no file
  at("c1", 20);
  at("c2", 10);
  at("d", 1);
  std::optional<ReadAhead> ahead = fs.readAheadNewest(dir.path(), wanted);
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->path, dir / "c2");
  EXPECT_EQ(ahead->content.bytes, "newest");

  LoggingFS logged(fs, dir / "ops.log");
  EXPECT_TRUE(logged.readAheadNewest(dir.path(), wanted));
  EXPECT_FALSE(std::filesystem::exists(dir / "ops.log"));
  auto same = logged.takeReadAhead(dir / "c2", *ahead);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->holder, ahead->content.holder);
  EXPECT_EQ(fstest::readFile(dir / "ops.log"),
            "processLengthAndBLFromFile: \"" + (dir / "c2") + "\"\n");

  auto other = fs.takeReadAhead(dir / "c1", *ahead);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->bytes, "older");

  // Another file renamed onto the name: its own content.
  fstest::writeFile(dir / "new", "replaced");
  std::filesystem::rename(dir / "new", dir / "c2");
  auto replaced = fs.takeReadAhead(dir / "c2", *ahead);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->bytes, "replaced");
  EXPECT_NE(replaced->holder, ahead->content.holder);
  std::filesystem::remove(dir / "c2");
  EXPECT_EQ(fs.takeReadAhead(dir / "c2", *ahead).error().text(),
            fs.readUnchangingFile(dir / "c2").error().text());
}

} // namespace
} // namespace gvm
