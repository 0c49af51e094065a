// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gvm {
namespace {

using fstest::namesIn;
using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

TEST(FSLockedAppend, ReadTruncateAppendUnderTheLock) {
  TempDir dir;
  RealFS fs;
  IOWithBuffer layer(fs);
  auto f = dir / "db";
  writeFile(f, "0123456789");
  auto r = layer.withLockedAppend(f, [](LockedFile &h) {
    EXPECT_EQ(h.size(), 10);
    EXPECT_EQ(h.readAt(7, 10), "789");
    EXPECT_EQ(h.readAt(12, 3), "");
    h.truncate(4);
    std::string_view chunks[] = {"ab", "c"};
    h.append(chunks);
    h.sync();
    EXPECT_EQ(h.size(), 7);
  });
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(readFile(f), "0123abc");

  // A missing file is created (and flushed with its name); a directory is
  // refused.
  ASSERT_TRUE(layer.withLockedAppend(dir / "new", [](LockedFile &h) {
    EXPECT_EQ(h.size(), 0);
    h.sync();
  }));
  EXPECT_EQ(readFile(dir / "new"), "");
  EXPECT_FALSE(layer.withLockedAppend(dir.path(), [](LockedFile &) { FAIL(); }).has_value());
}

TEST(FSLockedAppend, FailuresOfTheBodyAndTheOpenFileRule) {
  TempDir dir;
  RealFS fs;
  auto f = dir / "db";
  auto r = fs.withLockedAppend(f, [&](LockedFile &) {
    // The same process may not open the file a second time meanwhile.
    EXPECT_FALSE(fs.readFromFile(f).has_value());
    throw IOException(f, "hPutBuf", IOErrorKind::ResourceExhausted, "No space left on device");
  });
  EXPECT_EQ(r.error().text(), f + ": hPutBuf: resource exhausted (No space left on device)");
  // Another exception passes, and the file is closed again.
  EXPECT_THROW((void)fs.withLockedAppend(f, [](LockedFile &) { throw std::logic_error("x"); }),
               std::logic_error);
  EXPECT_TRUE(fs.readFromFile(f).has_value());
}

TEST(FSLockedAppend, AnotherProcessWaitsForTheLock) {
  TempDir dir;
  RealFS fs;
  auto f = dir / "db";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    RealFS childFs;
    (void)childFs.withLockedAppend(f, [&](LockedFile &h) {
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      ::usleep(200 * 1000);
      std::string_view chunk[] = {"child"};
      h.append(chunk);
    });
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_TRUE(fs.withLockedAppend(f, [](LockedFile &h) {
    // The child's append is complete before this body runs.
    EXPECT_EQ(h.readAt(0, 100), "child");
    std::string_view chunk[] = {"parent"};
    h.append(chunk);
  }));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(readFile(f), "childparent");
  ::close(ready[0]);
  ::close(ready[1]);
}

// A read of the whole log waits for an append in progress in another
// process, and so sees all of it.
TEST(FSLockedAppend, AReadWaitsForAnAppend) {
  TempDir dir;
  RealFS fs;
  auto f = dir / "db";
  writeFile(f, "old.");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    RealFS childFs;
    (void)childFs.withLockedAppend(f, [&](LockedFile &h) {
      std::string_view first[] = {"half"};
      h.append(first);
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      ::usleep(200 * 1000);
      std::string_view second[] = {" and the rest"};
      h.append(second);
    });
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(fs.readExactly(f), "old.half and the rest");
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FSLockedAppend, RenameAndSync) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "tmp", "new");
  writeFile(dir / "final", "old");
  ASSERT_TRUE(fs.syncFile(dir / "tmp").has_value());
  ASSERT_TRUE(fs.renameFile(dir / "tmp", dir / "final").has_value());
  EXPECT_EQ(readFile(dir / "final"), "new");
  EXPECT_FALSE(fs.doesFileExist(dir / "tmp"));
  EXPECT_EQ(fs.renameFile(dir / "tmp", dir / "x").error().text(),
            dir / "tmp" + ": rename: does not exist (No such file or directory)");
  EXPECT_FALSE(fs.syncFile(dir / "missing").has_value());

  // The unsynced rename, made durable by one flush of the file system.
  writeFile(dir / "tmp", "newer");
  ASSERT_TRUE(fs.renameFileUnsynced(dir / "tmp", dir / "final").has_value());
  ASSERT_TRUE(fs.syncFileSystem(dir.path()).has_value());
  EXPECT_EQ(readFile(dir / "final"), "newer");
  EXPECT_FALSE(fs.doesFileExist(dir / "tmp"));
  EXPECT_EQ(fs.renameFileUnsynced(dir / "tmp", dir / "x").error().text(),
            dir / "tmp" + ": rename: does not exist (No such file or directory)");
  EXPECT_EQ(fs.syncFileSystem(dir / "missing").error().text(),
            dir / "missing" + ": syncfs: does not exist (No such file or directory)");
}

