// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/GrammarActions.hpp"

#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Actions/Ops/Open.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Interactive/ActionMakers.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace gvm {
namespace {

using shelltest::ShellFixture;
namespace fs = std::filesystem;

// Runs the actions behind the shell's commands directly, without parsing a line, and checks what
// they leave in the knowledge, the status, the printed lines and the backup directories.
// ScannedDisk supplies a storage that is already scanned, and backedUp lists what a backup wrote
// so that it can be compared with the names from ScannedDisk. Actions that touch the knowledge run
// inside withSession; settings and status changes are called without one. The last test takes its
// actions from the makers of GrammarActions instead.
constexpr const char *kEnv = "env0";

// The backed-up contents below a backup directory (their names), sorted.
std::vector<std::string> backedUp(const std::string &dir) {
  // Files are stored under names made from their identity. The backup's own .gvm-id and .gvm-lock
  // are skipped by name, while a backed-up copy of the disk's .gvm-id has another name and is
  // listed.
  std::vector<std::string> out;
  // A directory that was never made counts as empty; the iterator below would throw on it.
  if (!fs::exists(dir))
    return out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != ".gvm-id" &&
        e.path().filename() != ".gvm-lock")
      out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so callers compare against sorted lists.
  std::sort(out.begin(), out.end());
  return out;
}

// The storage "disk" (id S1) holding a.txt and b/c.txt, scanned in a first
// session; the shell's local directory is then "work", not the process's
// working directory.
struct ScannedDisk : ShellFixture {
  // The scan has to come before set_localDir, since "disk" is read against the local directory.
  // Later relative destinations such as "out" then land below "work".
  ScannedDisk() {
    storage("disk", "S1");
    put("disk/a.txt", "alpha");
    put("disk/b/c.txt", "gamma gamma");
    mkdir("work");
    withSession(ctx, kEnv, [&] { shellScan(status, ctx, std::nullopt, {"disk"}); });
    set_localDir(status, path("work"));
  }
  // The name under which a backup stores the file at rel, worked out from its present content. The
  // file must exist, as the result is dereferenced unchecked.
  std::string name(const std::string &rel) {
    FileId f = *localFileId(ctx, path("disk/" + rel));
    return fileIdNames(f).second;
  }
};

TEST(ShellActions, ScanInAStorageTakesLocalPaths) {
  ShellFixture f;
  f.storage("disk", "S1");
  f.put("disk/x/one", "1");
  f.put("disk/y/two", "22");
  f.seeStorage("S1");
  // Inside a storage whose directory is /x the words are still local paths,
  // read against the local directory.
  set_is_context(f.status, InStorage{"S1"});
  // If the words were read inside the storage, "disk/./y" would be looked for below /x and the
  // scan would not find y.
  set_contextDir(f.status, "/x");
  const InteractionStatus before = f.status;
  withSession(f.ctx, kEnv, [&] {
    // One relative path with a "." to be dropped and one absolute path. Both must end up as paths
    // within the storage: "y" and "x".
    shellScan(f.status, f.ctx, Priority::numbered(5), {"disk/./y", f.path("disk/x")});
  });
  EXPECT_EQ(f.status, before);
  const Knowledge &k = f.ctx.state()._st_knowledge.get();
  std::vector<std::string> seen;
  // Collects the sightings of each file as text. The storage's .gvm-id does not appear, because it
  // lies outside the two scanned directories.
  kd_files(k).forEach([&](FidIndex, const FileData &fd) {
    for (const Sighting &p : fd._fd_seen) {
      std::string out;
      showsValue(out, 0, p);
      seen.push_back(out);
    }
  });
  // The walk goes by file index, which need not follow the paths.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"(\"S1\",\"x/one\")", "(\"S1\",\"y/two\")"}));
  // Each root is kept with the priority.
  for (const char *root : {"x", "y"})
    EXPECT_EQ(lookupPathValue(false, std::string_view(root), kd_priorities(k).at("S1")),
              Priority::numbered(5));
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellActions, LabelIsRecordedInTheAppendedSession) {
  ShellFixture f;
  withSession(f.ctx, kEnv, [&] {
    // The two spaces inside the label must survive both recording and reading back.
    shellLabelStorage(f.ctx, "3f2a", "my  old disk");
    shellLabelEnvironment(f.ctx, "home", "xy");
    // Known at once, before the session reaches the file.
    EXPECT_EQ(seenStorages(f.ctx.state()._st_knowledge.get()).at("3f2a"),
              LabelList{"my  old disk"});
  });
  ShellFixture later;
  // A second fixture with fresh knowledge, pointed at the first one's database. What it knows
  // after openDB can only have come from there, so the labels were really written.
  later.ctx.state()._conf_db = f.ctx.state()._conf_db;
  // Without an opened database the checks below would say nothing about the labels, so the test
  // ends here on failure.
  ASSERT_TRUE(openDB(later.ctx, CacheSerialization::BinaryCache, kReplayThreshold));
  const Knowledge &k = later.ctx.state()._st_knowledge.get();
  EXPECT_EQ(seenStorages(k).at("3f2a"), LabelList{"my  old disk"});
  EXPECT_EQ(seenEnvironments(k).at("home"), LabelList{"xy"});
  EXPECT_TRUE(f.real.lines().empty());
}

