// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include "GVM/Actions/BackupFixture.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"
#include "support/AheadThreads.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gvm::backuptest {
namespace {

namespace fs = std::filesystem;

// A source storage "src" with a few files recorded, and a target directory.
struct EngineFixture : BackupFixture {
  std::string src = makeStorage("src", "src");
  std::string target = tmp / "backup";
  std::string canonTarget() { return fs::weakly_canonical(target).string(); }

  std::vector<std::string> linesWith(const std::string &start) {
    std::vector<std::string> out;
    for (const auto &l : lines())
      if (l.rfind(start, 0) == 0)
        out.push_back(l);
    return out;
  }
  std::string backupSid() { return readFile(target + "/.gvm-id"); }
  std::vector<std::string> backedUpOps(const FileId &f) {
    auto key = lookupKnownPrefix(ctx.state()._st_opEnv->_openv_fids, f);
    return {showOp(op::WithKnownFid{*key}), "BackupPath", "Seen"};
  }
};

TEST(BackupEngine, CopiesVerifiedUnderBackupNamesAndRecordsThem) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a.txt", "alpha");
  FileId b = t.putFile("src", t.src, "d/b.bin", std::string(5000, 'b'));
  t.clearRecorded();
  backupFiles(t.ctx, t.target, kDefaultBackupBudget);

  EXPECT_EQ(readFile(backupPlace(t.target, a)), "alpha");
  EXPECT_EQ(readFile(backupPlace(t.target, b)), std::string(5000, 'b'));
  std::string sid = t.backupSid();
  ASSERT_FALSE(sid.empty());
  // Init-ing prints, then the storage label, the storage at its canonical
  // path, then each copy (best candidate first: the smaller content).
  auto ops = t.recorded();
  std::vector<std::string> want = {showOp(op::AddStorageLabel{sid, t.target + " on " + kEnv}),
                                   showOp(op::WithStorage{sid, t.canonTarget()})};
  for (const FileId *f : {&a, &b})
    for (auto &o : t.backedUpOps(*f))
      want.push_back(o);
  EXPECT_EQ(ops, want);
  EXPECT_EQ(t.placesOf(a),
            (std::vector<std::string>{
                sid + ":" + fileIdNames(a).first + "/" + fileIdNames(a).second, "src:a.txt"}));
  EXPECT_EQ(t.linesWith("Env: "), (std::vector<std::string>{"Env: env0", "Env: env0"}));
  EXPECT_EQ(t.linesWith("Copying ").size(), 2u);
  EXPECT_TRUE(t.linesWith("Warning").empty());

  // A second run finds everything present on the backup storage: nothing
  // is left to do, and that is no failure.
  t.clearRecorded();
  t.setLevel(VerbosityLevel::SayAll);
  EXPECT_TRUE(backupFiles(t.ctx, t.target, kDefaultBackupBudget));
  EXPECT_TRUE(t.recorded().empty());
  EXPECT_TRUE(t.linesWith("Warning").empty());
  EXPECT_EQ(t.linesWith("Seen fid indices: "),
            std::vector<std::string>{"Seen fid indices: fromList [" + std::to_string(t.indexOf(a)) +
                                     "," + std::to_string(t.indexOf(b)) + "]"});
  EXPECT_TRUE(t.linesWith("Copying ").empty());
}

TEST(BackupEngine, BudgetCountsRoundedSizes) {
  struct Case {
    int64_t budget;
    std::vector<int> copied; // indexes into {5000 bytes, 1 byte, 4096 bytes, empty}
  } cases[] = {
      {8192, {0, 3}},     // the big one fills the budget exactly
      {4096, {1, 3}},     // it does not fit, the small one after it does
      {12288, {0, 1, 3}}, // 8192 + 4096
      {0, {3}},           // an empty content costs nothing
  };
  for (const auto &c : cases) {
    EngineFixture t;
    std::vector<FileId> list = {t.putFile("src", t.src, "big", std::string(5000, 'x')),
                                t.putFile("src", t.src, "one", "1"),
                                t.putFile("src", t.src, "page", std::string(4096, 'p')),
                                t.putFile("src", t.src, "empty", "")};
    backupEngine(t.ctx, list, t.target, c.budget);
    for (int i = 0; i < 4; ++i) {
      bool want = std::find(c.copied.begin(), c.copied.end(), i) != c.copied.end();
      EXPECT_EQ(fs::exists(backupPlace(t.target, list[i])), want) << c.budget << " " << i;
    }
    EXPECT_TRUE(t.linesWith("Warning").empty());
  }
}

TEST(BackupEngine, StatusPrefixCountsFilesAndRoundedBytes) {
  EngineFixture t;
  std::vector<FileId> list = {
      t.putFile("src", t.src, "a", "1"), t.putFile("src", t.src, "b", std::string(4096, 'b')),
      t.putFile("src", t.src, "c", std::string(5000, 'c')), t.putFile("src", t.src, "d", "dd")};
  t.setLevel(VerbosityLevel::Quiet, true);
  t.clearRecorded();
  backupEngine(t.ctx, list, t.target, kDefaultBackupBudget);
  std::vector<std::string> status;
  for (const auto &e : t.real.events())
    if (e.rfind("status ", 0) == 0)
      status.push_back(e.substr(7, e.find('\t') - 7 + 1));
  EXPECT_EQ(status, (std::vector<std::string>{"0 0\t", "1 4,096\t", "2 8,192\t", "3 16,384\t"}));
  EXPECT_EQ(t.real.events().back(), "clear");
}

TEST(BackupEngine, FilesAlreadyInPlace) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  FileId b = t.putFile("src", t.src, "b", "content B");
  FileId c = t.putFile("src", t.src, "c", "content C");
  FileId d = t.putFile("src", t.src, "d", "content D");
  // A and B were copied by hand; another content of D's size lies at D's place.
  for (const FileId *f : {&a, &b, &d}) {
    fs::create_directories(fs::path(backupPlace(t.target, *f)).parent_path());
    writeFile(backupPlace(t.target, *f),
              f == &d ? "content X" : readFile(t.src + "/" + (f == &a ? "a" : "b")));
  }
  t.setLevel(VerbosityLevel::Timid);
  t.clearRecorded();
  backupEngine(t.ctx, {a, b, d, c}, t.target, kDefaultBackupBudget);
  EXPECT_EQ(readFile(backupPlace(t.target, d)), "content X"); // left alone
  EXPECT_EQ(readFile(backupPlace(t.target, c)), "content C");
  // C is recorded at once, the found ones after the whole list, B before A.
  auto ops = t.recorded();
  std::vector<std::string> want(ops.begin(), ops.begin() + 2); // label, storage
  for (const FileId *f : {&c, &b, &a})
    for (auto &o : t.backedUpOps(*f))
      want.push_back(o);
  EXPECT_EQ(ops, want);
  std::string placeA = backupPlace(t.target, a), placeD = backupPlace(t.target, d);
  EXPECT_EQ(
      t.linesWith("Found "),
      (std::vector<std::string>{"Found " + placeA + " already present; adding",
                                "Found " + backupPlace(t.target, b) + " already present; adding"}));
  EXPECT_EQ(t.linesWith("Warning: "),
            (std::vector<std::string>{"Warning: not backed up: " + placeD +
                                          ": present with non-matching FileId",
                                      "Warning: 1 files could not be backed up"}));
}

