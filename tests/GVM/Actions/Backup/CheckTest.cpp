// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Check.hpp"

#include "GVM/FS/LoggingFS.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "support/AheadThreads.hpp"
#include "support/ScriptedFS.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;
namespace fs = std::filesystem;
using test::AheadThreads;

FileId idOf(const std::string &bytes) {
  return FileId{static_cast<int64_t>(bytes.size()), sha1ShortStrict(bytes)};
}

// A backup directory D with copies put at their names.
struct Backup {
  TempDir tmp;
  std::string dir = tmp / "D";
  testsupport::ScriptedFS real;

  Backup() {
    fs::create_directories(dir);
    writeFile(dir + "/.gvm-id", "sid");
  }
  // Writes `bytes` at the place of the content `of` (its relative name).
  std::string put(const std::string &of, const std::string &bytes) {
    auto [d, n] = fileIdNames(idOf(of));
    return putAt(d + "/" + n, bytes);
  }
  std::string putAt(const std::string &rel, const std::string &bytes) {
    fs::path p = dir + "/" + rel;
    fs::create_directories(p.parent_path());
    writeFile(p.string(), bytes);
    return p.string();
  }
  // The lines printed; the count the check gives is theirs.
  std::vector<std::string> check(bool lengthsOnly, const std::string &d) {
    real.clearEvents();
    auto damaged = checkBackup(real, lengthsOnly, d);
    EXPECT_TRUE(damaged.has_value()) << damaged.error().text();
    EXPECT_EQ(damaged.value_or(-1), static_cast<int64_t>(real.lines().size()));
    return real.lines();
  }
  std::vector<std::string> check(bool lengthsOnly) { return check(lengthsOnly, dir); }
};