TEST(FSLockedAppend, LoggingWritesOnlyTheAppendLine) {
  TempDir dir;
  RealFS real;
  auto log = dir / "ops.log";
  LoggingFS fs(real, log);
  writeFile(dir / "a", "x");
  ASSERT_TRUE(fs.withLockedAppend(dir / "db", [](LockedFile &h) { h.truncate(0); }));
  ASSERT_TRUE(fs.syncFile(dir / "a"));
  ASSERT_TRUE(fs.renameFile(dir / "a", dir / "b"));
  ASSERT_TRUE(fs.renameFileUnsynced(dir / "b", dir / "c"));
  ASSERT_TRUE(fs.syncFileSystem(dir.path()));
  EXPECT_EQ(readFile(log), "appendBLsToFile: \"" + dir / "db" + "\"\n");
}

// The whole write of a derived file: a new name, a file written over,
// nothing else left in the directory, the stale names removed first (regular
// files only), and a lock file that must exist.
TEST(FSWriteFileWhole, WholeUnderItsNameAndNothingElse) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "db", "log");
  writeFile(dir / "stale-1", "left by a killed run");
  writeFile(dir / "kept", "k");
  std::filesystem::create_directory(dir / "stale-dir");
  auto stale = [](const Text &n) { return n.starts_with("stale-"); };
  ASSERT_TRUE(fs.writeFileWhole(dir / "cache", "first", dir / "db", stale));
  EXPECT_EQ(readFile(dir / "cache"), "first");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cache", "db", "kept", "stale-dir"}));
  ASSERT_TRUE(fs.writeFileWhole(dir / "cache", "second, longer", dir / "db", stale));
  EXPECT_EQ(readFile(dir / "cache"), "second, longer");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cache", "db", "kept", "stale-dir"}));
  EXPECT_EQ(readFile(dir / "db"), "log");

  // Failures name the file asked for, or the lock file; nothing is left.
  EXPECT_EQ(fs.writeFileWhole(dir / "x", "b", dir / "none", stale).error().text(),
            dir / "none" + ": openFile: does not exist (No such file or directory)");
  EXPECT_EQ(fs.writeFileWhole(dir / "stale-dir", "b", dir / "db", stale).error().text(),
            dir / "stale-dir" + ": rename: inappropriate type (Is a directory)");
  EXPECT_EQ(fs.writeFileWhole(dir / "no/x", "b", dir / "db", stale).error().text(),
            dir / "no/x" + ": openFile: does not exist (No such file or directory)");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cache", "db", "kept", "stale-dir"}));
}

// A content given in pieces is the file; one that fails or stops midway
// leaves nothing: the file already at the name stays as it was, and no
// temporary is left.
TEST(FSWriteFileWhole, ContentInPiecesWholeOrAbsent) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "db", "log");
  auto none = [](const Text &) { return false; };
  ASSERT_TRUE(fs.writeFileWholeFrom(
      dir / "cache",
      [](const ContentPut &put) -> Result<void> {
        for (std::string_view piece : {"ab", "", "cd"})
          if (Result<void> r = put(piece); !r)
            return r;
        return {};
      },
      dir / "db", none));
  EXPECT_EQ(readFile(dir / "cache"), "abcd");
  const std::vector<std::string> names{"cache", "db"};

  auto halfThen = [](auto last) {
    return [last](const ContentPut &put) -> Result<void> {
      if (Result<void> r = put(std::string(100000, 'x')); !r)
        return r;
      return last();
    };
  };
  for (const Text &target : {dir / "cache", dir / "new"}) {
    Result<void> failed = fs.writeFileWholeFrom(
        target, halfThen([]() -> Result<void> { return fail("the payload ran out"); }), dir / "db",
        none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "the payload ran out");
    EXPECT_THROW(
        (void)fs.writeFileWholeFrom(
            target, halfThen([]() -> Result<void> { fatalError("stopped"); }), dir / "db", none),
        FatalError);
    EXPECT_EQ(readFile(dir / "cache"), "abcd") << target;
    EXPECT_EQ(namesIn(dir.path()), names) << target;
  }
}

// The stale files go only under the lock file's exclusive lock, and the
// file gets its name only under it: a run holding it holds the write back.
TEST(FSWriteFileWhole, WaitsForTheLock) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "db", "log");
  writeFile(dir / "stale-1", "x");
  int held = ::open((dir / "db").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread writer([&] {
    EXPECT_TRUE(fs.writeFileWhole(dir / "cache", "c", dir / "db",
                                  [](const Text &n) { return n == "stale-1"; }));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(dir / "stale-1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
  ::close(held);
  writer.join();
  EXPECT_FALSE(std::filesystem::exists(dir / "stale-1"));
  EXPECT_EQ(readFile(dir / "cache"), "c");
}

} // namespace
} // namespace gvm
