// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/LoggingFS.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/CatchOf.hpp"
#include "support/TempDir.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

// Checks the log a LoggingFS writes while it passes operations on to a RealFS: which operations
// leave a line, how paths are spelled, and what happens when the log cannot be opened or written.
// Operations run through fs and the log's whole text is then compared, so an extra, missing or
// reordered line fails too. Members are built in the order they are declared, so fs must come
// after real and log, which it takes.
struct Logged {
  TempDir dir;
  RealFS real;
  std::string log = dir / "ops.log";
  LoggingFS fs{real, log};
  std::string lines() { return readFile(log); }
};

// Fourteen distinct operations give sixteen lines, since the read of f and the creation of d each
// appear twice.
TEST(FSLogging, TheFourteenLines) {
  Logged t;
  auto f = t.dir / "f";
  auto d = t.dir / "d";
  auto noop = [](int64_t, ByteStream &) {};
  std::string_view chunks[] = {"x"};
  OwnedChunkStream content({"y"});

  ASSERT_TRUE(t.fs.appendToFile(f, "secret text").has_value());
  ASSERT_TRUE(t.fs.appendBLsToFile(f, chunks).has_value());
  ASSERT_TRUE(t.fs.readFromFile(f).has_value());
  ASSERT_TRUE(t.fs.readOwnedFile(t.dir.path(), "f").has_value()); // logged as the read of f
  ASSERT_TRUE(t.fs.actOnLengthAndBLFromFile(f, noop).has_value());
  ASSERT_TRUE(t.fs.processLengthAndBLFromFile(f, noop).has_value());
  ASSERT_TRUE(t.fs.processLengthAndBLFromFilePrime(f).has_value());
  ASSERT_TRUE(t.fs.writeBLToFileAndDo(f, content, [](std::string_view) {}).has_value());
  EXPECT_FALSE(t.fs.doesDirectoryExist(f));
  EXPECT_TRUE(t.fs.doesFileExist(f));
  EXPECT_EQ(t.fs.doesFileOrDirectoryExist(t.dir.path()), IsFileOrDirectory::IsDirectory);
  // The two appends left 12 bytes in f (11 and 1); a size of 1 shows that writeBLToFileAndDo
  // replaced them with "y".
  EXPECT_EQ(t.fs.fileSize(f).value(), 1);
  (void)t.fs.getCurrentDirectory();
  ASSERT_TRUE(t.fs.getDirectoryContents(t.dir.path()).has_value());
  ASSERT_TRUE(t.fs.createDirectoryIfMissing(true, d).has_value());
  ASSERT_TRUE(t.fs.createDirectoryIfMissing(false, d).has_value());

  auto q = [](const std::string &p) { return "\"" + p + "\""; };
  EXPECT_EQ(t.lines(), "appendToFile: " + q(f) + "\n" +                  //
                           "appendBLsToFile: " + q(f) + "\n" +            //
                           "readFromFile: " + q(f) + "\n" +               //
                           "readFromFile: " + q(f) + "\n" +               //
                           "actOnLengthAndBLFromFile: " + q(f) + "\n" +   //
                           "processLengthAndBLFromFile: " + q(f) + "\n" + //
                           "processLengthAndBLFromFile': " + q(f) + "\n" +
                           "writeBLToFileAndDo: " + q(f) + "\n" +             //
                           "doesDirectoryExist: " + q(f) + "\n" +             //
                           "doesFileExist: " + q(f) + "\n" +                  //
                           "doesFileOrDirectoryExist: " + q(t.dir.path()) + "\n" +
                           "fileSize: " + q(f) + "\n" +                       //
                           "getCurrentDirectory: ()\n" +                      //
                           "getDirectoryContents: " + q(t.dir.path()) + "\n" +
                           "createDirectoryIfMissing: (True," + q(d) + ")\n" +
                           "createDirectoryIfMissing: (False," + q(d) + ")\n");
  struct stat st {};
  ::stat(t.log.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FSLogging, PlacesBelowADestinationByTheirPaths) {
  Logged t;
  const PlaceBelow dir{t.dir.path(), {"d"}}, file{t.dir.path(), {"d", "f"}};
  OwnedChunkStream content({"y"});
  ASSERT_TRUE(t.fs.createDirectoriesBelow(dir).has_value());
  EXPECT_EQ(t.fs.statBelow(file).kind, PlaceStatus::Kind::Absent);
  auto pending = t.fs.writeTemporaryBelow(
      file, content, [](std::string_view) {}, std::nullopt);
  ASSERT_TRUE(pending.has_value());
  // What is done with the pending file, and a link, write no line.
  ASSERT_TRUE((*pending)->sync().has_value());
  ASSERT_TRUE((*pending)->name(true).has_value());
  ASSERT_TRUE(t.fs.createSymlinkBelow("f", {t.dir.path(), {"d", "l"}}).has_value());
  ASSERT_TRUE(t.fs.removeTemporariesBelow(dir, nullptr).has_value());
  // With no names the place is the root itself. The empty answer means no directory was found
  // held, and the line carries the name removeTemporariesBelow, as for the call before.
  EXPECT_EQ(t.fs.removeTemporariesUnlessHeld({}, {t.dir.path(), {}}),
            (Result<std::optional<Text>>{std::nullopt}));
  ASSERT_TRUE(t.fs.withLockFile({t.dir.path(), {"lock"}}, [](LockedFile &) {}).has_value());
  ASSERT_TRUE(t.fs.withDirectoryLock(t.dir.path(), [](const Result<void> &) {}).has_value());
  auto q = [](const std::string &p) { return "\"" + p + "\""; };
  EXPECT_EQ(t.lines(), "createDirectoriesBelow: " + q(t.dir / "d") + "\n" +
                           "statBelow: " + q(t.dir / "d/f") + "\n" +             //
                           "writeTemporaryBelow: " + q(t.dir / "d/f") + "\n" +   //
                           "removeTemporariesBelow: " + q(t.dir / "d") + "\n" +  //
                           "removeTemporariesBelow: " + q(t.dir.path()) + "\n" + //
                           "withLockFile: " + q(t.dir / "lock") + "\n" +         //
                           "withDirectoryLock: " + q(t.dir.path()) + "\n");
}

TEST(FSLogging, UnloggedOperationsLeaveNoLog) {
  Logged t;
  auto f = t.dir / "f";
  writeFile(f, "x");
  (void)t.fs.canonicalizePath(f);
  (void)t.fs.mountedFileSystems();
  (void)t.fs.getExifProperties(f);
  (void)t.fs.newRandomId();
  (void)t.fs.getTime();
  ASSERT_TRUE(t.fs.createSymlink(f, t.dir / "l").has_value());
  ASSERT_TRUE(t.fs.deleteFile(t.dir / "l").has_value());
  t.fs.catchFS([] {}, [](const std::exception_ptr &) { return true; },
               [](const std::exception_ptr &) {});
  t.fs.forkFS([](FileSystem &) {});
  // The forked task must have ended before the check, or a log it opened late would be missed.
  t.real.backgroundTasks().waitAll();
  // Asked of real, because doesFileExist on fs writes a line and would itself create the log.
  EXPECT_FALSE(t.real.doesFileExist(t.log));
}

TEST(FSLogging, LinesBeforeTheOperationAndInsideCallbacks) {
  Logged t;
  writeFile(t.log, "earlier\n");
  ASSERT_EQ(::chmod(t.log.c_str(), 0666), 0);
  auto f = t.dir / "f";
  auto g = t.dir / "g";
  writeFile(g, "g");
  EXPECT_FALSE(t.fs.fileSize(f).has_value());  // failed, but logged
  // The callback logs through the same fs while the outer operation is still running. Its line
  // comes second only because the outer one is written before the callback runs.
  auto r = t.fs.actOnLengthAndBLFromFile(g, [&](int64_t, ByteStream &) {
    EXPECT_EQ(t.fs.readFromFile(g).value(), "g");
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(t.lines(), "earlier\nfileSize: \"" + f + "\"\nactOnLengthAndBLFromFile: \"" + g +
                           "\"\nreadFromFile: \"" + g + "\"\n");
  // An existing log that others could read is made private.
  struct stat st {};
  ASSERT_EQ(::stat(t.log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A line cut short by a failed write (a full disk) is never glued to the
// next one. A file-size limit cuts the write: the line is written in part.
TEST(FSLogging, CutLineIsNotGluedToTheNext) {
  Logged t;
  (void)t.fs.doesFileExist("/a");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // A write beyond the limit raises SIGXFSZ, which by default ends the process; with the signal
  // ignored, the write fails with an error instead.
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered, as an unprivileged process could not raise the hard one again.
  struct rlimit cut = old;
  // The first line takes 20 bytes, so the limit is 26 and the next line stops after six bytes,
  // "doesFi".
  cut.rlim_cur = static_cast<rlim_t>(t.lines().size() + 6);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
  // Kept in a flag and checked after the limit is lifted: the limit holds for the whole process,
  // including test output sent to a file.
  bool failed = false;
  try {
    (void)t.fs.doesFileExist("/b");
  } catch (const IOException &) {
    failed = true;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_TRUE(failed);
  (void)t.fs.doesFileExist("/c");
  (void)t.fs.doesFileExist("/d");
  // The line feed after "doesFi" can only have been written once the limit was lifted. It is added
  // once: no empty line stands before /d.
  EXPECT_EQ(t.lines(), "doesFileExist: \"/a\"\ndoesFi\ndoesFileExist: \"/c\"\n"
                       "doesFileExist: \"/d\"\n");
}

TEST(FSLogging, ComposedExistenceTestAboveTheLog) {
  Logged t;
  auto f = t.dir / "f";
  writeFile(f, "");
  auto missing = t.dir / "m";
  // IOWithBuffer answers the combined question with doesFileExist and then, if that says no,
  // doesDirectoryExist on fs. So the log shows these two names, unlike a direct call on LoggingFS.
  IOWithBuffer buffered(t.fs);
  EXPECT_EQ(buffered.doesFileOrDirectoryExist(f), IsFileOrDirectory::IsFile);
  EXPECT_EQ(buffered.doesFileOrDirectoryExist(t.dir.path()), IsFileOrDirectory::IsDirectory);
  EXPECT_EQ(buffered.doesFileOrDirectoryExist(missing), std::nullopt);
  auto dq = "\"" + t.dir.path() + "\"";
  EXPECT_EQ(t.lines(), "doesFileExist: \"" + f + "\"\n" + "doesFileExist: " + dq + "\n" +
                           "doesDirectoryExist: " + dq + "\n" + "doesFileExist: \"" + missing +
                           "\"\n" + "doesDirectoryExist: \"" + missing + "\"\n");
}

TEST(FSLogging, PathsAreQuotedOnOneLine) {
  Logged t;
  // Paths are shown as Haskell string literals. The bytes C3 A9 are the character 233, written in
  // decimal; \& keeps a following digit out of the number, and keeps \SO before H from reading as
  // \SOH. A byte that is not UTF-8 becomes 0xDC00 plus its value, so FF gives 56320 + 255 = 56575.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"/tmp/a b", "\"/tmp/a b\""},
      {"q\"b\\t\tn\n", "\"q\\\"b\\\\t\\tn\\n\""},
      {"\xc3\xa9" "1", "\"\\233\\&1\""},
      {"\xc3\xa9x", "\"\\233x\""},
      {"\x7f", "\"\\DEL\""},
      {"\x0eH", "\"\\SO\\&H\""},
      {"\x01", "\"\\SOH\""},
      {"", "\"\""},
      {fromOsBytes("\xff"), "\"\\56575\""},
  };
  std::string expected;
  for (const auto &c : cases) {
    (void)t.fs.doesFileExist(c.path);
    expected += "doesFileExist: " + c.shown + "\n";
  }
  EXPECT_EQ(t.lines(), expected);
}

TEST(FSLogging, UnsafeLogsAreRefused) {
  TempDir dir;
  RealFS real;
  auto target = dir / "target";
  auto other = dir / "other";
  auto f = dir / "f";
  // make puts something at the log's path, and failure is the error text after that path. The
  // pipe's error is what a non-blocking open for writing gives when nobody reads; a blocking open
  // would hang the test.
  struct Case {
    const char *name;
    std::function<void(const std::string &)> make;
    std::string failure;
  } cases[] = {
      {"symbolic link", [&](const std::string &log) { ::symlink(target.c_str(), log.c_str()); },
       ": openFile: invalid argument (Too many levels of symbolic links)"},
      {"directory", [](const std::string &log) { ::mkdir(log.c_str(), 0700); },
       ": openFile: inappropriate type (Is a directory)"},
      {"pipe", [](const std::string &log) { ::mkfifo(log.c_str(), 0600); },
       ": openFile: no such device or address"},
      {"missing directory", [](const std::string &) {},
       ": openFile: does not exist (No such file or directory)"},
      // Lines would go into another of the user's files.
      {"hard link",
       [&](const std::string &log) {
         writeFile(other, "mine\n");
         ::link(other.c_str(), log.c_str());
       },
       ": openFile: permission denied (the file has other links)"},
  };
  int k = 0;
  for (const auto &c : cases) {
    // A new name per case keeps clear of what an earlier one made; "no" is never created, so
    // "no/log" lacks its parent directory.
    std::string log = std::string(c.name) == "missing directory" ? dir / "no/log"
                                                                  : dir / ("log" + std::to_string(k++));
    c.make(log);
    // Construction does not report a bad log, so it stands outside the try; the error comes with
    // the first logged operation.
    LoggingFS fs(real, log);
    try {
      (void)fs.appendToFile(f, "x");
      ADD_FAILURE() << c.name << ": logged";
    } catch (const IOException &e) {
      EXPECT_EQ(e.text(), log + c.failure) << c.name;
    }
    // The line is written before the operation, so a refused log stops the append and f is never
    // created.
    EXPECT_FALSE(real.doesFileExist(f)) << c.name << ": the operation ran";
    EXPECT_FALSE(real.doesFileExist(target)) << c.name;
    // Operations without a line are not affected.
    EXPECT_NO_THROW((void)fs.deleteFile(f));
    EXPECT_NO_THROW((void)fs.canonicalizePath(f));
  }
  // The hard link shares its data with other, so a line written through it would show here.
  EXPECT_EQ(readFile(other), "mine\n");
}

TEST(FSLogging, LogOwnedBySomeoneElseIsRefused) {
  if (!fstest::runningAsRoot())
    GTEST_SKIP() << "only root can give a file to another user";
  Logged t;
  writeFile(t.log, "");
  ASSERT_EQ(::chown(t.log.c_str(), 65534, 65534), 0);
  try {
    (void)t.fs.doesDirectoryExist("/");
    ADD_FAILURE() << "logged into a foreign file";
  } catch (const IOException &e) {
    EXPECT_EQ(e.text(), t.log + ": openFile: permission denied (not owned by the user)");
  }
  // Fixed: the next logged operation opens it.
  ASSERT_EQ(::chown(t.log.c_str(), ::geteuid(), ::getegid()), 0);
  // The same fs is used again: a failed open does not stop later ones, and the refused call left
  // no line behind.
  EXPECT_TRUE(t.fs.doesDirectoryExist("/"));
  EXPECT_EQ(t.lines(), "doesDirectoryExist: \"/\"\n");
}

TEST(FSLogging, OneHandleAcrossCaughtFailuresAndTasks) {
  Logged t;
  testsupport::catchFSOf<IOException>(
      t.fs,
      [&] {
        (void)t.fs.doesFileExist("/a");  // opens the log
        // Thrown after the log was opened, so the handler's line shows that logging still works
        // once an exception has been caught.
        throw IOException("", "x", IOErrorKind::OtherError, "");
      },
      [&](const IOException &) { (void)t.fs.doesFileExist("/b"); });
  t.fs.forkFS([](FileSystem &fs) { (void)fs.doesFileExist("/c"); });
  // Without the wait, the lines for /c and /d could come in either order.
  t.real.backgroundTasks().waitAll();
  (void)t.fs.doesFileExist("/d");
  EXPECT_EQ(t.lines(), "doesFileExist: \"/a\"\ndoesFileExist: \"/b\"\n"
                       "doesFileExist: \"/c\"\ndoesFileExist: \"/d\"\n");
}

} // namespace
} // namespace gvm