TEST(BackupCheck, SoundBackupAndStrayEntriesPrintNothing) {
  Backup b;
  for (const char *c : {"alpha", "beta", "", "gamma gamma"})
    b.put(c, c);
  auto [d, n] = fileIdNames(idOf("alpha"));
  writeFile(b.dir + "/.gvm-id", "sid");
  b.putAt(d + "/notes.txt", "stray");
  b.putAt("abc/de/" + n, "x");
  b.putAt("ab", "plain file at the top");
  Text upper = n;
  for (char &ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  b.putAt(d + "/" + upper, "damaged, but not a name of ours");
  b.putAt("00/00/" + n, "damaged, filed under other directories");
  b.putAt(d + "/" + n.substr(0, n.find('_')) + "_05", "size with a leading zero");
  for (bool lengthsOnly : {false, true})
    EXPECT_EQ(b.check(lengthsOnly), std::vector<std::string>{}) << lengthsOnly;
}

// A backup with no copies yet (its identity file alone) is sound; one that
// is not there, no directory, or a directory with no identity file at its
// root (a tree of other files, the directory above a backup) is no backup
// at all, and the check fails before printing anything.
TEST(BackupCheck, EmptyBackupPassesAndOtherDirectoriesFail) {
  Backup b;
  EXPECT_TRUE(b.check(false).empty());
  fs::create_directories(b.dir + "/00");
  EXPECT_TRUE(b.check(false, b.dir + "/00/..").empty());
  writeFile(b.tmp / "plain", "not a directory");
  fs::create_directories(b.tmp / "photos/2017");
  writeFile(b.tmp / "photos/2017/a.jpg", "alpha");
  fs::create_directories(b.tmp / "empty");
  const std::string listing = ": getDirectoryContents:openDirStream: ";
  const std::pair<std::string, std::string> cases[] = {
      {b.tmp / "nowhere",
       b.tmp / "nowhere" + listing + "does not exist (No such file or directory)"},
      {b.tmp / "plain", b.tmp / "plain" + listing + "inappropriate type (Not a directory)"},
      {b.tmp / "photos", b.tmp / "photos: not a backup directory (no .gvm-id)"},
      {b.tmp / "empty", b.tmp / "empty: not a backup directory (no .gvm-id)"},
      {b.tmp.path(), b.tmp.path() + ": not a backup directory (no .gvm-id)"},
  };
  for (const auto &[dir, why] : cases)
    for (bool lengthsOnly : {false, true}) {
      b.real.clearEvents();
      auto r = checkBackup(b.real, lengthsOnly, dir);
      ASSERT_FALSE(r.has_value()) << dir;
      EXPECT_EQ(r.error().text(), why);
      EXPECT_TRUE(b.real.lines().empty());
    }
}

TEST(BackupCheck, DamagedCopies) {
  Backup b;
  std::string truncated = b.put("a whole content", "a whole");
  std::string changed = b.put("one byte changes", "one byte chaNges");
  std::string renamed = b.put("the content of another name", "some other content");
  std::string sameSize = b.put("12345", "54321");
  b.put("deleted later", "deleted later");
  fs::remove(b.dir + "/" + fileIdNames(idOf("deleted later")).first + "/" +
             fileIdNames(idOf("deleted later")).second);

  auto line = [](const std::string &p, const char *status) { return p + "\t" + status; };
  std::vector<std::pair<std::string, std::string>> full = {
      {truncated, line(truncated, "Length mismatch")},
      {changed, line(changed, "File ID mismatch")},
      {renamed, line(renamed, "Length mismatch")},
      {sameSize, line(sameSize, "File ID mismatch")},
  };
  std::sort(full.begin(), full.end()); // the check goes in name order
  std::vector<std::string> want, lengthsOnly;
  for (const auto &[p, l] : full) {
    want.push_back(l);
    if (l.ends_with("Length mismatch"))
      lengthsOnly.push_back(l);
  }
  EXPECT_EQ(b.check(false), want);
  EXPECT_EQ(b.check(true), lengthsOnly);
}

// A link to the original at a copy's name, or at a directory on the way to
// it, holds no copy, though the content read through it matches.
TEST(BackupCheck, LinksAreNoCopies) {
  Backup b;
  writeFile(b.tmp / "original", "the original");
  auto [d, n] = fileIdNames(idOf("the original"));
  fs::create_directories(b.dir + "/" + d);
  fs::create_symlink(b.tmp / "original", b.dir + "/" + d + "/" + n);

  std::string outside = b.tmp / "outside";
  auto [d2, n2] = fileIdNames(idOf("elsewhere"));
  fs::create_directories(outside + "/" + d2.substr(3));
  writeFile(outside + "/" + d2.substr(3) + "/" + n2, "elsewhere");
  fs::create_symlink(outside, b.dir + "/" + d2.substr(0, 2));

  std::vector<std::string> want = {b.dir + "/" + d + "/" + n + "\tNot a regular file",
                                   b.dir + "/" + d2 + "/" + n2 + "\tNot a regular file"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(b.check(false), want);
  EXPECT_EQ(b.check(true), want);
}

TEST(BackupCheck, UnreadableCopy) {
  auto why = test::runUnprivileged([] {
    Backup b;
    std::string p = b.put("locked", "locked");
    ::chmod(p.c_str(), 0);
    EXPECT_EQ(b.check(false), std::vector<std::string>{p + "\tUnable to compute file ID"});
    EXPECT_TRUE(b.check(true).empty());
    ::chmod(p.c_str(), 0600);
  });
  if (why)
    GTEST_SKIP() << *why;
}

// A dangling link at a copy's name: no copy, and nothing to measure.
TEST(BackupCheck, CopyWhoseSizeCannotBeReadIsDamaged) {
  Backup b;
  auto [d, n] = fileIdNames(idOf("linked away"));
  fs::create_directories(b.dir + "/" + d);
  std::string p = b.dir + "/" + d + "/" + n;
  fs::create_symlink(b.tmp / "nowhere", p);
  for (bool lengthsOnly : {false, true})
    EXPECT_EQ(b.check(lengthsOnly), std::vector<std::string>{p + "\tNot a regular file"});
}

TEST(BackupCheck, LinesInNameOrderWithOneSeparator) {
  Backup b;
  // Short digests (two bytes) are names too: filed under their own digits.
  b.putAt("01/00/0100_3", "x");
  b.putAt("00/0a/000a_1", "yy");
  b.putAt("00/01/0001_2", "zzz");
  std::vector<std::string> want = {b.dir + "/00/01/0001_2\tLength mismatch",
                                   b.dir + "/00/0a/000a_1\tLength mismatch",
                                   b.dir + "/01/00/0100_3\tLength mismatch"};
  EXPECT_EQ(b.check(true, b.dir + "/"), want);
  EXPECT_EQ(b.check(true, b.dir), want);
  // Right sizes, digests that no content of that size has.
  b.putAt("01/00/0100_3", "xyz");
  EXPECT_EQ(b.check(false).back(), b.dir + "/01/00/0100_3\tFile ID mismatch");
  EXPECT_EQ(b.check(true).size(), 2u);
}

// The real file system failing as a failing disk does: the directories in
// `unlistable` cannot be listed, those in `unenterable` cannot be entered on
// the way to a place below them.
class FaultyFS : public testsupport::ScriptedFS {
public:
  Result<std::vector<Text>> getDirectoryContents(const Text &p) override {
    if (unlistable.contains(p))
      return fail(p + ": getDirectoryContents:openDirStream: hardware fault (Input/output error)");
    return ScriptedFS::getDirectoryContents(p);
  }
  PlaceStatus statBelow(const PlaceBelow &place) override {
    PlaceBelow way{place.root, {}};
    for (size_t i = 0; i + 1 < place.names.size(); ++i) {
      way.names.push_back(place.names[i]);
      if (unenterable.contains(way.path())) {
        PlaceStatus st;
        st.blocked = ioFailure(way.path(), "getFileStatus", EIO);
        return st;
      }
    }
    return ScriptedFS::statBelow(place);
  }
  std::set<Text> unlistable, unenterable;
};

// A directory of copies that cannot be listed hides copies that go
// unchecked: one line each, counted, and the rest is checked. A copy that
// cannot be reached for an I/O error is told by that error, not taken for
// a link. Stray entries at directory names still print nothing.
TEST(BackupCheck, DirectoriesThatCannotBeListedOrEnteredAreSaid) {
  TempDir tmp;
  const std::string dir = tmp / "D";
  auto put = [&](const std::string &rel, const std::string &bytes) {
    fs::create_directories(fs::path(dir + "/" + rel).parent_path());
    writeFile(dir + "/" + rel, bytes);
  };
  put("00/01/0001_2", "zz");  // below a top directory that cannot be listed
  put("01/00/0100_3", "xyz"); // below a directory of the second level that cannot be
  put("01/02/0102_1", "q");   // damaged, and checked
  put("02/00/0200_1", "a");   // sound content behind a way that cannot be entered
  put("ab", "a stray file at a directory's name");
  fs::create_symlink(tmp / "nowhere", dir + "/ac");
  put(".gvm-id", "sid");
  for (bool lengthsOnly : {false, true})
    for (size_t workers : {0, 4}) {
      AheadThreads threads(workers);
      FaultyFS real;
      real.unlistable = {dir + "/00", dir + "/01/00"};
      real.unenterable = {dir + "/02/00"};
      auto damaged = checkBackup(real, lengthsOnly, dir);
      const std::string eio = "hardware fault (Input/output error)";
      std::vector<std::string> want = {
          dir + "/00\t" + dir + "/00: getDirectoryContents:openDirStream: " + eio,
          dir + "/01/00\t" + dir + "/01/00: getDirectoryContents:openDirStream: " + eio,
          dir + "/02/00/0200_1\t" + dir + "/02/00: getFileStatus: " + eio,
      };
      if (!lengthsOnly)
        want.insert(want.begin() + 2, dir + "/01/02/0102_1\tFile ID mismatch");
      EXPECT_EQ(real.lines(), want) << lengthsOnly << " " << workers;
      EXPECT_EQ(damaged.value_or(-1), static_cast<int64_t>(want.size()));
    }
}

// The same met for real: a directory closed to the user, and one that may
// be listed but not entered.
TEST(BackupCheck, DirectoriesClosedToTheUserAreSaid) {
  auto why = test::runUnprivileged([] {
    Backup b;
    b.putAt("00/01/0001_2", "zz");
    b.putAt("01/02/0102_1", "a");
    ::chmod((b.dir + "/00").c_str(), 0);
    ::chmod((b.dir + "/01/02").c_str(), 0400);
    const std::string denied = "permission denied (Permission denied)";
    for (bool lengthsOnly : {false, true})
      EXPECT_EQ(
          b.check(lengthsOnly),
          (std::vector<std::string>{
              b.dir + "/00\t" + b.dir + "/00: getDirectoryContents:openDirStream: " + denied,
              b.dir + "/01/02/0102_1\t" + b.dir + "/01/02/0102_1: getFileStatus: " + denied}));
    ::chmod((b.dir + "/00").c_str(), 0700);
    ::chmod((b.dir + "/01/02").c_str(), 0700);
  });
  if (why)
    GTEST_SKIP() << *why;
}

// The real file system refusing to read the copies named, and noting the
// reads made on another thread than its own.
class RefusingFS : public testsupport::ScriptedFS {
public:
  Result<FileDigest> digestFile(const Text &p, size_t headLimit,
                                const std::optional<FileStamp> &look) override {
    elsewhere += std::this_thread::get_id() != owner;
    if (unreadable.contains(p))
      return fail(p + ": openBinaryFile: permission denied (Permission denied)");
    return ScriptedFS::digestFile(p, headLimit, look);
  }
  std::set<Text> unreadable;
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> elsewhere = 0;
};

// The copies read ahead on workers print the lines, give the count and log
// the operations of a check that reads each where it gets to it.
TEST(BackupCheck, ReadAheadOrNotTheSameLinesAndLog) {
  TempDir tmp;
  const std::string dir = tmp / "D";
  auto put = [&](const std::string &of, const std::string &bytes) {
    auto [d, n] = fileIdNames(idOf(of));
    fs::create_directories(dir + "/" + d);
    writeFile(dir + "/" + d + "/" + n, bytes);
    return dir + "/" + d + "/" + n;
  };
  for (int k = 0; k < 300; ++k) {
    std::string c = "content " + std::to_string(k) + std::string(static_cast<size_t>(k * 97), 'c');
    put(c, k % 7 == 3 ? c + "!" : k % 11 == 5 ? "X" + c.substr(1) : c);
  }
  const std::string locked = put("locked", "locked");
  fs::create_directories(dir + "/ab");
  writeFile(dir + "/ab/cd", "a file where a directory is looked for");
  auto [d, n] = fileIdNames(idOf("a directory"));
  fs::create_directories(dir + "/" + d + "/" + n);
  writeFile(dir + "/.gvm-id", "sid");

  struct Outcome {
    std::vector<std::string> lines;
    int64_t damaged = 0;
    std::string log;
    int elsewhere = 0;
  };
  auto run = [&](size_t workers, bool lengthsOnly) {
    AheadThreads threads(workers);
    // The log stays open for the whole process: each run's lines are those
    // it adds.
    const std::string log = tmp / "ops.log";
    const size_t logged = fstest::readFile(log).size();
    RefusingFS real;
    real.unreadable = {locked};
    LoggingFS logging(real, log);
    Outcome out;
    out.damaged = checkBackup(logging, lengthsOnly, dir).value_or(-1);
    out.lines = real.lines();
    out.log = fstest::readFile(log).substr(logged);
    out.elsewhere = real.elsewhere;
    return out;
  };
  for (bool lengthsOnly : {false, true}) {
    const Outcome serial = run(0, lengthsOnly);
    EXPECT_EQ(serial.elsewhere, 0);
    EXPECT_EQ(serial.damaged, static_cast<int64_t>(serial.lines.size()));
    EXPECT_EQ(serial.lines.size(), lengthsOnly ? 44u : 68u);
    if (!lengthsOnly) {
      EXPECT_NE(std::find(serial.lines.begin(), serial.lines.end(),
                          locked + "\tUnable to compute file ID"),
                serial.lines.end());
    }
    for (size_t workers : {1, 8}) {
      const Outcome ahead = run(workers, lengthsOnly);
      EXPECT_EQ(ahead.lines, serial.lines) << workers;
      EXPECT_EQ(ahead.damaged, serial.damaged) << workers;
      EXPECT_TRUE(ahead.log == serial.log) << workers << ": the logs differ";
      if (!lengthsOnly) {
        EXPECT_GT(ahead.elsewhere, 0) << workers;
      }
    }
  }
}

} // namespace
} // namespace gvm
