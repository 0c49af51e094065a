// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Backup/DurableBatch.hpp"
#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/Commands.hpp"

#include "GVM/Actions/BackupFixture.hpp"
#include "GVM/IOError.hpp"
#include "support/AheadThreads.hpp"
#include "support/QuotedNames.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gvm::backuptest {
namespace {

namespace fs = std::filesystem;

const TimeSpec kLatest = TimeSpec::At(latestStoryTime);

struct RestoreFixture : BackupFixture {
  std::string src = makeStorage("src", "src");
  std::string out = tmp / "out";

  std::vector<std::optional<bool>> outcomes(const Result<std::vector<RestoreResult>> &r) {
    std::vector<std::optional<bool>> o;
    for (const auto &x : *r)
      o.push_back(x.outcome);
    return o;
  }
  std::vector<std::string> linesWith(const std::string &start) {
    std::vector<std::string> o;
    for (const auto &l : lines())
      if (l.rfind(start, 0) == 0)
        o.push_back(l);
    return o;
  }
};

TEST(StorageWalk, LeavesInByteOrderWithFixedViews) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "d/a", "a");
  FileId b = t.putFile("src", t.src, "d/B", "b");
  FileId c = t.putFile("src", t.src, "d/e/c", "c");
  t.putFile("src", t.src, "top", "t");
  t.clearRecorded();
  t.ctx.state()._st_storages["/somewhere"] = std::nullopt;
  // The handler records a sighting of every content it is given; the file
  // data it is handed stays as it was before the first call.
  std::vector<std::string> calls;
  StorageWalkHandler<int> handler = [&](const EnvironmentRoots &roots, const FileDataTable &files,
                                        FidIndex i, const FileId &f, const Text &root,
                                        const Text &rel) {
    calls.push_back(root + "|" + rel + "|" + std::to_string(files.at(i)._fd_seen.size()) + "|" +
                    std::to_string(roots.at("src").size()));
    t.recordAt("src", t.src, "copy/" + rel, a);
    t.recordAt("src", t.src, "again/" + rel, f);
    return static_cast<int>(i);
  };
  t.setLevel(VerbosityLevel::Timid);
  auto r = treeAtStoragePath(t.ctx, handler, kLatest, "src", "d//", "/R", "x");
  EXPECT_EQ(r, (std::vector<int>{static_cast<int>(t.indexOf(b)), static_cast<int>(t.indexOf(a)),
                                 static_cast<int>(t.indexOf(c))}));
  EXPECT_EQ(calls, (std::vector<std::string>{"/R|x/B|1|1", "/R|x/a|1|1", "/R|x/e/c|1|1"}));
  std::string leaves = "[([\"B\"]," + std::to_string(t.indexOf(b)) + "),([\"a\"]," +
                       std::to_string(t.indexOf(a)) + "),([\"e\",\"c\"]," +
                       std::to_string(t.indexOf(c)) + ")]";
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"Env: env0", leaves}));
  EXPECT_TRUE(t.ctx.state()._st_storages.empty());
}

TEST(StorageWalk, NothingFound) {
  for (const char *path : {"nope", "top/below", "/d", "."}) {
    RestoreFixture t;
    t.putFile("src", t.src, "top", "t");
    t.setLevel(VerbosityLevel::Timid);
    t.clearRecorded();
    StorageWalkHandler<int> never = [](auto &&...) -> int {
      ADD_FAILURE();
      return 0;
    };
    EXPECT_TRUE(treeAtStoragePath(t.ctx, never, kLatest, "src", path, "/R", "").empty());
    EXPECT_TRUE(treeAtStoragePath(t.ctx, never, kLatest, "unknown", "", "/R", "").empty());
    EXPECT_TRUE(
        treeAtStoragePath(t.ctx, never, TimeSpec::Merged(), "unknown", "", "/R", "").empty());
    EXPECT_EQ(t.lines(),
              (std::vector<std::string>{"Env: env0", "[]", "Env: env0", "[]", "Env: env0", "[]"}));
  }
}

TEST(RestoreByCopy, FreshThenPartlyFilledDestination) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "a.txt", "alpha");
  FileId b = t.putFile("src", t.src, "sub/b.txt", "beta");
  FileId c = t.putFile("src", t.src, "sub/deep/c.txt", "gamma");
  t.clearRecorded();
  auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
  ASSERT_TRUE(r);
  std::string canon = fs::canonical(t.out).string();
  EXPECT_EQ(*r, (std::vector<RestoreResult>{
                    {a, "a.txt", true}, {b, "sub/b.txt", true}, {c, "sub/deep/c.txt", true}}));
  EXPECT_EQ(readFile(t.out + "/sub/deep/c.txt"), "gamma");
  EXPECT_TRUE(t.recorded().empty()); // untracked
  EXPECT_EQ(
      t.linesWith("Copying FileId"),
      (std::vector<std::string>{"Copying " + showFileId(a) + " to " + canon + "/a.txt",
                                "Copying " + showFileId(b) + " to " + canon + "/sub/b.txt",
                                "Copying " + showFileId(c) + " to " + canon + "/sub/deep/c.txt"}));

  // Again, with one file gone and one replaced by other content.
  fs::remove(t.out + "/a.txt");
  writeFile(t.out + "/sub/b.txt", "mine");
  t.clearRecorded();
  r = restoreByCopy(t.ctx, false, kLatest, "src", "sub", t.out + "/again");
  EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{true, true}));
  r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
  EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(readFile(t.out + "/sub/b.txt"), "mine");
  EXPECT_EQ(readFile(t.out + "/a.txt"), "alpha");
  EXPECT_EQ(readFile(t.out + "/again/deep/c.txt"), "gamma");
}

TEST(RestoreByCopy, TrackedRecordsCopiesBelowTheStorageRoot) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "a.txt", "alpha");
  FileId b = t.putFile("src", t.src, "d/b.txt", "beta");
  std::string dst = t.makeStorage("dst", "dst");
  t.clearRecorded();
  // Into a directory of the storage "dst" below its root, typed with a
  // trailing separator and a detour.
  auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst + "/../dst/in/");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "in/a.txt", true}, {b, "in/d/b.txt", true}}));
  std::string root = fs::canonical(dst).string();
  // The storage at its canonical root, then per copy its identity, its path
  // below that root and Seen.
  auto ops = t.recorded();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), showOp(op::WithStorage{"dst", root}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 2);
  EXPECT_EQ(ops.back(), "Seen");
  EXPECT_EQ(t.placesOf(a), (std::vector<std::string>{"dst:in/a.txt", "src:a.txt"}));
  EXPECT_EQ(t.placesOf(b), (std::vector<std::string>{"dst:in/d/b.txt", "src:d/b.txt"}));
  // The copies are found again as sources: restore from dst alone.
  fs::remove(t.src + "/.gvm-id");
  r = restoreByCopy(t.ctx, false, kLatest, "dst", "in/d", t.tmp / "fromdst");
  EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{true}));
  EXPECT_EQ(readFile(t.tmp / "fromdst/b.txt"), "beta");
}

TEST(RestoreByCopy, EarlierTimeAndMerged) {
  RestoreFixture t;
  std::string old = t.makeStorage("old", "old");
  FileId v1 = t.putFile("src", t.src, "f", "version 1");
  t.putFile("old", old, "f1", "version 1"); // a copy that outlives the change
  t.startSession(200);
  FileId v2 = t.putFile("src", t.src, "f", "version two");
  struct Case {
    TimeSpec when;
    std::vector<RestoreResult> want;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {TimeSpec::At(150), {{v1, "f", true}}, {{"f", "version 1"}}},
      {TimeSpec::At(99), {}, {}},
      {kLatest, {{v2, "f", true}}, {{"f", "version two"}}},
      {TimeSpec::Merged(),
       {{v2, "f", true}, {v1, "f.1970-01-01T00:01:40", true}},
       {{"f", "version two"}, {"f.1970-01-01T00:01:40", "version 1"}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string dest = t.tmp / ("case" + std::to_string(n++));
    auto r = restoreByCopy(t.ctx, false, c.when, "src", "", dest);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want) << dest;
    for (const auto &[name, bytes] : c.files)
      EXPECT_EQ(readFile(dest + "/" + name), bytes) << dest;
  }
}

TEST(RestoreByCopy, SingleFileGoesUnderItsOwnName) {
  RestoreFixture t;
  FileId b = t.putFile("src", t.src, "d/b.txt", "beta");
  auto r = restoreByCopy(t.ctx, false, kLatest, "src", "d/b.txt", t.out);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{b, "b.txt", true}}));
  EXPECT_EQ(readFile(t.out + "/b.txt"), "beta");
  r = restoreBySymlink(t.ctx, kLatest, "src", "d/b.txt", t.tmp / "links");
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{b, "b.txt", true}}));
  EXPECT_EQ(fs::read_symlink(t.tmp / "links/b.txt"), t.src + "/d/b.txt");
}