// The process's working directory is an empty temporary one while it lives.
class InEmptyDirectory {
public:
  // dir is declared before before_, so the temporary directory exists by the time the body moves
  // into it, and before_ still holds the old working directory.
  InEmptyDirectory() : before_(fs::current_path()) { fs::current_path(dir.path()); }
  // Runs before dir is destroyed, so the process has already left the directory by then.
  ~InEmptyDirectory() { fs::current_path(before_); }
  // No copies: each one would set the working directory again when destroyed.
  InEmptyDirectory(const InEmptyDirectory &) = delete;
  InEmptyDirectory &operator=(const InEmptyDirectory &) = delete;
  shelltest::TempDir dir;

private:
  fs::path before_;
};

TEST(ShellActions, BackupBySizeTakesTheShellsLocalDirectory) {
  ScannedDisk d;
  {
    // In a block of its own, so that the old working directory is back before the backup is
    // examined.
    InEmptyDirectory cwd;
    // The limit of 1000000 is far above the size of the three small files, so none is left out.
    withSession(d.ctx, kEnv, [&] { shellBackupSize(d.status, d.ctx, 1000000, "out"); });
    // "out" must not be resolved against the process's working directory.
    EXPECT_TRUE(fs::is_empty(cwd.dir.path()));
  }
  // The storage's identity file is one of its files too.
  std::vector<std::string> all{d.name("a.txt"), d.name("b/c.txt"), d.name(".gvm-id")};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(backedUp(d.path("work/out")), all);
}

TEST(ShellActions, BackupOfAStoragePath) {
  ScannedDisk d;
  set_is_context(d.status, InStorage{"S1"});
  // "." then selects b, which holds c.txt alone, and ".." selects the root.
  set_contextDir(d.status, "/b");
  withSession(d.ctx, kEnv, [&] { shellBackupStoragePath(d.status, d.ctx, "S1", ".", "out"); });
  EXPECT_EQ(backedUp(d.path("work/out")), std::vector<std::string>{d.name("b/c.txt")});
  // The storage's root selects everything.
  withSession(d.ctx, kEnv,
              [&] { shellBackupStoragePath(d.status, d.ctx, "S1", "..", d.path("all")); });
  // a.txt, b/c.txt and the storage's .gvm-id.
  EXPECT_EQ(backedUp(d.path("all")).size(), 3u);
  EXPECT_TRUE(d.real.lines().empty());
}

TEST(ShellActions, BackupOfALocalPath) {
  ScannedDisk d;
  // The local directory becomes the fixture's root, so "disk/b" names a real directory inside the
  // scanned storage.
  set_localDir(d.status, d.root);
  withSession(d.ctx, kEnv, [&] { shellBackupLocalPath(d.status, d.ctx, "disk/b", "work/out"); });
  // The local path is turned into the storage path S1:b and the files are chosen from the last
  // scan, not from the directory as it is now; the two lines tell the user so.
  EXPECT_EQ(d.real.lines(), (std::vector<std::string>{
                                "Warning: backup from S1:b as of last scan",
                                "To backup current contents, perform a scan first",
                            }));
  EXPECT_EQ(backedUp(d.path("work/out")), std::vector<std::string>{d.name("b/c.txt")});

  d.real.clearEvents();
  // The directory exists, so the refusal comes from its lying in no known storage and not from a
  // missing path.
  d.mkdir("elsewhere");
  withSession(d.ctx, kEnv,
              [&] { shellBackupLocalPath(d.status, d.ctx, "elsewhere", "work/none"); });
  EXPECT_EQ(d.real.lines(), std::vector<std::string>{
                                "The path is not contained in a known storage. Scan it first"});
  // The refusal comes before the destination is made.
  EXPECT_FALSE(fs::exists(d.path("work/none")));
}

TEST(ShellActions, Settings) {
  ShellFixture f;
  // Tracing is on here and off for the second change, so the two checks show that setting the
  // level keeps the flag whichever value it has.
  f.ctx.state()._st_verbosity = Verbosity{VerbosityLevel::Timid, true};
  shellSetVerbosity(f.ctx, VerbosityLevel::SayAll);
  EXPECT_EQ(f.ctx.state()._st_verbosity, (Verbosity{VerbosityLevel::SayAll, true}));
  f.ctx.state()._st_verbosity._verb_tracing = false;
  shellSetVerbosity(f.ctx, VerbosityLevel::Quiet);
  EXPECT_EQ(f.ctx.state()._st_verbosity, (Verbosity{VerbosityLevel::Quiet, false}));
  shellSetRescan(f.ctx, true);
  EXPECT_TRUE(f.ctx.state()._st_withRescan);
  shellSetRescan(f.ctx, false);
  EXPECT_FALSE(f.ctx.state()._st_withRescan);
}