// What stands at a content's place is left there, and only a regular file
// holding the content is taken for its copy; anything else is one "not
// backed up" line with its own reason, counted, with the looks taken by the
// workers ahead or by the run.
TEST(BackupEngine, WhatStandsAtACopysPlaceIsSaidWithItsReason) {
  enum class There { Same, OtherBytes, Directory, Fifo, Socket, LinkToFile, LinkToNothing, Loop,
                     Unreadable };
  struct Row {
    const char *what;
    There there;
    std::string why; // empty: taken for the copy
  } rows[] = {
      {"the same content", There::Same, ""},
      {"other bytes", There::OtherBytes, "present with non-matching FileId"},
      {"a directory", There::Directory, "not a regular file in the way"},
      {"a FIFO", There::Fifo, "not a regular file in the way"},
      {"a socket", There::Socket, "not a regular file in the way"},
      {"a link to a file", There::LinkToFile, "a link in the way"},
      {"a link to nothing", There::LinkToNothing, "a link in the way"},
      {"a link that loops", There::Loop, "a link in the way"},
      {"a file that cannot be read", There::Unreadable,
       "openBinaryFile: permission denied (Permission denied)"},
  };
  for (const Row &row : rows)
    for (size_t workers : {0, 2}) {
      SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(workers) + " workers");
      test::AheadThreads threads(workers);
      EngineFixture t;
      FileId a = t.putFile("src", t.src, "a", "content A");
      FileId b = t.putFile("src", t.src, "b", "content B");
      const std::string place = backupPlace(t.target, a);
      fs::create_directories(fs::path(place).parent_path());
      switch (row.there) {
      case There::Same:
        writeFile(place, "content A");
        break;
      case There::OtherBytes:
        writeFile(place, "content X");
        break;
      case There::Directory:
        fs::create_directory(place);
        break;
      case There::Fifo:
        ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
        break;
      case There::Socket:
        ASSERT_EQ(::mknod(place.c_str(), S_IFSOCK | 0600, 0), 0);
        break;
      case There::LinkToFile:
        fs::create_symlink(t.src + "/a", place); // even to the content itself
        break;
      case There::LinkToNothing:
        fs::create_symlink(t.tmp / "nothing", place);
        break;
      case There::Loop:
        fs::create_symlink(fs::path(place).filename(), place);
        break;
      case There::Unreadable:
        writeFile(place, "content A");
        t.real.digestHook = [&](const Text &path) -> Result<void> {
          if (path == place)
            return fail(ioFailure(path, "openBinaryFile", EACCES));
          return {};
        };
        break;
      }
      const auto before = fs::symlink_status(place).type();
      t.clearRecorded();
      EXPECT_EQ(backupEngine(t.ctx, {a, b}, t.target, kDefaultBackupBudget), row.why.empty());
      std::vector<std::string> want;
      if (!row.why.empty())
        want = {"Warning: not backed up: " + place + ": " + row.why,
                "Warning: 1 files could not be backed up"};
      EXPECT_EQ(t.linesWith("Warning: "), want);
      EXPECT_EQ(fs::symlink_status(place).type(), before); // left as it was
      EXPECT_EQ(readFile(backupPlace(t.target, b)), "content B");
      auto ops = t.recorded();
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "BackupPath"), row.why.empty() ? 2 : 1);
    }
}

TEST(BackupEngine, SameContentListedTwice) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "twice");
  FileId c = t.putFile("src", t.src, "c", "after");
  t.setLevel(VerbosityLevel::Timid);
  t.clearRecorded();
  // The second occurrence finds the first copy and is not counted, so C
  // still fits the budget.
  backupEngine(t.ctx, {a, a, c}, t.target, 8192);
  std::vector<std::string> want;
  for (const FileId *f : {&a, &c, &a})
    for (auto &o : t.backedUpOps(*f))
      want.push_back(o);
  auto ops = t.recorded();
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 2, ops.end()), want);
  EXPECT_EQ(t.linesWith("Found ").size(), 1u);
}

TEST(BackupEngine, SourceChangedSinceTheScanIsRefused) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "original");
  FileId gone = t.putFile("src", t.src, "gone", "was here");
  writeFile(t.src + "/a", "replaced"); // same size, other content
  fs::remove(t.src + "/gone");
  t.setLevel(VerbosityLevel::Quiet);
  fs::create_directories(t.target); // a backup directory that was there
  t.clearRecorded();
  EXPECT_FALSE(backupEngine(t.ctx, {a, gone}, t.target, kDefaultBackupBudget));
  std::string dest = backupPlace(t.target, a);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(backupPlace(t.target, gone)));
  // No partial file left, nor the directories made for the copy, nor the
  // storage set up for a run that placed nothing.
  EXPECT_EQ(fstest::namesIn(t.target), std::vector<std::string>{});
  EXPECT_TRUE(t.recorded().empty());
  // Each named with its reason, before the count, at the default level.
  auto skipped = t.linesWith("Warning: ");
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_EQ(skipped[0], "Warning: not backed up: " + t.src + "/a: Hash mismatch copying " + t.src +
                            "/a to " + dest + ": should be " + hexOfBytes(a.digest) + ", is " +
                            hexOfBytes(sha1ShortStrict("replaced")) +
                            " (the file changed since it was scanned; -R --scan records it)");
  EXPECT_EQ(skipped[1], "Warning: not backed up: " + t.src +
                            "/gone: openBinaryFile: does not exist (No such file or directory)");
  EXPECT_EQ(skipped[2], "Warning: 2 files could not be backed up");
  EXPECT_EQ(t.placesOf(a), std::vector<std::string>{"src:a"});
}

