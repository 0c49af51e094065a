// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

// The same steps on a side: a read, the composed existence test on a file, a
// directory and a missing path, and the byte buffer.
void runSteps(FileSystemSide &side, const TempDir &dir) {
  writeFile(dir / "f", "x");
  IOWithBuffer &fs = side.fs();
  EXPECT_EQ(fs.bufferLength(), 0);
  EXPECT_EQ(fs.readFromFile(dir / "f").value(), "x");
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir / "f"), IsFileOrDirectory::IsFile);
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir.path()), IsFileOrDirectory::IsDirectory);
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir / "none"), std::nullopt);
  fs.appendToBuffer("op");
  EXPECT_EQ(fs.bufferLength(), 2);
}

TEST(FileSystemSide, TheLoggingSideLogsWhatThePlainSideDoesAlike) {
  TempDir dir;
  RealFS real;
  const std::string log = dir / "ops.log";

  FileSystemSide plain(real, false, log);
  EXPECT_FALSE(plain.logging());
  runSteps(plain, dir);
  EXPECT_FALSE(std::filesystem::exists(log));

  FileSystemSide logging(real, true, log);
  EXPECT_TRUE(logging.logging());
  runSteps(logging, dir);
  // The existence test is the byte-buffer layer's: one or two plain tests,
  // never a line of its own name.
  auto q = [](const std::string &p) { return "\"" + p + "\"\n"; };
  EXPECT_EQ(readFile(log),
            "readFromFile: " + q(dir / "f") + "doesFileExist: " + q(dir / "f") +
                "doesFileExist: " + q(dir.path()) + "doesDirectoryExist: " + q(dir.path()) +
                "doesFileExist: " + q(dir / "none") + "doesDirectoryExist: " + q(dir / "none"));
}

TEST(FileSystemSide, EachCommandStartsWithoutABuffer) {
  TempDir dir;
  RealFS real;
  for (bool logging : {false, true}) {
    FileSystemSide first(real, logging, dir / "ops.log");
    first.fs().appendToBuffer("abc");
    FileSystemSide next(real, logging, dir / "ops.log");
    EXPECT_EQ(next.fs().bufferLength(), 0);
    EXPECT_EQ(next.fs().bufferContents().count, 0);
  }
}

} // namespace
} // namespace gvm
