// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using fstest::TempDir;

// readExactly is processLengthAndBLFromFilePrime's content in one buffer,
// with the same failures and the same logged name.
TEST(FSReadExactly, AsTheChunkedReadJoined) {
  TempDir dir;
  RealFS fs;
  // The last two are read in slices side by side.
  for (size_t n : {size_t{0}, size_t{1}, size_t{32752}, size_t{70001}, (size_t{32} << 20) + 5,
                   (size_t{48} << 20) + 3}) {
    std::string content(n, '\0');
    for (size_t i = 0; i < n; ++i)
      content[i] = static_cast<char>(i * 31 % 251);
    std::string path = dir / ("f" + std::to_string(n));
    fstest::writeFile(path, content);
    auto whole = fs.readExactly(path);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, content);
    auto joined = fs.FileSystem::readExactly(path); // the default: chunks joined
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, content);
  }
  std::filesystem::create_directory(dir / "sub");
  for (const std::string &bad : {dir / "missing", dir / "sub"})
    EXPECT_EQ(fs.readExactly(bad).error(), fs.processLengthAndBLFromFilePrime(bad).error());

  LoggingFS logged(fs, dir / "ops.log");
  ASSERT_TRUE(logged.readExactly(dir / "f1"));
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
    ASSERT_TRUE(whole) << whole.error();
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
    EXPECT_EQ(fs.readUnchangingFile(bad).error(),
              fs.processLengthAndBLFromFile(bad, [](int64_t, ByteStream &) {}).error());

  fstest::writeFile(dir / "c", "cache");
  LoggingFS logged(fs, dir / "ops.log");
  ASSERT_TRUE(logged.readUnchangingFile(dir / "c"));
  EXPECT_EQ(fstest::readFile(dir / "ops.log"),
            "processLengthAndBLFromFile: \"" + (dir / "c") + "\"\n");
}

} // namespace
} // namespace gvm