// The names in the backup but the storage marker, temporaries included: no
// other file of ours stays there.
std::vector<std::string> backupNames(const std::string &target) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(target))
    if (e.is_regular_file() && e.path().filename() != ".gvm-id")
      out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A content whose place's directories cannot be made is not backed up for
// that one reason: no copy is tried there, so no second, false reason
// follows, with the copies written ahead or not.
TEST(BackupEngine, DirectoriesThatCannotBeMadeAreTheOneReason) {
  enum class Way { Hook, FileInTheWay };
  struct Row {
    const char *what;
    Way way;
    int err;
  } rows[] = {
      {"a read-only file system", Way::Hook, EROFS},
      {"permission denied", Way::Hook, EACCES},
      {"a full disk", Way::Hook, ENOSPC},
      {"a file where the directory goes", Way::FileInTheWay, 0},
  };
  for (const Row &row : rows)
    for (size_t workers : {0, 2}) {
      test::AheadThreads threads(workers);
      EngineFixture t;
      FileId a = t.putFile("src", t.src, "a", "content A");
      t.putFile("src", t.src, "again/a", "content A"); // a second source
      const std::string first = t.target + "/" + fileIdNames(a).first.substr(0, 2);
      fs::create_directories(t.target); // a backup directory that was there
      std::string reason;
      if (row.way == Way::Hook) {
        reason = ioErrorText(first, "createDirectory", row.err);
        t.real.directoriesHook = [&](const PlaceBelow &dir) -> Result<void> {
          if (dir.names.empty())
            return {};
          return fail(ioFailure(PlaceBelow{dir.root, {dir.names.front()}}.path(), "createDirectory",
                                row.err));
        };
      } else {
        writeFile(first, "in the way");
        reason = ioErrorText(first, "createDirectory", IOErrorKind::InappropriateType,
                             "not a directory");
      }
      t.clearRecorded();
      EXPECT_FALSE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget)) << row.what;
      EXPECT_EQ(t.linesWith("Warning: "),
                (std::vector<std::string>{"Warning: not backed up: " + t.src + "/a: " + reason,
                                          "Warning: 1 files could not be backed up"}))
          << row.what << ", " << workers << " workers";
      EXPECT_TRUE(t.linesWith("Copying ").empty()) << row.what;
      EXPECT_TRUE(t.recorded().empty()) << row.what; // no storage for a run that placed nothing
      // No copy nor temporary: only the file in the way, left as it was.
      EXPECT_EQ(backupNames(t.target),
                row.way == Way::Hook
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{fs::path(first).filename().string()})
          << row.what;
    }
}

// A backup takes away the directories of copies it made for contents it did
// not copy; where it placed nothing, for whatever reason, it takes away the
// storage it set up (its identity file; nothing recorded) and the levels it
// made, and says so unless its warnings did; a storage that was there stays.
// (one of two copied | a budget below the smallest copy | nothing known |
// every source unreachable | the sources changed after their directories
// were made | the file-size limit at the first copy | a full disk at the
// batch's flush) x (a new directory | three new levels | an empty directory
// that was there | a storage that was there) x (copies written ahead or
// not).
TEST(BackupEngine, ARunThatPlacesNothingLeavesNothingItMade) {
  enum class Reason { OneCopied, Budget, NothingKnown, Unreachable, Changed, SizeLimit, DiskFull };
  const std::pair<Reason, const char *> reasons[] = {
      {Reason::OneCopied, "one copied"},       {Reason::Budget, "budget"},
      {Reason::NothingKnown, "nothing known"}, {Reason::Unreachable, "unreachable"},
      {Reason::Changed, "changed"},            {Reason::SizeLimit, "file-size limit"},
      {Reason::DiskFull, "disk full"}};
  for (const auto &[reason, what] : reasons)
    for (const char *dir : {"new", "have/n1/n2/n3", "have", "storage"})
      for (size_t workers : {0, 2}) {
        const std::string row = std::string(what) + ", " + dir + ", " + std::to_string(workers);
        test::AheadThreads threads(workers);
        EngineFixture t;
        // Larger than an identity file, so a file-size limit between the two
        // lets the set-up through and stops the copy.
        FileId a = t.putFile("src", t.src, "a", "content A " + std::string(200, 'a'));
        FileId b = t.putFile("src", t.src, "b", "content B " + std::string(200, 'b'));
        ASSERT_NE(fileIdNames(a).first.substr(0, 2), fileIdNames(b).first.substr(0, 2));
        fs::create_directories(t.tmp / "have");
        t.makeStorage("storage", "bk");
        std::vector<FileId> list = {a, b};
        int64_t budget = kDefaultBackupBudget;
        std::optional<FileSizeLimit> limit;
        switch (reason) {
        case Reason::OneCopied:
          fs::remove(t.src + "/b");
          break;
        case Reason::Budget:
          budget = 1;
          break;
        case Reason::NothingKnown:
          list.clear();
          break;
        case Reason::Unreachable:
          fs::remove(t.src + "/.gvm-id");
          break;
        case Reason::Changed: // each copy fails after its directories were made
          fs::remove(t.src + "/b");
          writeFile(t.src + "/a", "changed A");
          break;
        case Reason::SizeLimit:
          break;
        case Reason::DiskFull:
          t.real.pendingSyncHook = diskFullButTheSetUp;
          break;
        }
        t.target = t.tmp / dir;
        t.clearRecorded();
        if (reason == Reason::SizeLimit)
          limit.emplace(64);
        const bool whole = backupEngine(t.ctx, list, t.target, budget);
        limit.reset();
        EXPECT_FALSE(whole) << row;
        const bool storage = std::string(dir) == "storage";
        auto ops = t.recorded();
        const auto labels = std::count_if(ops.begin(), ops.end(), [](const std::string &o) {
          return o.starts_with("AddStorageLabel");
        });
        // One line says why: the count of the files not backed up, or why
        // nothing was.
        const std::vector<std::string> warnings = t.linesWith("Warning: ");
        ASSERT_FALSE(warnings.empty()) << row;
        const std::string last = warnings.back();
        if (reason == Reason::Budget)
          EXPECT_EQ(last, "Warning: nothing backed up: no copy fits in the budget of 1 bytes "
                          "(the smallest takes 4096)")
              << row;
        else if (reason == Reason::NothingKnown)
          EXPECT_EQ(last, "Warning: nothing backed up: no file to back up is known") << row;
        else
          EXPECT_EQ(last, backupFailuresWarning(reason == Reason::OneCopied ? 1 : 2)) << row;
        if (reason == Reason::OneCopied) {
          EXPECT_EQ(labels, storage ? 0 : 1) << row;
          EXPECT_EQ(fstest::namesIn(t.target),
                    (std::vector<std::string>{".gvm-id", fileIdNames(a).first.substr(0, 2)}))
              << row;
          EXPECT_EQ(backupNames(t.target), std::vector<std::string>{fileIdNames(a).second}) << row;
          continue;
        }
        EXPECT_EQ(labels, 0) << row;
        EXPECT_TRUE(std::ranges::none_of(
            ops, [](const std::string &o) { return o.starts_with("WithStorage"); }) ||
                    storage)
            << row;
        EXPECT_TRUE(t.ctx.state()._st_madeIdentities.empty()) << row;
        EXPECT_FALSE(t.ctx.state()._st_heldSetUps) << row;
        for (const auto &entry : kd_storages(t.ctx.state()._st_knowledge.get()))
          EXPECT_TRUE(entry.first == "src" || (storage && entry.first == "bk")) << row;
        EXPECT_FALSE(fs::exists(t.tmp / "new")) << row;
        if (storage) {
          EXPECT_EQ(fstest::namesIn(t.target), std::vector<std::string>{".gvm-id"}) << row;
          EXPECT_EQ(readFile(t.target + "/.gvm-id"), "bk") << row;
        } else {
          EXPECT_EQ(fstest::namesIn(t.tmp / "have"), std::vector<std::string>{}) << row;
        }
      }
}