TEST(RestoreByCopy, NamesThatWouldLeaveTheDestinationAreSkipped) {
  RestoreFixture t;
  FileId ok = t.putFile("src", t.src, "ok.txt", "fine");
  // Stored names a merged database could bring: a parent step, an absolute
  // path, a dot, a NUL.
  FileId evil = t.putFile("src", t.src, "evil.txt", "escape");
  for (const std::string &path :
       std::vector<std::string>{"../up.txt", "/abs.txt", "d/./x", std::string("n\0ul", 4)})
    t.recordAt("src", t.src, path, evil);
  auto r = restoreByCopy(t.ctx, false, TimeSpec::At(latestStoryTime), "src", "", t.out);
  ASSERT_TRUE(r);
  std::vector<FileId> restored;
  for (const auto &x : *r)
    restored.push_back(x.fid);
  EXPECT_EQ(restored, (std::vector<FileId>{evil, ok}));
  EXPECT_FALSE(fs::exists(t.tmp / "up.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  auto warnings = t.linesWith("Warning: ");
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "Warning: Skipping \"../up.txt\": the stored name \"..\" would leave the "
                "destination",
                "Warning: Skipping \"/abs.txt\": the stored name \"/\" would leave the destination",
                "Warning: Skipping \"d/./x\": the stored name \".\" would leave the destination",
                "Warning: Skipping \"n\\NULul\": the stored name \"n\\NULul\" would leave the "
                "destination"}));
  // A source path naming a file: its own name must be safe too.
  std::string odd = t.makeStorage("odd", "odd");
  t.recordAt("odd", odd, "..", evil);
  r = restoreByCopy(t.ctx, false, kLatest, "odd", "..", t.out);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(t.lines().back(),
            "Warning: Skipping \"..\": the stored name \"..\" would leave the destination");
}

// How each restore places a file: by copy (tracked or not), or by link.
enum class Way { Tracked, Untracked, Link };

// A content whose storages are not found here is out of reach only where
// every look at their roots succeeded: a root whose identity file could not
// be read names that failure, for every way of placing a file, and the
// backup alike.
TEST(RestoreByCopy, ALookThatFailedIsNoUnreachableCopy) {
  enum class Root { Missing, OtherId, ReadFails };
  struct Row {
    const char *what;
    Root root;
    int err;
  } rows[] = {
      {"no identity file", Root::Missing, 0},
      {"another storage's", Root::OtherId, 0},
      {"too many open files", Root::ReadFails, EMFILE},
      {"too many in the system", Root::ReadFails, ENFILE},
      {"an input/output error", Root::ReadFails, EIO},
      {"permission denied", Root::ReadFails, EACCES},
  };
  for (const Row &row : rows) {
    RestoreFixture t;
    FileId a = t.putFile("src", t.src, "a", "alpha");
    const std::string idFile = t.src + "/.gvm-id";
    const std::string failure = ioErrorText(idFile, "openBinaryFile", row.err);
    if (row.root == Root::Missing)
      fs::remove(idFile);
    if (row.root == Root::OtherId)
      writeFile(idFile, "other");
    if (row.root == Root::ReadFails)
      t.real.readHook = [&](const Text &path) -> Result<void> {
        if (path == idFile)
          return fail(ioFailure(idFile, "openBinaryFile", row.err));
        return {};
      };
    const std::string why = row.root == Root::ReadFails
                                ? "the look for its copies failed: " + failure
                                : "no reachable copy; copies on src";
    t.setLevel(VerbosityLevel::Quiet);
    for (Way way : {Way::Tracked, Way::Untracked, Way::Link}) {
      t.real.clearEvents();
      const std::string dest = t.tmp / ("out" + std::to_string(static_cast<int>(way)));
      auto r = way == Way::Link
                   ? restoreBySymlink(t.ctx, kLatest, "src", "", dest)
                   : restoreByCopy(t.ctx, way == Way::Tracked, kLatest, "src", "", dest);
      ASSERT_TRUE(r.has_value()) << row.what;
      EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{false})) << row.what;
      const std::string canon = way == Way::Link ? dest : fs::weakly_canonical(dest).string();
      EXPECT_EQ(t.linesWith("Warning: not restored: "),
                (std::vector<std::string>{"Warning: not restored: " + canon + "/a: " + why}))
          << row.what;
    }
    t.real.clearEvents();
    EXPECT_FALSE(backupEngine(t.ctx, {a}, t.tmp / "backup", kDefaultBackupBudget));
    EXPECT_EQ(t.linesWith("Warning: not backed up: "),
              (std::vector<std::string>{
                  "Warning: not backed up: " + showFileId(a) + ": " +
                  (row.root == Root::ReadFails ? why : std::string("not found anywhere"))}))
        << row.what;
  }
}

// The label of a storage out of reach, and the path of nothing known, are
// quoted as names are: escaped once at a terminal, their printed form on a
// pipe.
TEST(RestoreByCopy, ALabelAndAPathAreQuotedAsNamesAre) {
  for (const auto &c : testsupport::quotedNames()) {
    SCOPED_TRACE(c.kind);
    RestoreFixture t;
    FileId a = t.putFile("src", t.src, "a", "alpha");
    std::string usb = t.makeStorage("usb", "5f1c");
    t.recordAt("5f1c", usb, "a-elsewhere", a);
    recordOp(t.ctx, op::AddStorageLabel{"5f1c", c.name});
    fs::remove(t.src + "/.gvm-id");
    fs::remove(usb + "/.gvm-id");
    t.setLevel(VerbosityLevel::Quiet);
    for (bool terminal : {false, true}) {
      t.real.outputTerminal = terminal;
      t.real.clearEvents();
      const Text name = terminal ? c.terminal : c.pipe;
      std::string dest = t.tmp / (terminal ? "at-terminal" : "on-pipe");
      auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", dest);
      EXPECT_EQ(t.lines(), std::vector<std::string>{"Warning: not restored: " + dest +
                                                    "/a: no reachable copy; copies on " + name +
                                                    " (5f1c), src"});
      r = restoreBySymlink(t.ctx, kLatest, "src", c.name, dest);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().line().form(terminal), "Nothing known at " + name + " on storage src");
      EXPECT_EQ(r.error().text(), "Nothing known at " + c.pipe + " on storage src");
    }
  }
}

TEST(RestoreByCopy, FailuresEndAsOutcomes) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "a", "alpha");
  FileId b = t.putFile("src", t.src, "b", "beta");
  FileId c = t.putFile("src", t.src, "c", "gamma");
  writeFile(t.src + "/b", "BETA"); // changed since the scan
  fs::remove(t.src + "/c");
  // Each file not restored is named with its reason at the default level;
  // "Copying" is said only for the copy made.
  t.setLevel(VerbosityLevel::Timid);
  auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "a", true}, {b, "b", false}, {c, "c", false}}));
  EXPECT_FALSE(fs::exists(t.out + "/b"));
  std::string canon = fs::canonical(t.out).string();
  EXPECT_EQ(t.linesWith("Copying "),
            std::vector<std::string>{"Copying " + showFileId(a) + " to " + canon + "/a"});
  auto skipped = t.linesWith("Warning: ");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_TRUE(skipped[0].starts_with("Warning: not restored: " + canon +
                                     "/b: Hash mismatch copying " + t.src + "/b to " + canon +
                                     "/b: should be "))
      << skipped[0];
  EXPECT_EQ(skipped[1], "Warning: not restored: " + canon + "/c: " + t.src +
                            "/c: openBinaryFile: does not exist (No such file or directory)");
  // No storage of the copies found here: they are named, by their latest
  // label where they have one, so the user knows which disk to plug in.
  t.setLevel(VerbosityLevel::Quiet);
  fs::remove(t.src + "/.gvm-id");
  std::string usb = t.makeStorage("usb", "5f1c");
  t.recordAt("5f1c", usb, "b-elsewhere", b);
  t.recordAt("5f1c", usb, "b-again", b);
  recordOp(t.ctx, op::AddStorageLabel{"5f1c", "old label"});
  recordOp(t.ctx, op::AddStorageLabel{"5f1c", "usbB \"big\" disk"});
  fs::remove(usb + "/.gvm-id");
  t.real.clearEvents();
  std::string none = t.tmp / "none";
  r = restoreByCopy(t.ctx, false, kLatest, "src", "", none);
  EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{false, false, false}));
  EXPECT_EQ(t.lines(),
            (std::vector<std::string>{
                "Warning: not restored: " + none + "/a: no reachable copy; copies on src",
                "Warning: not restored: " + none +
                    "/b: no reachable copy; copies on \"usbB \\\"big\\\" disk\" (5f1c), src",
                "Warning: not restored: " + none + "/c: no reachable copy; copies on src"}));
  // By link alike.
  t.real.clearEvents();
  r = restoreBySymlink(t.ctx, kLatest, "src", "b", t.tmp / "links");
  EXPECT_EQ(t.lines(), (std::vector<std::string>{
                           "Warning: not restored: " + std::string(t.tmp / "links") +
                           "/b: no reachable copy; copies on \"usbB \\\"big\\\" disk\" (5f1c), src"}));
  // A directory that cannot be made.
  std::filesystem::create_directories(t.tmp / "blocked");
  writeFile(t.tmp / "blocked/d", "a file where a directory should be");
  std::string nested = t.src + "/d";
  t.putFile("src", t.src, "d/e", "below");
  t.real.clearEvents();
  r = restoreByCopy(t.ctx, false, kLatest, "src", "d", t.tmp / "blocked/d/x");
  EXPECT_FALSE(r);
  r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.tmp / "blocked");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->back(), (RestoreResult{*localFileId(t.ctx, nested + "/e"), "d/e", false}));
  std::string blockedD = fs::canonical(t.tmp / "blocked").string() + "/d";
  EXPECT_EQ(t.linesWith("Warning: not restored: " + blockedD + "/e: "),
            std::vector<std::string>{"Warning: not restored: " + blockedD + "/e: " + blockedD +
                                     ": createDirectory: inappropriate type (not a directory)"});
  // A destination that cannot be made.
  writeFile(t.tmp / "plain", "x");
  r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.tmp / "plain/below");
  EXPECT_FALSE(r);
}

