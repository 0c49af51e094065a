// SPDX-License-Identifier: GPL-3.0-or-later
// A backup and a restore run as sessions of a database file, each read back
// from the file into a fresh state.
#include "GVM/Actions/Backup/Commands.hpp"
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/Session.hpp"

#include "GVM/Actions/BackupFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace gvm::backuptest {
namespace {

namespace fs = std::filesystem;

// The state a later command starts from: the database file replayed.
GVMState reloaded(BackupFixture &t) {
  ActionContext fresh{t.buffer, initialGVMState(*appKnowledge(), t.ctx.state()._conf_db,
                                                Verbosity{VerbosityLevel::Quiet, false},
                                                UseDefault{}, true, false, std::nullopt)};
  (void)loadOpsQuietly(fresh, readFile(t.ctx.state()._conf_db.mdb_file));
  return fresh.state();
}

TEST(BackupRoundTrip, BackupThenRestoreFromTheBackupAlone) {
  BackupFixture t;
  std::string src = t.makeStorage("src", "src");
  FileId a = t.putFile("src", src, "a.txt", "alpha");
  FileId b = t.putFile("src", src, "d/b.txt", std::string(5000, 'b'));
  std::string target = t.tmp / "backup";
  runSession(t.ctx, kEnv, 300, "s1", [&] { backupFiles(t.ctx, target, kDefaultBackupBudget); });

  t.ctx.state() = reloaded(t);
  std::string sid = readFile(target + "/.gvm-id");
  auto place = [](const FileId &f) { return fileIdNames(f).first + "/" + fileIdNames(f).second; };
  EXPECT_EQ(t.placesOf(a), (std::vector<std::string>{sid + ":" + place(a), "src:a.txt"}));
  EXPECT_EQ(t.placesOf(b), (std::vector<std::string>{sid + ":" + place(b), "src:d/b.txt"}));

  // The source is gone: the restore finds the copies on the backup storage.
  fs::remove_all(src);
  std::string out = t.tmp / "out";
  Result<std::vector<RestoreResult>> r;
  runSession(t.ctx, kEnv, 400, "s2", [&] {
    r = restoreByCopy(t.ctx, true, TimeSpec::At(latestStoryTime), "src", "", out);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<RestoreResult>{{a, "a.txt", true}, {b, "d/b.txt", true}}));
  EXPECT_EQ(readFile(out + "/d/b.txt"), std::string(5000, 'b'));

  t.ctx.state() = reloaded(t);
  std::string outSid = readFile(out + "/.gvm-id");
  std::vector<std::string> want = {outSid + ":a.txt", sid + ":" + place(a), "src:a.txt"};
  std::sort(want.begin(), want.end()); // sightings are ordered by storage id
  EXPECT_EQ(t.placesOf(a), want);
}

TEST(BackupRoundTrip, NamesOfTheLongestLength) {
  const std::string ascii(255, 'a');
  std::string cjk;
  while (cjk.size() + 3 <= 255)
    cjk += "\xe5\x86\x99"; // 85 characters of three bytes
  BackupFixture t;
  std::string src = t.makeStorage("src", "src");
  FileId a = t.putFile("src", src, cjk + "/" + ascii, "alpha");
  FileId b = t.putFile("src", src, ascii + "/" + cjk, "beta");
  std::string target = t.tmp / "backup";
  runSession(t.ctx, kEnv, 300, "s1", [&] { backupFiles(t.ctx, target, kDefaultBackupBudget); });
  EXPECT_EQ(readFile(backupPlace(target, a)), "alpha");
  EXPECT_EQ(readFile(backupPlace(target, b)), "beta");

  // Back from the backup alone, under the same names.
  t.ctx.state() = reloaded(t);
  fs::remove_all(src);
  std::string out = t.tmp / "out";
  Result<std::vector<RestoreResult>> r;
  runSession(t.ctx, kEnv, 400, "s2", [&] {
    r = restoreByCopy(t.ctx, false, TimeSpec::At(latestStoryTime), "src", "", out);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *r, (std::vector<RestoreResult>{{b, ascii + "/" + cjk, true}, {a, cjk + "/" + ascii, true}}));
  EXPECT_EQ(readFile(out + "/" + cjk + "/" + ascii), "alpha");
  EXPECT_EQ(readFile(out + "/" + ascii + "/" + cjk), "beta");
}

} // namespace
} // namespace gvm::backuptest