TEST(BackupEngine, NoReachableCopy) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "elsewhere");
  fs::remove(t.src + "/.gvm-id"); // the storage is not found here any more
  EXPECT_FALSE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget));
  EXPECT_EQ(
      t.linesWith("Warning: "),
      (std::vector<std::string>{"Warning: not backed up: " + showFileId(a) + ": not found anywhere",
                                "Warning: 1 files could not be backed up"}));
}

TEST(BackupEngine, TargetThatCannotBeMadeEndsTheRun) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "alpha");
  writeFile(t.target, "a plain file");
  t.clearRecorded();
  EXPECT_FALSE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget));
  EXPECT_TRUE(t.recorded().empty());
  auto warnings = t.linesWith("Warning: ");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(t.target), std::string::npos);
}

// An empty knowledge has nothing to back up: no storage is made for it, and
// the run says so and fails.
TEST(BackupEngine, BackupOfNothingKnownMakesNothing) {
  EngineFixture t;
  t.clearRecorded();
  EXPECT_FALSE(backupFiles(t.ctx, t.target, kDefaultBackupBudget));
  EXPECT_TRUE(t.recorded().empty());
  EXPECT_FALSE(fs::exists(t.target));
  EXPECT_EQ(t.linesWith("Warning: "),
            std::vector<std::string>{"Warning: nothing backed up: no file to back up is known"});
}

TEST(BackupEngine, CopyRecordedMissingIsCopiedAgain) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "again");
  backupFiles(t.ctx, t.target, kDefaultBackupBudget);
  std::string sid = t.backupSid();
  fs::remove(backupPlace(t.target, a));
  t.startSession(200);
  recordStorage(t.ctx, sid, t.canonTarget());
  recordPath(t.ctx, fileIdNames(a).first + "/" + fileIdNames(a).second);
  recordOp(t.ctx, op::Missing{});
  EXPECT_TRUE(backupFiles(t.ctx, t.target, kDefaultBackupBudget));
  EXPECT_EQ(readFile(backupPlace(t.target, a)), "again");
}

TEST(BackupEngine, BatchInterruptedBeforeItsRecordsLeavesNoCopyAndRecordsNothing) {
  enum class Failing { Rename, NamesFlush };
  for (Failing failing : {Failing::Rename, Failing::NamesFlush}) {
    EngineFixture t;
    FileId a = t.putFile("src", t.src, "a", "content A");
    FileId b = t.putFile("src", t.src, "b", "content B");
    // Two files: each one's own flush for the data, one flush of the file
    // system for the names.
    int syncs = 0;
    t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
      EXPECT_EQ(path, t.target);
      ++syncs;
      if (failing == Failing::NamesFlush)
        return fail("sync failed");
      return {};
    };
    if (failing == Failing::Rename)
      t.real.pendingNameHook = [](const Text &path, bool durable) -> Result<void> {
        if (path.ends_with("/.gvm-id"))
          return {}; // the backup directory's set-up, flushed on its own
        EXPECT_FALSE(durable); // the batch's flush makes the names durable
        return fail("rename failed");
      };
    fs::create_directories(t.target); // a backup directory that was there
    t.clearRecorded();
    backupEngine(t.ctx, {a, b}, t.target, kDefaultBackupBudget);

    // Label and storage with the copies left unrecorded; none where no copy
    // was named.
    EXPECT_EQ(t.recorded().size(), failing == Failing::Rename ? 0u : 2u);
    EXPECT_EQ(syncs, failing == Failing::Rename ? 0 : 1);
    std::string why = failing == Failing::Rename ? "rename failed" : "sync failed";
    EXPECT_EQ(t.linesWith("Warning: not backed up: "),
              (std::vector<std::string>{
                  "Warning: not backed up: " + backupPlace(t.target, a) + ": " + why,
                  "Warning: not backed up: " + backupPlace(t.target, b) + ": " + why}));
    EXPECT_EQ(t.lines().back(), "Warning: 2 files could not be backed up");
    if (failing != Failing::NamesFlush) {
      EXPECT_TRUE(backupNames(t.target).empty()); // no final name, no temporary
      continue;
    }
    // The renamed copies are whole; a later run reads them back, and takes
    // them once their names are flushed: not while that flush fails.
    std::vector<std::string> names = {fileIdNames(a).second, fileIdNames(b).second};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(backupNames(t.target), names);
    t.clearRecorded();
    EXPECT_FALSE(backupEngine(t.ctx, {a, b}, t.target, kDefaultBackupBudget));
    EXPECT_EQ(t.linesWith("Found ").size(), 2u);
    auto notTaken = t.recorded();
    EXPECT_EQ(std::count(notTaken.begin(), notTaken.end(), "BackupPath"), 0);
    // Said once for the file system, as a restore says it, and counted.
    EXPECT_EQ(t.linesWith("Warning: "),
              (std::vector<std::string>{"Warning: not recorded: " + t.target + ": sync failed",
                                        "Warning: 2 files could not be backed up"}));
    t.real.syncFileSystemHook = nullptr;
    t.clearRecorded();
    EXPECT_TRUE(backupEngine(t.ctx, {a, b}, t.target, kDefaultBackupBudget));
    EXPECT_EQ(t.linesWith("Found ").size(), 2u);
    auto ops = t.recorded();
    std::vector<std::string> want = t.backedUpOps(b), opsA = t.backedUpOps(a);
    want.insert(want.end(), opsA.begin(), opsA.end());
    ASSERT_GE(ops.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(ops.end() - 6, ops.end()), want);
  }
}