// A path that names nothing on the storage at the time restored (a typo)
// fails before anything is made or recorded; one that names no file to
// place makes nothing either.
TEST(Restore, NothingKnownAtThePathMakesAndRecordsNothing) {
  for (Way way : {Way::Tracked, Way::Untracked, Way::Link}) {
    RestoreFixture t;
    t.putFile("src", t.src, "2017/a", "alpha");
    t.putFile("src", t.src, "top", "t");
    t.see("src", t.src, ".gvm-id");
    struct Case {
      TimeSpec when;
      std::string sid, path;
    } cases[] = {
        {kLatest, "src", "2071"},  {kLatest, "src", "2017/b"},        {kLatest, "src", "top/below"},
        {kLatest, "src", "/2017"}, {TimeSpec::At(99), "src", "2017"}, {kLatest, "other", ""},
    };
    for (const auto &c : cases) {
      t.clearRecorded();
      auto r = way == Way::Link
                   ? restoreBySymlink(t.ctx, c.when, c.sid, c.path, t.out)
                   : restoreByCopy(t.ctx, way == Way::Tracked, c.when, c.sid, c.path, t.out);
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().text(), "Nothing known at " + showText(c.path) + " on storage " + c.sid);
      EXPECT_FALSE(fs::exists(t.out)) << c.path;
      EXPECT_TRUE(t.lines().empty()) << c.path;
      EXPECT_TRUE(t.recorded().empty()) << c.path;
    }
    // Known, but nothing to place: an identity file alone, or the whole
    // storage before its first file.
    for (const auto &[when, path] :
         {std::pair{kLatest, std::string(".gvm-id")}, std::pair{TimeSpec::At(99), std::string()}}) {
      t.clearRecorded();
      auto r = way == Way::Link
                   ? restoreBySymlink(t.ctx, when, "src", path, t.out)
                   : restoreByCopy(t.ctx, way == Way::Tracked, when, "src", path, t.out);
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_TRUE(r->empty());
      EXPECT_FALSE(fs::exists(t.out)) << path;
      EXPECT_TRUE(t.recorded().empty()) << path;
    }
  }
}

// Where the destination cannot be locked the restore goes on, says so once
// and leaves the temporaries there alone (they may be a running one's).
TEST(RestoreByCopy, DestinationThatCannotBeLockedIsSaid) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "a", "alpha");
  fs::create_directories(t.out);
  const std::string tmp = t.out + "/.gvm-tmp-" + std::string(32, '2');
  writeFile(tmp, "someone's");
  t.real.directoryLockHook = [](const Text &dir) -> Result<void> {
    return fail(dir + ": flock: resource exhausted (No locks available)");
  };
  t.setLevel(VerbosityLevel::Quiet);
  auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "a", true}}));
  EXPECT_EQ(t.lines(), std::vector<std::string>{"Warning: " + t.out +
                                                ": flock: resource exhausted (No locks "
                                                "available); restoring without the lock"});
  EXPECT_TRUE(fs::exists(tmp));
  EXPECT_EQ(readFile(t.out + "/a"), "alpha");
}

// The named temporaries stopped runs left in a destination or backup
// directory (each kind of run may have put them there, for any path) are
// removed by the next run that holds its lock: in the root, and at the top
// of each mount point the mount table (faked) names below it, one mounted
// inside another too. Never through a link, not deeper on a mount nor on
// the root's own tree below it (no run puts one there), not on the
// kernel's file systems, and never without the lock (they may be a running
// one's); a mount table that cannot be read leaves the root alone done,
// and says so.
TEST(StoppedRunsTemporaries, RemovedWhereverARunCanHavePutThem) {
  enum class Run { Backup, RestoreSamePath, RestoreOtherPath };
  enum class Table { Read, Unreadable, NoLock };
  for (Run run : {Run::Backup, Run::RestoreSamePath, Run::RestoreOtherPath})
    for (Table table : {Table::Read, Table::Unreadable, Table::NoLock}) {
      RestoreFixture t;
      std::vector<FileId> list;
      for (const Text rel : {"a", "m/x/y/b", "m/n/z/c", "o/d"})
        list.push_back(t.putFile("src", t.src, rel, "content of " + rel));
      const std::string root = run == Run::Backup ? std::string(t.tmp / "backup") : t.out;
      const std::string elsewhere = t.tmp / "elsewhere", hidden = t.tmp / "hidden";
      for (const std::string &d : {root + "/m/x/y", root + "/m/n/z", root + "/own/deep",
                                   root + "/proc/1", elsewhere, hidden + "/q"})
        fs::create_directories(d);
      fs::create_directory_symlink(elsewhere, root + "/lnk");
      fs::create_directory_symlink(hidden, root + "/gone");
      const std::string canon = fs::canonical(root).string();
      t.real.mountsHook = [&]() -> Result<std::vector<MountedFileSystem>> {
        if (table == Table::Unreadable)
          return fail("/proc/self/mountinfo: openFile: does not exist");
        return std::vector<MountedFileSystem>{{"/", true},
                                              {canon + "/m", true},
                                              {canon + "/m/n", true},
                                              {canon + "/proc", false},
                                              {fs::canonical(elsewhere).string(), true},
                                              {canon + "/gone/q", true}};
      };
      if (table == Table::NoLock)
        t.real.directoryLockHook = [](const Text &dir) -> Result<void> {
          return fail(dir + ": flock: no locks");
        };
      char id = '0';
      auto left = [&](const std::string &dir) {
        std::string p = dir + "/.gvm-tmp-" + std::string(32, ++id);
        writeFile(p, "stopped");
        return p;
      };
      struct Row {
        const char *where;
        std::string path;
        bool goes; // with the lock and the table
        bool goesWithoutTable;
      } rows[] = {
          {"at the root", left(root), true, true},
          {"at a mount's top", left(root + "/m"), true, false},
          {"deeper on a mount", left(root + "/m/x/y"), false, false},
          {"at the top of a mount inside a mount", left(root + "/m/n"), true, false},
          {"deeper on a mount inside a mount", left(root + "/m/n/z"), false, false},
          {"below a link to a mount", left(elsewhere), false, false},
          {"below a mount point a link hides", left(hidden + "/q"), false, false},
          {"on the root's own tree", left(root + "/own/deep"), false, false},
          {"on the kernel's file system", left(root + "/proc/1"), false, false},
      };
      t.clearRecorded();
      switch (run) {
      case Run::Backup:
        (void)backupEngine(t.ctx, list, root, kDefaultBackupBudget);
        break;
      case Run::RestoreSamePath:
        ASSERT_TRUE(restoreByCopy(t.ctx, false, kLatest, "src", "", root));
        EXPECT_EQ(readFile(root + "/m/n/z/c"), "content of m/n/z/c");
        break;
      case Run::RestoreOtherPath:
        ASSERT_TRUE(restoreByCopy(t.ctx, false, kLatest, "src", "o", root));
        EXPECT_EQ(readFile(root + "/d"), "content of o/d");
        break;
      }
      const std::string shown = std::to_string(static_cast<int>(run)) + "/" +
                                std::to_string(static_cast<int>(table)) + ": ";
      for (const Row &r : rows) {
        const bool goes = table == Table::Read     ? r.goes
                          : table == Table::NoLock ? false
                                                   : r.goesWithoutTable;
        EXPECT_EQ(fs::exists(r.path), !goes) << shown << r.where;
      }
      EXPECT_EQ(t.linesWith("Warning: /proc/self/mountinfo"),
                table == Table::Unreadable
                    ? std::vector<std::string>{"Warning: /proc/self/mountinfo: openFile: does not "
                                               "exist; temporaries below file systems mounted in " +
                                               (run == Run::Backup ? root : canon) +
                                               " are not looked for"}
                    : std::vector<std::string>{})
          << shown;
      EXPECT_TRUE(fs::exists(elsewhere) && fs::exists(root + "/own/deep")) << shown;
    }
}