TEST(ShellActions, CoverageLines) {
  using infotest::fidNo;
  using infotest::miss;
  using infotest::see;
  // With no files known there is no line, not even a row of zeros.
  ShellFixture empty;
  shellShowCoverage(empty.ctx);
  EXPECT_TRUE(empty.real.lines().empty());

  ShellFixture f;
  withSession(f.ctx, kEnv, [&] {
    // Seen and then missed: the content stays known with no sighting left, and is the one file in
    // the row for 0.
    see(f.ctx, "s", "/s", "gone", fidNo(0));
    miss(f.ctx, "s", "/s", "gone");
    see(f.ctx, "s", "/s", "a", fidNo(1));
    see(f.ctx, "s", "/s", "b", fidNo(2));
  });
  shellShowCoverage(f.ctx);
  // Each row is the number of sightings, the files with that number and their share. Of three
  // files one has none (33.3 percent) and two have one (66.7 percent).
  EXPECT_EQ(f.real.lines(), (std::vector<std::string>{"(0,1,33.333332)", "(1,2,66.666664)"}));

  ShellFixture many;
  withSession(many.ctx, kEnv, [&] {
    for (int n = 0; n < 2000; ++n)
      see(many.ctx, "s", "/s", "f" + std::to_string(n), fidNo(n));
    // File 7 was already seen in "s", so with "t" and "u" it has three sightings. That leaves 1999
    // of 2000 files with one, or 99.95 percent.
    see(many.ctx, "t", "/t", "x", fidNo(7));
    see(many.ctx, "u", "/u", "y", fidNo(7));
  });
  shellShowCoverage(many.ctx);
  // The share of a single file, 0.05, is small enough to be printed with an exponent.
  EXPECT_EQ(many.real.lines(), (std::vector<std::string>{"(1,1999,99.95)", "(3,1,5.0e-2)"}));
}

TEST(ShellActions, DebugStoryTree) {
  // The text carries its own final newline.
  EXPECT_EQ(showDebugStoryTree(ContentTree::Dir()), "DIR\n");
  EXPECT_EQ(showDebugStoryTree(ContentTree::File(3)), "File 3\n");
}

TEST(ShellActions, MakersRunTheActions) {
  // The status changes through the makers; both "info --env" forms do
  // nothing at all.
  struct Shell : GrammarActions {
    // These overrides return an empty action, which must not be called. They exist to make the
    // class complete; the calls below go to makers that GrammarActions defines itself.
    ShellAction listDirectory(const Text &) const override { return {}; }
    ShellAction showStats() const override { return {}; }
    ShellAction showSettings() const override { return {}; }
    ShellAction showSessions() const override { return {}; }
    ShellAction showStorages() const override { return {}; }
    ShellAction showUnreachable() const override { return {}; }
    ShellAction showKnowledgeSize() const override { return {}; }
    ShellAction infoStorageFile(const Text &, const Text &) const override { return {}; }
    ShellAction infoLocalFile(const Text &) const override { return {}; }
    ShellAction infoFid(const Text &) const override { return {}; }
    ShellAction infoStorageReport(const Text &) const override { return {}; }
    ShellAction restoreFiles(bool, const Text &, const Text &, const Text &) const override {
      return {};
    }
    ShellAction symlinkFiles(const Text &, const Text &, const Text &) const override { return {}; }
    ShellAction debugDump() const override { return {}; }
  } shell;
  ShellFixture f;
  f.seeStorage("S1");
  InteractionStatus &s = f.status;
  // Copies, since s refers to the fixture's status and would change along with it.
  const InteractionStatus start = s;
  const GVMState startState = f.ctx.state();
  shell.infoEnv()(s, f.ctx);
  shell.infoEnvironment("e1")(s, f.ctx);
  EXPECT_EQ(s, start);
  // The states are compared through their shown text.
  EXPECT_EQ(showGVMState(f.ctx.state()), showGVMState(startState));

  // "S" is enough to find S1, the one storage the fixture has seen; the context check further down
  // confirms it.
  shell.changeStorage("S")(s, f.ctx);
  shell.changeTimeMerged()(s, f.ctx);
  EXPECT_EQ(s._is_time, TimeSpec::Merged());
  shell.changeTime(42)(s, f.ctx);
  EXPECT_EQ(s._is_time, TimeSpec::At(42));
  shell.changeDirectory("a")(s, f.ctx);
  EXPECT_EQ(contextDir(s), "/a");
  shell.changeToLocal()(s, f.ctx);
  shell.changeToPreviousContext()(s, f.ctx);
  // The shell went to local in between, so this is the earlier storage context brought back.
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"S1"}));
  shell.commit()(s, f.ctx);
  shell.quit()(s, f.ctx);
  // commit and quit set flags in the status; acting on them is left to whoever runs the actions.
  EXPECT_TRUE(s._is_commit && s._is_quit);
  EXPECT_TRUE(f.real.lines().empty());
}

} // namespace
} // namespace gvm