// Copies found in place are recorded only after a flush of the file system
// each lies on (a copy on another device, faked, has its own).
TEST(BackupEngine, FoundCopiesAreRecordedAfterTheirFileSystemsAreFlushed) {
  EngineFixture t;
  std::vector<FileId> list = {t.putFile("src", t.src, "a", "content A"),
                              t.putFile("src", t.src, "b", "content B")};
  for (const FileId &f : list) {
    fs::create_directories(fs::path(backupPlace(t.target, f)).parent_path());
    writeFile(backupPlace(t.target, f), readFile(t.src + (f == list[0] ? "/a" : "/b")));
  }
  const std::string other = backupPlace(t.target, list[1]);
  t.real.deviceHook = [&](const Text &path) -> std::optional<uint64_t> {
    if (path == other)
      return uint64_t{0xfa4e};
    return std::nullopt;
  };
  std::vector<std::string> flushed;
  t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
    flushed.push_back(path + " after " + std::to_string(t.recorded().size()));
    return {};
  };
  t.clearRecorded();
  EXPECT_TRUE(backupEngine(t.ctx, list, t.target, kDefaultBackupBudget));
  // The set-up's records wait for the first copy's.
  EXPECT_EQ(flushed,
            (std::vector<std::string>{t.target + " after 0", parentDirectory(other) + " after 0"}));
  auto ops = t.recorded();
  EXPECT_EQ(ops.size(), 2u + 6u);
}

// A file system tells a failure to one flush only: once a flush of one
// failed in the run (the batch's data or its names), a later flush there
// that passes says nothing of the names found in place, which may have
// been what failed. The copies found there stay unrecorded, said once for
// the file system and counted; those found on another file system, and the
// copies named after the failed data flush, are recorded. On the
// directory's device or on a second one below it.
TEST(BackupEngine, FoundCopiesAreNotRecordedOnAFileSystemWhoseFlushFailed) {
  enum class Failing { Data, Names };
  for (Failing failing : {Failing::Data, Failing::Names})
    for (bool secondDevice : {false, true}) {
      SCOPED_TRACE(std::string(failing == Failing::Data ? "data" : "names") +
                   (secondDevice ? ", second device" : ", one device"));
      EngineFixture t;
      // Four copies to write (one flush of their file system for their
      // data), two found in place there, and one found on the directory's
      // own device when the rest lie on a second one.
      std::vector<FileId> written, found, foundOnRoot;
      auto put = [&](const std::string &rel) {
        return t.putFile("src", t.src, rel, "content of " + rel);
      };
      for (const char *rel : {"w0", "w1", "w2", "w3"})
        written.push_back(put(rel));
      std::set<std::string> second;
      // Copied by an earlier run whose names' flush never came.
      auto inPlace = [&](const std::string &rel, bool onSecond) {
        FileId f = put(rel);
        const std::string place = backupPlace(t.target, f);
        fs::create_directories(fs::path(place).parent_path());
        writeFile(place, "content of " + rel);
        if (onSecond)
          second.insert(place);
        return f;
      };
      for (const char *rel : {"f0", "f1"})
        found.push_back(inPlace(rel, secondDevice));
      if (secondDevice)
        foundOnRoot.push_back(inPlace("r", false));
      for (const FileId &f : written)
        if (secondDevice)
          second.insert(backupPlace(t.target, f));
      auto onSecond = [&](const Text &path) -> std::optional<uint64_t> {
        if (second.contains(path))
          return uint64_t{0xfa4e};
        return std::nullopt;
      };
      t.real.pendingDeviceHook = onSecond;
      t.real.deviceHook = onSecond;
      // The failing file system is flushed at the directory, or at the
      // directory of the first copy written on the second device.
      const std::string flushedAt =
          secondDevice ? parentDirectory(backupPlace(t.target, written[0])) : t.target;
      const std::string why = "syncfs: hardware fault (Input/output error)";
      int flushes = 0;
      std::vector<std::string> flushed;
      t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
        flushed.push_back(path);
        if (path == flushedAt && ++flushes == (failing == Failing::Data ? 1 : 2))
          return fail(path + ": " + why);
        return {};
      };
      std::vector<FileId> list = found;
      list.insert(list.end(), foundOnRoot.begin(), foundOnRoot.end());
      list.insert(list.end(), written.begin(), written.end());
      t.clearRecorded();
      EXPECT_FALSE(backupEngine(t.ctx, list, t.target, kDefaultBackupBudget));
      // The failing one is flushed for the data and for the names only.
      EXPECT_EQ(std::count(flushed.begin(), flushed.end(), flushedAt), 2);
      std::vector<std::string> want;
      if (failing == Failing::Names)
        for (const FileId &f : written)
          want.push_back("Warning: not backed up: " + backupPlace(t.target, f) + ": " + flushedAt +
                         ": " + why);
      want.push_back("Warning: not recorded: " + flushedAt + ": " + why);
      want.push_back(backupFailuresWarning(failing == Failing::Names ? 6 : 2));
      EXPECT_EQ(t.linesWith("Warning: "), want);
      // Every file stays at its place.
      EXPECT_EQ(backupNames(t.target).size(), 6u + foundOnRoot.size());
      auto onBackup = [&](const FileId &f) {
        for (const std::string &p : t.placesOf(f))
          if (p.starts_with(t.backupSid() + ":"))
            return true;
        return false;
      };
      for (const FileId &f : found)
        EXPECT_FALSE(onBackup(f));
      for (const FileId &f : foundOnRoot)
        EXPECT_TRUE(onBackup(f));
      for (const FileId &f : written)
        EXPECT_EQ(onBackup(f), failing == Failing::Data);
    }
}