// A directory's exclusive flock, held as a running run holds its root.
class RunningRun {
public:
  explicit RunningRun(const std::string &root)
      : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << root;
  }
  RunningRun(const RunningRun &) = delete;
  RunningRun &operator=(const RunningRun &) = delete;
  ~RunningRun() { ::close(fd_); }

private:
  int fd_;
};

// Where a run puts a named temporary and where the next run looks for what
// a killed one left are one rule: the top of the mount that holds the
// place, the root where none is. So a run of any kind (a backup, a restore
// of the same path or of another) lists the root and the top of each mount
// point below it (the listings are counted), and no other directory: not a
// tree below a top, however large, nor the root's own tree, a top reached
// through a link, or a kernel's file system. A top where another running
// run may be writing its temporaries (that run's root, or a directory on
// the way to the top, or one above the root when the root is itself a
// mount point) is passed over: its live temporaries stay, while at every
// other spot the rule names the leftovers of a killed run go. The other
// run's own root is no spot of this run's.
TEST(StoppedRunsTemporaries, LookedForAtTheRootAndTheMountTopsAlonePassingOverRunningRuns) {
  enum class Run { Backup, RestoreSamePath, RestoreOtherPath };
  struct Layout {
    const char *what;
    std::vector<std::string> mounts; // below the root; "" the root itself
    std::string other;               // another run's root, below the root; "..": its parent
    std::vector<std::string> theirs; // where that run puts its temporaries, below the root
  } layouts[] = {
      {"no mount", {}, "", {}},
      {"a file system mounted below the root", {"m"}, "", {}},
      {"nested, the inner one named twice", {"m", "m/n", "m/n"}, "", {}},
      {"deeper than the places, a tree below it", {"x/y/z/deep"}, "", {}},
      {"a mount that is another run's root", {"m"}, "m", {"m"}},
      {"a mount that holds another run's root", {"m"}, "m/o", {"m/o"}},
      {"another run's root on the way to a mount", {"q/m"}, "q", {"q", "q/m"}},
      {"the root a mount, another run's root above it", {"", "m"}, "..", {"", "m"}},
  };
  for (Run run : {Run::Backup, Run::RestoreSamePath, Run::RestoreOtherPath})
    for (const Layout &layout : layouts)
      for (bool running : {false, true}) {
        if (running && layout.other.empty())
          continue;
        RestoreFixture t;
        std::vector<FileId> list;
        for (const Text rel : {"a", "o/d"})
          list.push_back(t.putFile("src", t.src, rel, "content of " + rel));
        const std::string root = run == Run::Backup ? std::string(t.tmp / "backup") : t.out;
        const std::string elsewhere = t.tmp / "elsewhere", hidden = t.tmp / "hidden";
        for (const std::string &d : {root + "/own/deep", root + "/proc/1", elsewhere, hidden + "/q"})
          fs::create_directories(d);
        for (const std::string &m : layout.mounts)
          fs::create_directories(root + "/" + m);
        if (!layout.other.empty() && layout.other != "..")
          fs::create_directories(root + "/" + layout.other);
        // The tree below the deep mount: never listed.
        for (int i = 0; i < 30; ++i)
          fs::create_directories(root + "/x/y/z/deep/t" + std::to_string(i) + "/u");
        fs::create_directory_symlink(elsewhere, root + "/lnk");
        fs::create_directory_symlink(hidden, root + "/gone");
        const std::string canon = fs::canonical(root).string();
        std::vector<MountedFileSystem> table{{"/", true},
                                             {canon + "/proc", false},
                                             {fs::canonical(elsewhere).string(), true},
                                             {canon + "/gone/q", true}};
        for (const std::string &m : layout.mounts)
          table.push_back({m.empty() ? canon : canon + "/" + m, true});
        t.real.mountsHook = [&]() -> Result<std::vector<MountedFileSystem>> { return table; };

        int count = 0;
        auto left = [&](const std::string &dir) {
          char hex[33];
          std::snprintf(hex, sizeof hex, "%032x", ++count);
          std::string p = dir + "/.gvm-tmp-" + hex;
          writeFile(p, "stopped");
          return p;
        };
        auto below = [&](const std::string &rel) { return rel.empty() ? root : root + "/" + rel; };
        // The spots the rule names for this root: each holds a killed run's
        // leftover, and where another run puts its own, one of that run's.
        std::vector<std::string> spots{""};
        for (const std::string &m : layout.mounts)
          if (!m.empty() && std::find(spots.begin(), spots.end(), m) == spots.end())
            spots.push_back(m);
        std::vector<std::string> gone, kept;
        for (const std::string &s : spots) {
          const bool theirs =
              std::find(layout.theirs.begin(), layout.theirs.end(), s) != layout.theirs.end();
          (running && theirs ? kept : gone).push_back(left(below(s)));
        }
        // The other run's own root, where it is none of this run's spots.
        for (const std::string &s : layout.theirs)
          if (std::find(spots.begin(), spots.end(), s) == spots.end())
            kept.push_back(left(below(s)));
        // No run puts one in any of these.
        for (const std::string &d : {root + "/own/deep", root + "/proc/1", elsewhere, hidden + "/q",
                                     root + "/x/y/z/deep/t7/u"})
          kept.push_back(left(d));
        if (std::find(spots.begin(), spots.end(), "m") != spots.end()) {
          fs::create_directories(root + "/m/o/p");
          kept.push_back(left(root + "/m/o/p"));
        }
        std::unique_ptr<RunningRun> other;
        if (running)
          other = std::make_unique<RunningRun>(layout.other == ".." ? fs::path(root).parent_path().string()
                                                                    : below(layout.other));

        t.clearRecorded();
        t.real.clearTemporaryLooks();
        switch (run) {
        case Run::Backup:
          EXPECT_TRUE(backupEngine(t.ctx, list, root, kDefaultBackupBudget));
          break;
        case Run::RestoreSamePath:
          ASSERT_TRUE(restoreByCopy(t.ctx, false, kLatest, "src", "", root));
          EXPECT_EQ(readFile(root + "/o/d"), "content of o/d");
          break;
        case Run::RestoreOtherPath:
          ASSERT_TRUE(restoreByCopy(t.ctx, false, kLatest, "src", "o", root));
          EXPECT_EQ(readFile(root + "/d"), "content of o/d");
          break;
        }
        const std::string shown = std::to_string(static_cast<int>(run)) + " " + layout.what +
                                  (running ? ", running: " : ", killed: ");
        for (const std::string &p : gone)
          EXPECT_FALSE(fs::exists(p)) << shown << p;
        for (const std::string &p : kept)
          EXPECT_TRUE(fs::exists(p)) << shown << p;
        std::vector<std::string> looks;
        for (const std::string &s : spots) {
          const bool theirs =
              std::find(layout.theirs.begin(), layout.theirs.end(), s) != layout.theirs.end();
          looks.push_back((running && theirs ? "passed over " : "listed ") + below(s));
        }
        EXPECT_EQ(t.real.temporaryLooks(), looks) << shown;
        EXPECT_EQ(t.linesWith("Warning"), std::vector<std::string>{}) << shown;
      }
}

