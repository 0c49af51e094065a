// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

// A device and inode pair names the object itself, so different spellings of a path compare equal
// when they reach the same object: here the plain path, a link to it and a detour through a
// sibling.
TEST(FSDeviceInode, NamesTheObjectALinkReaches) {
  TempDir dir;
  RealFS fs;
  ::mkdir((dir / "a").c_str(), 0700);
  ::mkdir((dir / "b").c_str(), 0700);
  writeFile(dir / "f", "x");
  ASSERT_TRUE(fs.createSymlink(dir / "a", dir / "toa").has_value());
  // A symlink may be created before its target exists, so this succeeds and leaves a link that
  // leads nowhere.
  ASSERT_TRUE(fs.createSymlink(dir / "none", dir / "dangling").has_value());

  auto a = fs.deviceInode(dir / "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(fs.deviceInode(dir / "toa"), a);
  // Resolving this path passes through b, so b has to be a real directory.
  EXPECT_EQ(fs.deviceInode(dir / "b/../a"), a);
  EXPECT_NE(fs.deviceInode(dir / "b"), a);
  EXPECT_TRUE(fs.deviceInode(dir / "f").has_value());
  // The link itself exists, but the query follows it and finds nothing, so the answer is the same
  // as for a missing name.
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
  // Asked of the real file system below the logging layer, so the check cannot add a line itself.
  // The log does not even exist: neither building the layers nor the queries created it.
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
  // The two separate queries supply the expected values for each path. The odd ones are a path
  // that continues below a regular file and a name with a NUL inside, which needs the explicit
  // length 3 to survive.
  for (std::string p :
       {dir / "file", dir / "dir", dir / "fifo", dir / "todir", dir / "tofile", dir / "dangling",
        dir / "missing", dir / "file/below", std::string("a\0b", 3)}) {
    DirectoryOrSize one = fs.directoryOrFileSize(p);
    bool directory = fs.doesDirectoryExist(p);
    EXPECT_EQ(one.directory, directory) << p;
    // For a directory only the flag is compared; its size is left open.
    if (!directory) {
      EXPECT_EQ(one.size, fs.fileSize(p)) << p;
    }
  }
  // A fixed number, since the loop would also pass if both ways of asking were wrong alike.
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
  // Two calls give three lines: a directory is settled by the first query, while a file needs the
  // size query as well.
  EXPECT_EQ(fstest::readFile(log), "doesDirectoryExist: " + q(dir.path()) + "\n" +
                                       "doesDirectoryExist: " + q(dir / "f") + "\n" +
                                       "fileSize: " + q(dir / "f") + "\n");
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// The look's stamp and kind, and the listing's kinds: a link is looked at
// by the caller, never taken for what it points to.
TEST(FSWalkAhead, StampsAndKinds) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "file", "0123456789");
  ::mkdir((dir / "dir").c_str(), 0700);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  (void)fs.createSymlink(dir / "dir", dir / "todir");
  DirectoryOrSize file = fs.directoryOrFileSize(dir / "file");
  ASSERT_TRUE(file.stamp.has_value());
  EXPECT_TRUE(file.regular);
  EXPECT_EQ(file.stamp->size, 10);
  EXPECT_EQ(DeviceInode(file.stamp->device, file.stamp->inode), fs.deviceInode(dir / "file"));
  DirectoryOrSize todir = fs.directoryOrFileSize(dir / "todir");
  EXPECT_TRUE(todir.directory);
  EXPECT_FALSE(todir.regular);
  // The stamp belongs to the directory reached, not to the link.
  EXPECT_EQ(DeviceInode(todir.stamp->device, todir.stamp->inode), fs.deviceInode(dir / "dir"));
  EXPECT_FALSE(fs.directoryOrFileSize(dir / "fifo").regular);
  EXPECT_FALSE(fs.directoryOrFileSize(dir / "missing").stamp.has_value());

  auto entries = fs.getDirectoryEntries(dir.path());
  ASSERT_TRUE(entries.has_value());
  std::map<Text, EntryKind> kinds;
  for (const auto &e : *entries)
    kinds[e.name] = e.kind;
  // Listing a regular file fails in both calls, with the same error text.
  EXPECT_EQ(fs.getDirectoryEntries(dir / "file").error().text(),
            fs.getDirectoryContents(dir / "file").error().text());
  if (kinds["dir"] == EntryKind::Unknown)
    GTEST_SKIP() << "the file system tells no kinds in its listings";
  // Comparing whole maps also rules out extra or missing names. The link stays Unknown here
  // although the look above reported a directory, and so does the fifo, which is neither kind.
  EXPECT_EQ(kinds, (std::map<Text, EntryKind>{{".", EntryKind::Directory},
                                              {"..", EntryKind::Directory},
                                              {"dir", EntryKind::Directory},
                                              {"fifo", EntryKind::Unknown},
                                              {"file", EntryKind::RegularFile},
                                              {"todir", EntryKind::Unknown}}));
}

// The reader ahead logs nothing; each answer taken is logged as the
// operation it stands for, and the new operations as the old ones.
TEST(FSWalkAhead, LoggedWhereTheAnswersAreTaken) {
  TempDir dir;
  RealFS real;
  std::string log = dir / "ops.log";
  LoggingFS logging(real, log);
  IOWithBuffer layer(logging);
  writeFile(dir / "f", "x");
  FileSystem *reader = layer.aheadReader();
  // Both layers are passed through to the very object at the bottom, which is why reads made with
  // this pointer leave the log empty.
  ASSERT_EQ(reader, &real);
  (void)reader->directoryOrFileSize(dir / "f");
  (void)reader->getDirectoryEntries(dir.path());
  (void)reader->digestFile(dir / "f", 0, std::nullopt);
  EXPECT_EQ(fstest::readFile(log), "");

  // The flag tells whether the answer was a directory: true logs one line, false on the next call
  // logs two, the directory query and then the size.
  layer.takeAhead(AheadStep::DirectoryOrSize, dir.path(), true);
  layer.takeAhead(AheadStep::DirectoryOrSize, dir / "f", false);
  layer.takeAhead(AheadStep::FileSize, dir / "f", false);
  layer.takeAhead(AheadStep::DirectoryContents, dir.path(), true);
  layer.takeAhead(AheadStep::Digest, dir / "f", false);
  (void)layer.getDirectoryEntries(dir.path());
  (void)layer.digestFile(dir / "f", 0, std::nullopt);
  auto q = [](const std::string &p) { return "\"" + p + "\""; };
  // Seven calls give eight lines in call order, the extra one from the file's look. The last two
  // pairs match, so an answer taken ahead and a direct call log the same.
  EXPECT_EQ(fstest::readFile(log),
            "doesDirectoryExist: " + q(dir.path()) + "\n" + "doesDirectoryExist: " + q(dir / "f") +
                "\n" + "fileSize: " + q(dir / "f") + "\n" + "fileSize: " + q(dir / "f") + "\n" +
                "getDirectoryContents: " + q(dir.path()) + "\n" + "actOnLengthAndBLFromFile: " +
                q(dir / "f") + "\n" + "getDirectoryContents: " + q(dir.path()) + "\n" +
                "actOnLengthAndBLFromFile: " + q(dir / "f") + "\n");
}

} // namespace
} // namespace gvm