// A failed flush of the file system leaves each copy's data to its own
// flush: the copy whose own flush fails is neither named nor recorded.
TEST(BackupEngine, FailedDataFlushLeavesEachCopyToItsOwn) {
  EngineFixture t;
  std::vector<FileId> list;
  for (const char *n : {"a", "b", "c", "d", "e"})
    list.push_back(t.putFile("src", t.src, n, std::string("content ") + n));
  const std::string failing = backupPlace(t.target, list[2]);
  std::vector<std::string> order;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    order.push_back("flush");
    return order.size() == 1 ? fail("sync failed") : Result<void>{};
  };
  t.real.pendingSyncHook = [&](const Text &path) -> Result<void> {
    if (path.ends_with("/.gvm-id"))
      return {}; // the set-up of the backup's storage
    order.push_back("own");
    return path == failing ? fail("own flush failed") : Result<void>{};
  };
  t.clearRecorded();
  EXPECT_FALSE(backupEngine(t.ctx, list, t.target, kDefaultBackupBudget));
  EXPECT_EQ(order, (std::vector<std::string>{"flush", "own", "own", "own", "own", "own", "flush"}));
  EXPECT_EQ(t.linesWith("Warning: "),
            (std::vector<std::string>{"Warning: not backed up: " + failing + ": own flush failed",
                                      "Warning: 1 files could not be backed up"}));
  EXPECT_FALSE(fs::exists(failing));
  auto ops = t.recorded();
  std::vector<std::string> want(ops.begin(), ops.begin() + 2);
  for (size_t i : {0, 1, 3, 4})
    for (auto &o : t.backedUpOps(list[i]))
      want.push_back(o);
  EXPECT_EQ(ops, want);
  EXPECT_EQ(backupNames(t.target).size(), 4u);
}

// A file system tells a failed write-back to one flush only: another
// process's, or this run's flush for the batch before (its copy written
// ahead of the next batch). The copy whose own descriptor still reports the
// failure is neither named nor recorded, whatever the flush of its file
// system said; on one device or on a second one below the directory.
TEST(BackupEngine, CopyWhoseOwnWriteBackFailedIsNotRecorded) {
  enum class Failed { InThisBatch, WrittenAhead };
  for (Failed failed : {Failed::InThisBatch, Failed::WrittenAhead})
    for (bool twoDevices : {false, true}) {
      SCOPED_TRACE(std::string(failed == Failed::InThisBatch ? "this batch" : "written ahead") +
                   (twoDevices ? ", two devices" : ", one device"));
      EngineFixture t;
      // Two batches: the first content listed again ends the first.
      std::vector<FileId> list;
      for (int i = 0; i < 16; ++i)
        list.push_back(t.putFile("src", t.src, "f" + std::to_string(i),
                                 "content " + std::to_string(i)));
      list.insert(list.begin() + 8, list[0]);
      // The odd ones lie on the second device.
      std::set<std::string> second;
      for (size_t i = 1; twoDevices && i < list.size(); i += 2)
        second.insert(backupPlace(t.target, list[i]));
      t.real.pendingDeviceHook = [&](const Text &path) -> std::optional<uint64_t> {
        if (second.contains(path))
          return uint64_t{0xfa4e};
        return std::nullopt;
      };
      const FileId &bad = list[failed == Failed::InThisBatch ? 3 : 13];
      const std::string badPlace = backupPlace(t.target, bad);
      const bool badOnSecond = second.contains(badPlace);
      ASSERT_EQ(badOnSecond, twoDevices);
      // Written ahead: the first flush of its device had its failure, and
      // the first batch's own flushes are all clean; the next flush there
      // (a new descriptor) tells nothing. In this batch: another process
      // had it first.
      int badDeviceFlushes = 0;
      t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
        if ((path != t.target) == badOnSecond && ++badDeviceFlushes == 1 &&
            failed == Failed::WrittenAhead)
          return fail(path + ": syncfs: hardware fault (Input/output error)");
        return {};
      };
      // The copy's own descriptor tells it once, to its first own flush or
      // look.
      bool told = false;
      auto own = [&](const Text &path) -> Result<void> {
        if (path != badPlace || std::exchange(told, true))
          return {};
        return fail(path + ": fsync: hardware fault (Input/output error)");
      };
      t.real.pendingSyncHook = own;
      t.real.pendingCheckHook = own;
      t.clearRecorded();
      EXPECT_FALSE(backupEngine(t.ctx, list, t.target, kDefaultBackupBudget));
      EXPECT_TRUE(told);
      EXPECT_FALSE(fs::exists(badPlace));
      auto warnings = t.linesWith("Warning: ");
      warnings.resize(2);
      EXPECT_NE(warnings[0].find(badPlace), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("Input/output error"), std::string::npos) << warnings[0];
      EXPECT_EQ(warnings[1], "Warning: 1 files could not be backed up");
      for (const std::string &p : t.placesOf(bad))
        EXPECT_FALSE(p.starts_with(t.backupSid() + ":")) << p;
      EXPECT_EQ(backupNames(t.target).size(), 15u);
      auto ops = t.recorded();
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "BackupPath"), 15 + 1); // and the one found
    }
}

// A failed flush of the names leaves the copies in the directory: their
// sizes stay taken from the budget, so the copies after them never take the
// directory past it (on the directory's device or on a second one).
TEST(BackupEngine, CopiesLeftByAFailedNamesFlushStayWithinTheBudget) {
  for (bool secondDevice : {false, true}) {
    SCOPED_TRACE(secondDevice ? "second device" : "one device");
    EngineFixture t;
    std::vector<FileId> list;
    for (int i = 0; i < 8; ++i)
      list.push_back(t.putFile("src", t.src, "f" + std::to_string(i),
                               "content " + std::to_string(i)));
    const int64_t rounded = roundedFileSize(list[0]);
    // Listed again, the first content ends the first batch of four.
    list.insert(list.begin() + 4, list[0]);
    std::set<std::string> second;
    for (size_t i = 0; secondDevice && i < list.size(); ++i)
      second.insert(backupPlace(t.target, list[i]));
    t.real.pendingDeviceHook = [&](const Text &path) -> std::optional<uint64_t> {
      if (second.contains(path))
        return uint64_t{0xfa4e};
      return std::nullopt;
    };
    // The first batch: its data flushed, then its names' flush fails.
    int flushes = 0;
    t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
      return ++flushes == 2 ? fail("sync failed") : Result<void>{};
    };
    t.clearRecorded();
    const int64_t budget = 5 * rounded;
    EXPECT_FALSE(backupEngine(t.ctx, list, t.target, budget));
    EXPECT_GE(flushes, 2);
    const auto names = backupNames(t.target);
    EXPECT_LE(static_cast<int64_t>(names.size()) * rounded, budget);
    EXPECT_EQ(names.size(), 5u); // the four left, and one more
    // The first content, listed again, finds its own copy left unrecorded:
    // said and counted once, with the other three.
    auto warnings = t.linesWith("Warning: ");
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const std::string &l) {
                              return l.starts_with("Warning: not backed up: " +
                                                   backupPlace(t.target, list[0]) + ": ");
                            }),
              1);
    EXPECT_TRUE(t.linesWith("Warning: not recorded: ").empty());
    EXPECT_EQ(warnings.back(), backupFailuresWarning(4));
  }
}