// The files not restored are counted in one line; those already present
// are no failure. Only a storage's whole id names it.
TEST(RestoreByCopy, FilesNotRestoredAreCountedInOneWarning) {
  RestoreFixture t;
  t.putFile("src", t.src, "a", "alpha");
  t.putFile("src", t.src, "b", "beta");
  t.putFile("src", t.src, "c", "gamma");
  fs::remove(t.src + "/b");
  fs::remove(t.src + "/c");
  fs::create_directories(t.out);
  writeFile(t.out + "/a", "mine");
  t.setLevel(VerbosityLevel::Quiet);
  auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
  ASSERT_TRUE(r);
  t.real.clearEvents();
  EXPECT_EQ(warnOfRestoreFailures(t.ctx, *r), 2);
  EXPECT_EQ(t.lines(), std::vector<std::string>{"Warning: 2 files could not be restored"});

  t.real.clearEvents();
  r = restoreByCopy(t.ctx, false, kLatest, "src", "a", t.out);
  ASSERT_TRUE(r);
  EXPECT_EQ(warnOfRestoreFailures(t.ctx, *r), 0);
  EXPECT_TRUE(t.lines().empty());

  const Knowledge &k = t.ctx.state()._st_knowledge.get();
  EXPECT_TRUE(isKnownStorage(k, "src"));
  for (const char *other : {"sr", "", "srcs", "other"})
    EXPECT_FALSE(isKnownStorage(k, other)) << other;
}

Result<std::vector<RestoreResult>> restore(RestoreFixture &t, Way way, const Text &sourcePath,
                                           const Text &dest) {
  if (way == Way::Link)
    return restoreBySymlink(t.ctx, kLatest, "src", sourcePath, dest);
  return restoreByCopy(t.ctx, way == Way::Tracked, kLatest, "src", sourcePath, dest);
}

// A run into a destination it makes, or finds empty, takes away what it made
// for places it did not fill; where it placed nothing at all, for whatever
// reason, it takes away the storage it set up (its identity file; nothing
// recorded), into a directory that was there too, and the destination's
// levels; what a run placed stays, with its storage, and so does whatever
// was in a destination before. Every way of placing x (one of two placed |
// no copy within reach | the file-size limit at the first copy | a full disk
// at the batch's flush; the last two for copies) x (a new directory | three
// new levels | an empty directory that was there | one that held a file).
TEST(Restore, ARunThatPlacesNothingLeavesNothingItMade) {
  enum class Reason { OnePlaced, Unreachable, SizeLimit, DiskFull };
  const std::pair<Reason, const char *> reasons[] = {{Reason::OnePlaced, "one placed"},
                                                     {Reason::Unreachable, "unreachable"},
                                                     {Reason::SizeLimit, "file-size limit"},
                                                     {Reason::DiskFull, "disk full"}};
  for (Way way : {Way::Tracked, Way::Untracked, Way::Link})
    for (const auto &[reason, what] : reasons)
      for (const char *dest : {"new", "have/n1/n2/n3", "have", "used"}) {
        if (way == Way::Link && (reason == Reason::SizeLimit || reason == Reason::DiskFull))
          continue; // a link holds no data
        const std::string row =
            std::to_string(static_cast<int>(way)) + " " + what + " " + dest;
        RestoreFixture t;
        FileId a = t.putFile("src", t.src, "a", "alpha " + std::string(200, 'a'));
        t.putFile("src", t.src, "sub/deep/b", "beta " + std::string(200, 'b'));
        fs::create_directories(t.tmp / "have");
        fs::create_directories(t.tmp / "used");
        writeFile(t.tmp / "used/mine", "mine");
        std::optional<FileSizeLimit> limit;
        switch (reason) {
        case Reason::OnePlaced:
          fs::remove(t.src + "/sub/deep/b"); // its place's directories are made, then left
          break;
        case Reason::Unreachable:
          fs::remove(t.src + "/.gvm-id");
          break;
        case Reason::SizeLimit:
          break;
        case Reason::DiskFull:
          t.real.pendingSyncHook = diskFullButTheSetUp;
          break;
        }
        t.clearRecorded();
        const std::string to = t.tmp / dest;
        if (reason == Reason::SizeLimit)
          limit.emplace(64); // room for an identity file, not for a copy
        auto r = restore(t, way, "", to);
        limit.reset();
        ASSERT_TRUE(r) << row << ": " << r.error().text();
        EXPECT_EQ(r->size(), 2u) << row;
        const bool used = std::string(dest) == "used";
        std::vector<std::string> ops = t.recorded();
        const bool storageRecorded =
            std::ranges::any_of(ops, [](const std::string &o) {
              return o.starts_with("AddStorageLabel") || o.starts_with("WithStorage");
            });
        if (reason == Reason::OnePlaced) {
          EXPECT_EQ(readFile(to + "/a"), "alpha " + std::string(200, 'a')) << row;
          // The directories made for the file not placed go, where all
          // below the destination is the run's (else they may be the user's).
          EXPECT_EQ(fs::exists(to + "/sub"), used) << row;
          EXPECT_EQ(storageRecorded, way == Way::Tracked) << row;
          EXPECT_EQ(fs::exists(to + "/.gvm-id"), way == Way::Tracked) << row;
          if (way == Way::Tracked) {
            EXPECT_EQ(t.placesOf(a).size(), 2u) << row;
          }
          continue;
        }
        EXPECT_EQ(std::ranges::count(t.outcomes(r), std::optional<bool>(false)), 2) << row;
        // The user's directories stay as they were.
        EXPECT_EQ(fstest::namesIn(t.tmp / "have"), std::vector<std::string>{}) << row;
        EXPECT_FALSE(fs::exists(t.tmp / "used/.gvm-id")) << row;
        EXPECT_EQ(readFile(t.tmp / "used/mine"), "mine") << row;
        EXPECT_FALSE(fs::exists(t.tmp / "new")) << row;
        EXPECT_FALSE(storageRecorded) << row;
        EXPECT_TRUE(t.ctx.state()._st_madeIdentities.empty()) << row;
        EXPECT_FALSE(t.ctx.state()._st_heldSetUps) << row;
        // Nothing of the storage is known either, so it lists nowhere.
        for (const auto &entry : kd_storages(t.ctx.state()._st_knowledge.get()))
          EXPECT_EQ(entry.first, "src") << row;
        for (const auto &entry : seenStorages(t.ctx.state()._st_knowledge.get()))
          EXPECT_EQ(entry.first, "src") << row;
      }
}

TEST(Restore, NoStorageIdentityFileIsPlaced) {
  for (Way way : {Way::Tracked, Way::Untracked, Way::Link}) {
    RestoreFixture t;
    FileId id = t.see("src", t.src, ".gvm-id");
    FileId a = t.putFile("src", t.src, "a", "alpha");
    // A storage that once lay below the source has its identity file too.
    t.putFile("src", t.src, "inner/.gvm-id", "inner");
    FileId b = t.putFile("src", t.src, "inner/b", "beta");
    // Into a directory of another storage: a copy of the source's identity
    // file would make it claim the source storage.
    std::string x = t.makeStorage("x", "x");
    std::string dest = x + "/dest3";
    auto r = restore(t, way, "", dest);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<RestoreResult>{
                      {a, (way == Way::Tracked ? "dest3/a" : "a"), true},
                      {b, (way == Way::Tracked ? "dest3/inner/b" : "inner/b"), true}}))
        << static_cast<int>(way);
    EXPECT_FALSE(fs::exists(dest + "/.gvm-id"));
    EXPECT_FALSE(fs::exists(dest + "/inner/.gvm-id"));
    EXPECT_EQ(readFile(x + "/.gvm-id"), "x");
    EXPECT_EQ(t.linesWith("Skipping \""),
              (std::vector<std::string>{
                  "Skipping \".gvm-id\": a storage identity file is not restored",
                  "Skipping \"inner/.gvm-id\": a storage identity file is not restored"}));
    // Asked for by name, it is left out too.
    r = restore(t, way, ".gvm-id", dest + "/alone");
    EXPECT_TRUE(r->empty());
    EXPECT_FALSE(fs::exists(dest + "/alone/.gvm-id"));
    (void)id;
  }
}

