// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

TEST(FSDeviceInode, NamesTheObjectALinkReaches) {
  TempDir dir;
  RealFS fs;
  ::mkdir((dir / "a").c_str(), 0700);
  ::mkdir((dir / "b").c_str(), 0700);
  writeFile(dir / "f", "x");
  ASSERT_TRUE(fs.createSymlink(dir / "a", dir / "toa").has_value());
  ASSERT_TRUE(fs.createSymlink(dir / "none", dir / "dangling").has_value());

  auto a = fs.deviceInode(dir / "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(fs.deviceInode(dir / "toa"), a);
  EXPECT_EQ(fs.deviceInode(dir / "b/../a"), a);
  EXPECT_NE(fs.deviceInode(dir / "b"), a);
  EXPECT_TRUE(fs.deviceInode(dir / "f").has_value());
  EXPECT_EQ(fs.deviceInode(dir / "dangling"), std::nullopt);
  EXPECT_EQ(fs.deviceInode(dir / "missing"), std::nullopt);
}

TEST(FSDeviceInode, LayersPassItOnWithoutALogLine) {
  TempDir dir;
  RealFS real;
  std::string log = dir / "ops.log";
  LoggingFS logging(real, log);
  IOWithBuffer layer(logging);
  EXPECT_EQ(layer.deviceInode(dir.path()), real.deviceInode(dir.path()));
  EXPECT_TRUE(layer.deviceInode(dir.path()).has_value());
  EXPECT_FALSE(real.doesFileExist(log));
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

TEST(FSDirectoryOrFileSize, TheTwoQueriesInOneLook) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "file", "0123456789");
  ::mkdir((dir / "dir").c_str(), 0700);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  (void)fs.createSymlink(dir / "dir", dir / "todir");
  (void)fs.createSymlink(dir / "file", dir / "tofile");
  (void)fs.createSymlink(dir / "none", dir / "dangling");
  for (std::string p :
       {dir / "file", dir / "dir", dir / "fifo", dir / "todir", dir / "tofile", dir / "dangling",
        dir / "missing", dir / "file/below", std::string("a\0b", 3)}) {
    DirectoryOrSize one = fs.directoryOrFileSize(p);
    bool directory = fs.doesDirectoryExist(p);
    EXPECT_EQ(one.directory, directory) << p;
    if (!directory) {
      EXPECT_EQ(one.size, fs.fileSize(p)) << p;
    }
  }
  EXPECT_EQ(fs.directoryOrFileSize(dir / "file").size, 10);
}

TEST(FSDirectoryOrFileSize, LoggedAsTheQueriesItStandsFor) {
  TempDir dir;
  RealFS real;
  std::string log = dir / "ops.log";
  LoggingFS logging(real, log);
  IOWithBuffer layer(logging);
  writeFile(dir / "f", "x");
  EXPECT_TRUE(layer.directoryOrFileSize(dir.path()).directory);
  EXPECT_EQ(layer.directoryOrFileSize(dir / "f").size, 1);
  auto q = [](const std::string &p) { return "\"" + p + "\""; };
  EXPECT_EQ(fstest::readFile(log), "doesDirectoryExist: " + q(dir.path()) + "\n" +
                                       "doesDirectoryExist: " + q(dir / "f") + "\n" +
                                       "fileSize: " + q(dir / "f") + "\n");
}

} // namespace
} // namespace gvm