// A content whose last place now holds another is recorded nowhere: it has
// nothing to be copied from, and is no failure of the backup.
TEST(BackupFiles, ContentsRecordedNowhereAreNoCandidates) {
  EngineFixture t;
  FileId gone = t.putFile("src", t.src, "x", "first content");
  FileId kept = t.putFile("src", t.src, "y", "kept");
  writeFile(t.src + "/x", "second content");
  recordStorage(t.ctx, "src", t.src);
  recordPath(t.ctx, "x");
  recordOp(t.ctx, op::Missing{});
  FileId now = t.see("src", t.src, "x");
  ASSERT_TRUE(t.placesOf(gone).empty());
  t.clearRecorded();
  EXPECT_TRUE(backupFiles(t.ctx, t.target, kDefaultBackupBudget));
  EXPECT_TRUE(t.linesWith("Warning").empty());
  EXPECT_FALSE(fs::exists(backupPlace(t.target, gone)));
  EXPECT_EQ(readFile(backupPlace(t.target, kept)), "kept");
  EXPECT_EQ(readFile(backupPlace(t.target, now)), "second content");
}

TEST(BackupEngine, OneFailedRenameFailsOnlyItsCopy) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  FileId b = t.putFile("src", t.src, "b", "content B");
  std::string destA = backupPlace(t.target, a);
  t.real.pendingNameHook = [&](const Text &to, bool) -> Result<void> {
    if (to == destA)
      return fail("rename failed");
    return {};
  };
  t.clearRecorded();
  backupEngine(t.ctx, {a, b}, t.target, kDefaultBackupBudget);
  EXPECT_EQ(backupNames(t.target), std::vector<std::string>{fileIdNames(b).second});
  auto ops = t.recorded();
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 2, ops.end()), t.backedUpOps(b));
  EXPECT_EQ(t.lines().back(), "Warning: 1 files could not be backed up");
}

TEST(BackupEngine, CopiesAreRecordedOnlyAfterTheirBatchIsDurable) {
  EngineFixture t;
  std::vector<FileId> list;
  for (int i = 0; i < 4097; ++i)
    list.push_back(
        t.putFile("src", t.src, "f" + std::to_string(i), "content " + std::to_string(i)));
  std::vector<size_t> recordedAtSync;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    recordedAtSync.push_back(t.recorded().size());
    return {};
  };
  fs::create_directories(t.target); // its set-up recorded with the first copy
  t.clearRecorded();
  backupEngine(t.ctx, list, t.target, int64_t{1} << 30);
  // Two flushes per batch (the data, then the renames): 4,096 files, then 1,
  // whose data is flushed with the file's own flush.
  EXPECT_EQ(recordedAtSync, (std::vector<size_t>{0, 0, 2 + 3 * 4096}));
  auto ops = t.recorded();
  std::vector<std::string> want(ops.begin(), ops.begin() + 2);
  for (const FileId &f : list)
    for (auto &o : t.backedUpOps(f))
      want.push_back(o);
  EXPECT_EQ(ops, want);
  EXPECT_EQ(backupNames(t.target).size(), 4097u);
}

TEST(BackupEngine, LinksInTheBackupDirectoryAreNeitherFollowedNorCopies) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  FileId b = t.putFile("src", t.src, "b", "content B");
  FileId c = t.putFile("src", t.src, "c", "content C");
  std::string outside = t.tmp / "outside";
  fs::create_directories(outside + "/" + fileIdNames(a).first.substr(3));
  // A link at a's first directory; a link to the original at b's place.
  std::string placeA = backupPlace(t.target, a), placeB = backupPlace(t.target, b);
  fs::create_directories(fs::path(placeB).parent_path());
  fs::create_symlink(outside, t.target + "/" + fileIdNames(a).first.substr(0, 2));
  fs::create_symlink(t.src + "/b", placeB);
  t.clearRecorded();
  backupEngine(t.ctx, {a, b, c}, t.target, kDefaultBackupBudget);
  std::string firstA = t.target + "/" + fileIdNames(a).first.substr(0, 2);
  // The link on the way named by the failure that met it.
  const std::string metLink = firstA + ": getFileStatus: inappropriate type (is a symbolic link)";
  EXPECT_EQ(t.linesWith("Warning: "),
            (std::vector<std::string>{"Warning: not backed up: " + placeA + ": " + metLink,
                                      "Warning: not backed up: " + placeB + ": a link in the way",
                                      "Warning: 2 files could not be backed up"}));
  EXPECT_TRUE(fs::is_empty(outside + "/" + fileIdNames(a).first.substr(3)));
  EXPECT_TRUE(t.linesWith("Found ").empty());
  // Only c is a copy on the backup storage now.
  auto ops = t.recorded();
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 2, ops.end()), t.backedUpOps(c));
  EXPECT_EQ(t.placesOf(b), std::vector<std::string>{"src:b"});
  EXPECT_TRUE(fs::is_symlink(placeB));
}

TEST(BackupEngine, RunsHoldTheDirectoryLockThroughoutAndLeaveNoLockFile) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  // While the copies are made durable and named, another process cannot
  // take the lock.
  auto lockedElsewhere = [&] {
    int fd = ::open(t.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
      ::close(fd);
    return busy;
  };
  int checks = 0;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    EXPECT_TRUE(lockedElsewhere());
    ++checks;
    return {};
  };
  backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget);
  EXPECT_EQ(checks, 1); // the names' (the data: the file's own flush)
  EXPECT_FALSE(lockedElsewhere());
  EXPECT_EQ(readFile(backupPlace(t.target, a)), "content A");
  // Nothing of ours but the identity file beside the copies.
  std::vector<std::string> top;
  for (const auto &e : fs::directory_iterator(t.target))
    top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{".gvm-id", fileIdNames(a).first.substr(0, 2)}));
  EXPECT_EQ(backupNames(t.target), std::vector<std::string>{fileIdNames(a).second});
}