TEST(Restore, LinksAlreadyInTheDestinationAreNotFollowed) {
  for (Way way : {Way::Tracked, Way::Untracked, Way::Link}) {
    RestoreFixture t;
    FileId g = t.putFile("src", t.src, "n/g", "gee");
    FileId h = t.putFile("src", t.src, "n/m/h", "aitch");
    FileId k = t.putFile("src", t.src, "k", "kay");
    std::string elsewhere = t.tmp / "elsewhere";
    fs::create_directories(elsewhere + "/m");
    fs::create_directories(t.out);
    fs::create_symlink(elsewhere, t.out + "/n");
    auto r = restore(t, way, "", t.out);
    ASSERT_TRUE(r);
    EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{true, false, false}))
        << static_cast<int>(way);
    EXPECT_EQ((*r)[0].fid, k);
    EXPECT_EQ((*r)[1].fid, g);
    EXPECT_EQ((*r)[2].fid, h);
    EXPECT_TRUE(fs::is_empty(elsewhere + "/m")) << "nothing written through the link";
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    std::string canon = fs::canonical(t.out).string();
    std::string why = ": " + canon + "/n: getFileStatus: inappropriate type (is a symbolic link)";
    EXPECT_EQ(t.linesWith("Warning: "),
              (std::vector<std::string>{"Warning: Skipping \"" + canon + "/n/g\"" + why,
                                        "Warning: Skipping \"" + canon + "/n/m/h\"" + why}));
    // The destination the user names may itself be a link: only what lies
    // below it is confined.
    std::string chosen = t.tmp / "chosen";
    fs::create_symlink(elsewhere, chosen);
    r = restore(t, way, "n", chosen);
    EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{true, true}));
    EXPECT_TRUE(fs::exists(elsewhere + "/g"));
    EXPECT_TRUE(fs::exists(elsewhere + "/m/h"));
  }
}

// The names in a directory tree, hidden ones too.
std::vector<std::string> treeNames(const std::string &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    out.push_back(e.path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RestoreByCopy, KilledBeforeACopyIsNamedLeavesNothingForGood) {
  for (bool named : {false, true}) {
    RestoreFixture t;
    if (named)
      t.real.useNamedTemporaries();
    FileId a = t.putFile("src", t.src, "a", "alpha");
    FileId b = t.putFile("src", t.src, "d/b", "beta");
    fs::create_directories(t.out);
    // The process dies (SIGKILL) once its second copy is written in full,
    // before that copy is flushed and named.
    pid_t child = ::fork();
    if (child == 0) {
      int copies = 0;
      t.real.pendingSyncHook = [&](const Text &) -> Result<void> {
        if (++copies == 2)
          ::raise(SIGKILL);
        return {};
      };
      (void)restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto left = treeNames(t.out);
    ASSERT_EQ(left.size(), named ? 3u : 2u) << named; // a, d and a named temporary
    EXPECT_EQ(left[named ? 1 : 0], "a");
    // The next restore into the destination removes what the killed one left.
    auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
    EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "a", std::nullopt}, {b, "d/b", true}}));
    EXPECT_EQ(treeNames(t.out), (std::vector<std::string>{"a", "d", "d/b"})) << named;
  }
}

// Six files: more than the fewest a batch flushes with one flush of the
// file system.
struct SixFiles : RestoreFixture {
  std::vector<FileId> ids;
  std::vector<Text> rels = {"a", "d/b", "d/c", "d/e/f", "g", "h"};
  SixFiles() {
    for (const Text &r : rels)
      ids.push_back(putFile("src", src, r, "content of " + r));
  }
  std::vector<RestoreResult> results(std::optional<bool> outcome) const {
    std::vector<RestoreResult> out;
    for (size_t i = 0; i < ids.size(); ++i)
      out.push_back({ids[i], rels[i], outcome});
    return out;
  }
};

// One flush of the data, the names, one flush of the names, then the
// records; a copy whose naming fails is not restored and records nothing,
// the others are.
TEST(RestoreByCopy, CopiesAreNamedAndRecordedABatchAtATime) {
  SixFiles t;
  std::string dst = t.makeStorage("dst", "dst");
  t.clearRecorded();
  std::vector<std::string> order;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    order.push_back("flush");
    return {};
  };
  t.real.pendingSyncHook = [&](const Text &path) -> Result<void> {
    // A new destination's storage set-up flushes its identity file alone.
    if (!path.ends_with("/.gvm-id"))
      ADD_FAILURE() << "a file's own flush after the batch's";
    return {};
  };
  t.real.pendingNameHook = [&](const Text &path, bool durable) -> Result<void> {
    EXPECT_FALSE(durable);
    order.push_back("name");
    if (path.ends_with("/d/c"))
      return fail("no name");
    return {};
  };
  auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
  ASSERT_TRUE(r);
  auto expected = t.results(true);
  expected[2].outcome = false;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(order, (std::vector<std::string>{"flush", "name", "name", "name", "name", "name",
                                             "name", "flush"}));
  EXPECT_FALSE(fs::exists(dst + "/d/c"));
  EXPECT_EQ(readFile(dst + "/d/e/f"), "content of d/e/f");
  EXPECT_EQ(t.linesWith("Warning: not restored: "),
            (std::vector<std::string>{"Warning: not restored: " + fs::canonical(dst).string() +
                                      "/d/c: no name"}));
  // The records of the five, in the walk's order, after the last flush.
  auto ops = t.recorded();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 5);
  EXPECT_EQ(t.placesOf(t.ids[2]), (std::vector<std::string>{"src:d/c"}));
  EXPECT_EQ(t.placesOf(t.ids[3]), (std::vector<std::string>{"dst:d/e/f", "src:d/e/f"}));
  // A failed flush of the names: every copy stays under its name, none is
  // taken for restored.
  t.real.pendingNameHook = nullptr;
  int flushes = 0;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    return ++flushes == 2 ? fail("no flush") : Result<void>{};
  };
  std::string again = t.tmp / "again";
  t.clearRecorded();
  r = restoreByCopy(t.ctx, true, kLatest, "src", "", again);
  EXPECT_EQ(*r, t.results(false));
  EXPECT_EQ(readFile(again + "/d/c"), "content of d/c");
  ops = t.recorded();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 0);
  // Said once, of the destination, and as what it is: the files are there.
  EXPECT_EQ(t.linesWith("Warning: not re"),
            (std::vector<std::string>{"Warning: not recorded: " + again + ": no flush"}));
  // A failed flush of the data: each file's own flush stands in, and a file
  // whose own flush fails is neither named nor recorded.
  flushes = 0;
  t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
    return ++flushes == 1 ? fail("no flush") : Result<void>{};
  };
  std::vector<std::string> own;
  t.real.pendingSyncHook = [&](const Text &path) -> Result<void> {
    if (path.ends_with("/.gvm-id"))
      return {}; // the set-up of the destination's storage
    own.push_back(path);
    return path.ends_with("/d/b") ? fail("no own flush") : Result<void>{};
  };
  std::string third = t.tmp / "third";
  t.clearRecorded();
  r = restoreByCopy(t.ctx, true, kLatest, "src", "", third);
  expected = t.results(true);
  expected[1].outcome = false;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(own.size(), 6u);
  EXPECT_EQ(flushes, 2);
  EXPECT_FALSE(fs::exists(third + "/d/b"));
  EXPECT_EQ(readFile(third + "/d/c"), "content of d/c");
  EXPECT_EQ(t.linesWith("Warning: not re"),
            (std::vector<std::string>{"Warning: not restored: " + fs::canonical(third).string() +
                                      "/d/b: no own flush"}));
  ops = t.recorded();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 5);
}

// A destination with another file system below it (its device faked): the
// data and the names of each are flushed, each by a flush of its own, and
// a failure on one leaves the other's copies recorded.
TEST(RestoreByCopy, EveryFileSystemTheCopiesLieOnIsFlushed) {
  struct Case {
    int below;        // files on the second file system
    bool namesFailed; // its flush of the names fails
  } cases[] = {{4, false}, {1, false}, {4, true}};
  for (const Case &c : cases) {
    RestoreFixture t;
    std::vector<Text> rels = {"a", "b", "c", "d"};
    for (int i = 0; i < c.below; ++i)
      rels.push_back("mnt/" + std::string(1, static_cast<char>('e' + i)));
    for (const Text &r : rels)
      t.putFile("src", t.src, r, "content of " + r);
    std::string dst = t.makeStorage("dst", "dst");
    const std::string canon = fs::canonical(dst).string(), mnt = canon + "/mnt";
    t.clearRecorded();
    std::vector<std::string> order;
    t.real.pendingDeviceHook = [&](const Text &path) -> std::optional<uint64_t> {
      if (path.starts_with(mnt + "/"))
        return uint64_t{0xfa4e};
      return std::nullopt;
    };
    int mntFlushes = 0;
    t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
      order.push_back("flush " + path);
      if (path == mnt && ++mntFlushes == 2 && c.namesFailed)
        return fail(mnt + ": syncfs: failed");
      return {};
    };
    t.real.pendingSyncHook = [&](const Text &path) -> Result<void> {
      order.push_back("sync " + path.substr(canon.size() + 1));
      return {};
    };
    t.real.pendingNameHook = [&](const Text &path, bool) -> Result<void> {
      order.push_back("name " + path.substr(canon.size() + 1));
      return {};
    };
    auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    ASSERT_TRUE(r);
    std::vector<std::string> want = {"flush " + dst};
    if (c.below >= 4)
      want.push_back("flush " + mnt);
    for (const Text &rel : rels) {
      if (c.below < 4 && rel.starts_with("mnt/"))
        want.push_back("sync " + rel);
      want.push_back("name " + rel);
    }
    want.push_back("flush " + dst);
    want.push_back("flush " + mnt);
    EXPECT_EQ(order, want) << c.below;
    for (size_t i = 0; i < rels.size(); ++i) {
      EXPECT_EQ((*r)[i].outcome, !(c.namesFailed && i >= 4)) << rels[i];
      EXPECT_EQ(readFile(dst + "/" + rels[i]), "content of " + rels[i]);
    }
    auto ops = t.recorded();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), c.namesFailed ? 4 : 4 + c.below);
    EXPECT_EQ(t.linesWith("Warning: not re"),
              c.namesFailed
                  ? std::vector<std::string>{"Warning: not recorded: " + mnt + ": syncfs: failed"}
                  : std::vector<std::string>{});
  }
}