// Without the lock the run copies nothing: what it would remove first
// could be another run's.
TEST(BackupEngine, DirectoryThatCannotBeLockedEndsTheRun) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  fs::create_directories(t.target);
  writeFile(t.target + "/.gvm-tmp-" + std::string(32, '1'), "someone's");
  t.real.directoryLockHook = [](const Text &dir) -> Result<void> {
    return fail(dir + ": flock: resource exhausted (No locks available)");
  };
  t.setLevel(VerbosityLevel::Quiet);
  t.clearRecorded();
  EXPECT_FALSE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget));
  EXPECT_EQ(t.lines(),
            std::vector<std::string>{"Warning: " + t.target +
                                     ": flock: resource exhausted (No locks available)"});
  EXPECT_TRUE(t.recorded().empty());
  EXPECT_TRUE(fs::exists(t.target + "/.gvm-tmp-" + std::string(32, '1')));
  EXPECT_FALSE(fs::exists(backupPlace(t.target, a)));
}

TEST(BackupEngine, KilledBetweenCopiesAndTheirNamesLeavesNothingForGood) {
  for (bool named : {false, true}) {
    EngineFixture t;
    if (named)
      t.real.useNamedTemporaries();
    std::vector<FileId> list = {t.putFile("src", t.src, "a", "content A"),
                                t.putFile("src", t.src, "b", "content B")};
    // The process dies (SIGKILL) when the batch's copies are all written,
    // before they are named.
    pid_t child = ::fork();
    if (child == 0) {
      // Two files: their data is flushed each on its own.
      t.real.pendingSyncHook = [](const Text &path) -> Result<void> {
        if (!path.ends_with("/.gvm-id"))
          ::raise(SIGKILL);
        return {};
      };
      backupEngine(t.ctx, list, t.target, kDefaultBackupBudget);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(t.target))
      if (e.is_regular_file() && e.path().filename().string().starts_with(".gvm-tmp-"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), named ? 2u : 0u);
    EXPECT_TRUE(backupNames(t.target).size() == left.size()) << "no copy under its name";
    // The next run removes them and makes the copies.
    t.clearRecorded();
    backupEngine(t.ctx, list, t.target, kDefaultBackupBudget);
    std::vector<std::string> names = {fileIdNames(list[0]).second, fileIdNames(list[1]).second};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(backupNames(t.target), names) << named;
  }
}

// Earlier versions kept a lock file at the root, empty until they had
// removed the temporaries they wrote beside the copies. The lock file goes
// (a scan of the backup would take it for a content), once those are gone.
TEST(BackupEngine, LockFileAndTemporariesOfEarlierVersionsAreRemoved) {
  for (bool swept : {false, true}) {
    EngineFixture t;
    FileId a = t.putFile("src", t.src, "a", "content A");
    auto [dir, name] = fileIdNames(a);
    std::string sub = t.target + "/" + dir;
    fs::create_directories(sub);
    const std::string id(32, '7');
    const std::string earlier = "." + name + "." + id + ".tmp";
    for (const std::string &n :
         {earlier, std::string(".notes.") + id + ".tmp", std::string("keep")})
      writeFile(sub + "/" + n, "x");
    const std::string lock = t.target + "/.gvm-lock";
    writeFile(lock, swept ? "Backups into this directory lock this file while they run.\n" : "");
    t.clearRecorded();
    EXPECT_TRUE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(
        t.linesWith("Removing "),
        std::vector<std::string>{"Removing \"" + lock + "\", the lock file of an earlier version"});
    // A lock file with its text says the directory was looked through.
    EXPECT_EQ(fs::exists(sub + "/" + earlier), swept);
    EXPECT_TRUE(fs::exists(sub + "/.notes." + id + ".tmp"));
    EXPECT_TRUE(fs::exists(sub + "/keep"));
    EXPECT_EQ(readFile(sub + "/" + name), "content A");
    // Later runs walk the directories of copies no more.
    writeFile(sub + "/" + earlier, "x");
    t.clearRecorded();
    backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget);
    EXPECT_TRUE(fs::exists(sub + "/" + earlier));
    EXPECT_TRUE(t.linesWith("Removing ").empty());
    EXPECT_FALSE(fs::exists(lock));
  }
}

// A lock file that is a link or a directory is not ours to remove.
TEST(BackupEngine, LockFileNameThatIsNoFileIsLeftAlone) {
  EngineFixture t;
  FileId a = t.putFile("src", t.src, "a", "content A");
  fs::create_directories(t.target + "/.gvm-lock");
  EXPECT_TRUE(backupEngine(t.ctx, {a}, t.target, kDefaultBackupBudget));
  EXPECT_TRUE(fs::is_directory(t.target + "/.gvm-lock"));
  EXPECT_TRUE(t.linesWith("Removing ").empty());
}

TEST(BackupTree, FilesBelowAPathInTreeOrder) {
  struct Case {
    std::string sid, path;
    std::vector<std::string> files;
  } cases[] = {
      {"src", "", {"B", "a/x", "a/y", "a.txt"}},
      {"src", "a", {"a/x", "a/y"}},
      {"src", "a//", {"a/x", "a/y"}},
      {"src", "a.txt", {"a.txt"}},
      {"src", "/a", {}},
      {"src", ".", {}},
      {"src", "a/x/deeper", {}},
      {"other", "", {}},
  };
  for (const auto &c : cases) {
    EngineFixture t;
    std::map<std::string, FileId> ids;
    for (const char *rel : {"a.txt", "a/y", "B", "a/x"})
      ids[rel] = t.putFile("src", t.src, rel, std::string("content of ") + rel);
    t.clearRecorded();
    // Nothing known below the path: nothing to back up, and no storage made.
    EXPECT_EQ(backupTree(t.ctx, c.sid, c.path, t.target), !c.files.empty()) << c.path;
    if (c.files.empty()) {
      EXPECT_TRUE(t.recorded().empty()) << c.path;
      EXPECT_FALSE(fs::exists(t.target)) << c.path;
      continue;
    }
    std::vector<std::string> want = {t.recorded().at(0), t.recorded().at(1)};
    for (const auto &rel : c.files)
      for (auto &o : t.backedUpOps(ids[rel]))
        want.push_back(o);
    EXPECT_EQ(t.recorded(), want) << c.path;
  }
}

} // namespace
} // namespace gvm::backuptest