// A file system tells a failed write-back to one flush only: another
// process's, or this run's flush for the batch before (its copy written
// ahead of the next batch). The copy whose own descriptor still reports the
// failure is not restored, whatever the flush of its file system said; on
// the destination's device or on a second one below it.
TEST(RestoreByCopy, CopyWhoseOwnWriteBackFailedIsNotRestored) {
  enum class Failed { InThisBatch, WrittenAhead };
  for (Failed failed : {Failed::InThisBatch, Failed::WrittenAhead})
    for (bool twoDevices : {false, true}) {
      SCOPED_TRACE(std::string(failed == Failed::InThisBatch ? "this batch" : "written ahead") +
                   (twoDevices ? ", two devices" : ", one device"));
      RestoreFixture t;
      // Two batches, in the walk's order: 252 files and mnt/b*, then mnt/c*
      // and z*.
      std::vector<Text> rels;
      for (size_t i = 0; i + 4 < kRestoreBatchFiles; ++i)
        rels.push_back("a" + std::to_string(1000 + i));
      for (const char *r : {"mnt/b0", "mnt/b1", "mnt/b2", "mnt/b3", "mnt/c0", "mnt/c1", "mnt/c2",
                            "mnt/c3", "z0", "z1", "z2", "z3"})
        rels.push_back(r);
      for (const Text &r : rels)
        t.putFile("src", t.src, r, "content of " + r);
      std::string dst = t.makeStorage("dst", "dst");
      const std::string canon = fs::canonical(dst).string(), mnt = canon + "/mnt";
      t.real.pendingDeviceHook = [&](const Text &path) -> std::optional<uint64_t> {
        if (twoDevices && path.starts_with(mnt + "/"))
          return uint64_t{0xfa4e};
        return std::nullopt;
      };
      const std::string bad = canon + (failed == Failed::InThisBatch ? "/mnt/b2" : "/mnt/c2");
      // Written ahead: the first flush of its device had its failure, and
      // the first batch's own flushes are all clean; the next flush there
      // (a new descriptor) tells nothing. In this batch: another process
      // had it first.
      int badDeviceFlushes = 0;
      t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
        if ((path == mnt) == twoDevices && ++badDeviceFlushes == 1 &&
            failed == Failed::WrittenAhead)
          return fail(path + ": syncfs: hardware fault (Input/output error)");
        return {};
      };
      // The copy's own descriptor tells it once, to its first own flush or
      // look.
      bool told = false;
      auto own = [&](const Text &path) -> Result<void> {
        if (path != bad || std::exchange(told, true))
          return {};
        return fail(path + ": fsync: hardware fault (Input/output error)");
      };
      t.real.pendingSyncHook = own;
      t.real.pendingCheckHook = own;
      t.clearRecorded();
      auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
      EXPECT_TRUE(told);
      EXPECT_EQ(r ? r->size() : 0, rels.size());
      for (const RestoreResult &x : r ? *r : std::vector<RestoreResult>{})
        EXPECT_EQ(x.outcome, canon + "/" + x.relPath != bad) << x.relPath;
      EXPECT_FALSE(fs::exists(bad));
      auto warnings = t.linesWith("Warning: not re");
      EXPECT_EQ(warnings.size(), 1u);
      warnings.resize(1);
      EXPECT_NE(warnings[0].find(bad), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("Input/output error"), std::string::npos) << warnings[0];
      auto ops = t.recorded();
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"),
                static_cast<std::ptrdiff_t>(rels.size() - 1));
    }
}

// The copies a stopped restore put in place (named, their names' flush
// never done, so not recorded) are recorded by the next tracked restore
// that finds them, once a flush of their file system made their names
// durable; a file that differs is left alone, one known there already is not
// read again, and untracked restores record nothing.
TEST(RestoreByCopy, CopiesFoundInPlaceAreRecordedOnceDurable) {
  for (size_t workers : {0, 4}) {
    test::AheadThreads threads(workers);
    SixFiles t;
    std::string dst = t.makeStorage("dst", "dst");
    int flushes = 0;
    t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
      return ++flushes == 2 ? fail("no flush") : Result<void>{};
    };
    auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    EXPECT_EQ(*r, t.results(false));
    EXPECT_EQ(t.placesOf(t.ids[0]), (std::vector<std::string>{"src:a"}));
    writeFile(dst + "/d/c", "content of d/C"); // the same size, another content
    writeFile(dst + "/h", "mine");

    // Untracked: nothing is read back or recorded.
    t.clearRecorded();
    r = restoreByCopy(t.ctx, false, kLatest, "src", "", dst);
    EXPECT_EQ(*r, t.results(std::nullopt));
    EXPECT_TRUE(t.recorded().empty());

    // The flush before the records fails: said once, of the file system,
    // and the files found are not recorded, nor taken for restored.
    std::vector<std::string> order;
    t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
      order.push_back("flush");
      return fail("no flush");
    };
    t.clearRecorded();
    t.setLevel(VerbosityLevel::Quiet);
    r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    const std::string root = fs::canonical(dst).string();
    auto notRecorded = t.results(std::nullopt);
    for (size_t i : {0, 1, 3, 4})
      notRecorded[i].outcome = false;
    EXPECT_EQ(*r, notRecorded);
    EXPECT_EQ(order, (std::vector<std::string>{"flush"}));
    EXPECT_EQ(t.lines(), (std::vector<std::string>{"Warning: not recorded: " + dst + ": no flush"}))
        << workers;
    EXPECT_EQ(std::count(t.recorded().begin(), t.recorded().end(), "Seen"), 0);

    // Then it works: a, d/b, d/e/f and g are recorded, the two that differ
    // are not.
    t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
      order.push_back("flush");
      return {};
    };
    order.clear();
    t.clearRecorded();
    t.setLevel(VerbosityLevel::Chatty);
    r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    auto expected = t.results(std::nullopt);
    EXPECT_EQ(*r, expected) << workers;
    EXPECT_EQ(order, (std::vector<std::string>{"flush"}));
    EXPECT_EQ(t.linesWith("Skipping "),
              (std::vector<std::string>{"Skipping " + root + "/a: already present",
                                        "Skipping " + root + "/d/b: already present",
                                        "Skipping " + root + "/d/c: already present",
                                        "Skipping " + root + "/d/e/f: already present",
                                        "Skipping " + root + "/g: already present",
                                        "Skipping " + root + "/h: already present"}));
    auto ops = t.recorded();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 4) << workers;
    for (size_t i : {0, 1, 3, 4})
      EXPECT_EQ(t.placesOf(t.ids[i]),
                (std::vector<std::string>{"dst:" + t.rels[i], "src:" + t.rels[i]}));
    EXPECT_EQ(t.placesOf(t.ids[2]), (std::vector<std::string>{"src:d/c"}));
    EXPECT_EQ(t.placesOf(t.ids[5]), (std::vector<std::string>{"src:h"}));

    // Known there now: nothing is read back, flushed or recorded again.
    order.clear();
    t.clearRecorded();
    r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    EXPECT_EQ(*r, expected);
    EXPECT_TRUE(order.empty());
    ops = t.recorded();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), 0);
  }
}

// Copies found in place on two file systems (the second's device faked),
// their names' flush failing on either or both: each failed flush is said
// once, as the batch says it, and only the files on it are neither recorded
// nor taken for restored (so the run counts them and fails).
TEST(RestoreByCopy, FoundInPlaceWhoseFlushFailsIsSaidOncePerFileSystem) {
  struct Case {
    bool rootFails, mntFails;
  } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const Case &c : cases) {
    RestoreFixture t;
    const std::vector<Text> rels = {"a", "b", "mnt/c", "mnt/d/e"};
    for (const Text &r : rels)
      t.putFile("src", t.src, r, "content of " + r);
    std::string dst = t.makeStorage("dst", "dst");
    const std::string mnt = fs::canonical(dst).string() + "/mnt";
    // A first run whose names' flush fails: all in place, none recorded.
    t.real.syncFileSystemHook = [&](const Text &) -> Result<void> { return fail("no flush"); };
    ASSERT_TRUE(restoreByCopy(t.ctx, true, kLatest, "src", "", dst));
    t.real.deviceHook = [&](const Text &path) -> std::optional<uint64_t> {
      if (path.starts_with(mnt + "/"))
        return uint64_t{0xfa4e};
      return std::nullopt;
    };
    std::vector<std::string> flushed;
    t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
      flushed.push_back(path);
      if (path == dst && c.rootFails)
        return fail(dst + ": syncfs: failed");
      if (path != dst && c.mntFails)
        return fail(path + ": syncfs: failed");
      return {};
    };
    t.clearRecorded();
    auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
    ASSERT_TRUE(r);
    EXPECT_EQ(flushed, (std::vector<std::string>{dst, mnt})) << c.rootFails << c.mntFails;
    std::vector<std::string> said;
    if (c.rootFails)
      said.push_back("Warning: not recorded: " + dst + ": syncfs: failed");
    if (c.mntFails)
      said.push_back("Warning: not recorded: " + mnt + ": syncfs: failed");
    EXPECT_EQ(t.linesWith("Warning: not re"), said) << c.rootFails << c.mntFails;
    int recorded = 0;
    for (size_t i = 0; i < rels.size(); ++i) {
      const bool fails = i < 2 ? c.rootFails : c.mntFails;
      EXPECT_EQ((*r)[i].outcome, fails ? std::optional(false) : std::nullopt) << rels[i];
      recorded += fails ? 0 : 1;
    }
    auto ops = t.recorded();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), recorded);
  }
}

// A file system tells a failure to one flush only: once a flush of one
// failed in the run (the batch's data or its names), a later flush there
// that passes says nothing of the names found in place, which may have
// been what failed. The files found there stay unrecorded and are not taken
// for restored, said in the one line of that file system; those found on
// another, and the copies named after the failed data flush, are recorded.
// On the destination's device or on a second one below it.
TEST(RestoreByCopy, FoundInPlaceIsNotRecordedOnAFileSystemWhoseFlushFailed) {
  enum class Failing { Data, Names };
  for (Failing failing : {Failing::Data, Failing::Names})
    for (bool secondDevice : {false, true}) {
      SCOPED_TRACE(std::string(failing == Failing::Data ? "data" : "names") +
                   (secondDevice ? ", second device" : ", one device"));
      RestoreFixture t;
      // Found in place: two on each file system; written: four on the
      // failing one (one flush of it for their data).
      const std::vector<Text> foundRels = {"a0", "a1", "mnt/a2", "mnt/a3"};
      for (const Text &r : foundRels)
        t.putFile("src", t.src, r, "content of " + r);
      std::string dst = t.makeStorage("dst", "dst");
      const std::string canon = fs::canonical(dst).string(), mnt = canon + "/mnt";
      // A first run whose names' flush fails: all in place, none recorded.
      t.real.syncFileSystemHook = [&](const Text &) -> Result<void> { return fail("no flush"); };
      ASSERT_TRUE(restoreByCopy(t.ctx, true, kLatest, "src", "", dst));
      std::vector<Text> writtenRels;
      for (int i = 0; i < 4; ++i)
        writtenRels.push_back(std::string(secondDevice ? "mnt/" : "") + "w" + std::to_string(i));
      for (const Text &r : writtenRels)
        t.putFile("src", t.src, r, "content of " + r);
      auto onSecond = [&](const Text &path) -> std::optional<uint64_t> {
        if (secondDevice && path.starts_with(mnt + "/"))
          return uint64_t{0xfa4e};
        return std::nullopt;
      };
      t.real.pendingDeviceHook = onSecond;
      t.real.deviceHook = onSecond;
      const std::string flushedAt = secondDevice ? mnt : dst;
      const std::string why = "syncfs: hardware fault (Input/output error)";
      int flushes = 0;
      std::vector<std::string> flushed;
      t.real.syncFileSystemHook = [&](const Text &path) -> Result<void> {
        flushed.push_back(path);
        if (path == flushedAt && ++flushes == (failing == Failing::Data ? 1 : 2))
          return fail(path + ": " + why);
        return {};
      };
      t.clearRecorded();
      auto r = restoreByCopy(t.ctx, true, kLatest, "src", "", dst);
      ASSERT_TRUE(r);
      // The failing one is flushed for the data and for the names only.
      EXPECT_EQ(std::count(flushed.begin(), flushed.end(), flushedAt), 2);
      EXPECT_EQ(t.linesWith("Warning: not re"),
                std::vector<std::string>{"Warning: not recorded: " + flushedAt + ": " + why});
      int recorded = 0;
      for (const RestoreResult &x : *r) {
        const bool found = std::ranges::find(foundRels, x.relPath) != foundRels.end();
        const bool onFailing = !secondDevice || x.relPath.starts_with("mnt/");
        const bool failed = onFailing && (found || failing == Failing::Names);
        std::optional<bool> want = found ? std::nullopt : std::optional(true);
        EXPECT_EQ(x.outcome, failed ? std::optional(false) : want) << x.relPath;
        recorded += failed ? 0 : 1;
        EXPECT_EQ(readFile(dst + "/" + x.relPath), "content of " + x.relPath);
      }
      EXPECT_EQ(r->size(), 8u);
      auto ops = t.recorded();
      EXPECT_EQ(std::count(ops.begin(), ops.end(), "Seen"), recorded);
    }
}

// Killed (SIGKILL) once the batch's data is flushed, before any of its names
// is given: no file is under its name; the next restore places them all.
TEST(RestoreByCopy, KilledBetweenABatchsFlushAndItsNamesLeavesNothingForGood) {
  for (bool named : {false, true}) {
    SixFiles t;
    if (named)
      t.real.useNamedTemporaries();
    fs::create_directories(t.out);
    pid_t child = ::fork();
    if (child == 0) {
      t.real.syncFileSystemHook = [&](const Text &) -> Result<void> {
        ::raise(SIGKILL);
        return {};
      };
      (void)restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto left = treeNames(t.out);
    std::erase_if(left, [](const std::string &n) { return isTemporaryName(n); });
    EXPECT_EQ(left, (std::vector<std::string>{"d", "d/e"})) << named;
    EXPECT_EQ(treeNames(t.out).size(), named ? 8u : 2u) << named; // and six named temporaries
    auto r = restoreByCopy(t.ctx, false, kLatest, "src", "", t.out);
    EXPECT_EQ(*r, t.results(true));
    EXPECT_EQ(treeNames(t.out), (std::vector<std::string>{"a", "d", "d/b", "d/c", "d/e",
                                                          "d/e/f", "g", "h"}))
        << named;
  }
}

TEST(RestoreBySymlink, LinksToCurrentCopies) {
  RestoreFixture t;
  FileId a = t.putFile("src", t.src, "a", "alpha");
  FileId b = t.putFile("src", t.src, "d/b", "beta");
  FileId c = t.putFile("src", t.src, "c", "gamma");
  writeFile(t.src + "/c", "gamma, longer"); // the only copy has the wrong size
  t.clearRecorded();
  auto r = restoreBySymlink(t.ctx, kLatest, "src", "", t.out);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "a", true}, {c, "c", false}, {b, "d/b", true}}));
  EXPECT_EQ(fs::read_symlink(t.out + "/d/b"), t.src + "/d/b");
  EXPECT_EQ(t.linesWith("Warning: "),
            std::vector<std::string>{"Warning: not restored: " + fs::canonical(t.out).string() +
                                     "/c: Size mismatch"});
  EXPECT_TRUE(t.recorded().empty());
  // Again: the links are present; a dangling one is not, and is not replaced.
  fs::rename(t.src + "/a", t.src + "/a.moved");
  r = restoreBySymlink(t.ctx, kLatest, "src", "", t.out);
  EXPECT_EQ(t.outcomes(r), (std::vector<std::optional<bool>>{false, false, std::nullopt}));
}

} // namespace
} // namespace gvm::backuptest
