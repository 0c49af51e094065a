// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/FileCommands.hpp"

#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Interactive/GrammarActions.hpp"
#include "ShellFixture.hpp"
#include "support/Unprivileged.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using infotest::fidNo;
using infotest::see;
using shelltest::ShellFixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs the shell's file commands (file reports, restore and symlink) on small trees of files and
// compares the printed lines. Disks puts two storages on disk and scans them once; its run() then
// gives each command a session of its own and returns the lines of that session alone. InfoFid and
// InfoStorageFile need no files: they write sightings straight into the knowledge with see and
// miss, under a clock the test sets. Commands read relative paths against the status, so a test
// sets context, directory and time before it runs one.
constexpr const char *kEnv = "E";

// The storage "disk" (S1) with a.txt and b/c.txt, and "disk2" (S2) with a
// copy of a.txt, scanned; the local directory is "work".
struct Disks : ShellFixture {
  // The order matters. The files must stand before the scan that records them, and the scan must
  // come before set_localDir, because "disk" and "disk2" are local paths and would otherwise be
  // looked for below "work". Clearing the events last keeps the scan's output out of the tests.
  Disks() {
    storage("disk", "S1");
    put("disk/a.txt", "alpha");
    put("disk/b/c.txt", "gamma gamma");
    storage("disk2", "S2");
    put("disk2/copy", "alpha");
    mkdir("work");
    withSession(ctx, kEnv, [&] { shellScan(status, ctx, std::nullopt, {"disk", "disk2"}); });
    set_localDir(status, path("work"));
    real.clearEvents();
  }
  // Dereferences the result unchecked, so rel must name a file that exists and can be read. The
  // identity is that of the content at the time of the call.
  FileId id(const std::string &rel) { return *localFileId(ctx, path(rel)); }
  // Clears the events first, so the lines returned belong to this action and not to an earlier
  // one.
  Lines run(const std::function<void()> &action) {
    real.clearEvents();
    withSession(ctx, kEnv, action);
    return real.lines();
  }
};

TEST(ShellFileCommands, FileReport) {
  Disks d;
  // An identity that the scan did not record. The report is then the identity and one message,
  // with no priority, attributes or sightings.
  FileId unknown{3, Bytes(20, '\x01')};
  EXPECT_EQ(d.run([&] { printFileReport(d.ctx, unknown); }),
            (Lines{showFileId(unknown), "No information on " + showFileId(unknown)}));

  // Taken before the files are changed below, so it stays the identity of "alpha" throughout the
  // test.
  FileId a = d.id("disk/a.txt");
  // The copy on disk2 changed with its size kept: still listed, only the
  // size is compared.
  shelltest::writeFile(d.path("disk2/copy"), "ALPHA");
  Lines l = d.run([&] { printFileReport(d.ctx, a); });
  EXPECT_EQ(l, (Lines{showFileId(a), "Locally at:", d.path("disk/a.txt"), d.path("disk2/copy"),
                      "Priority: DefaultPriority", "Attrs: ", "Seen in S1\ta.txt",
                      "Seen in S2\tcopy"}));
  // Missing or of another size: not a local copy, and no message.
  fs::remove(d.path("disk/a.txt"));
  // Six bytes against the five of "alpha", so the size alone rules it out.
  shelltest::writeFile(d.path("disk2/copy"), "longer");
  l = d.run([&] { printFileReport(d.ctx, a); });
  // With no copy left the heading "Locally at:" goes too. The "Seen in" lines stay, since they
  // come from the recorded scan and nothing was scanned again.
  EXPECT_EQ(l, (Lines{showFileId(a), "Priority: DefaultPriority", "Attrs: ", "Seen in S1\ta.txt",
                      "Seen in S2\tcopy"}));
  // From Timid on the environment line stands after the identity.
  d.ctx.state()._st_verbosity._verb_level = VerbosityLevel::Timid;
  l = d.run([&] { printFileReport(d.ctx, a); });
  // An ASSERT, because l[1] is read next and a shorter list must end the test here.
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[1], "Env: E");
}

TEST(ShellFileCommands, InfoFid) {
  ShellFixture f;
  withSession(f.ctx, kEnv, [&] {
    see(f.ctx, "S", "/s", "one", fidNo(0x01));
    see(f.ctx, "S", "/s", "two", fidNo(0x02));
    // The one identity here whose hex form starts with "1", so the prefix "0" must leave it out.
    see(f.ctx, "S", "/s", "eleven", fidNo(0x11));
  });
  // Keeps the identity lines alone, one for each report, so the checks are about which files a
  // prefix selects and not about the rest of their reports.
  auto idLines = [&](const Text &prefix) {
    f.real.clearEvents();
    withSession(f.ctx, kEnv, [&] { shellInfoFid(f.ctx, prefix); });
    Lines out;
    for (const std::string &l : f.real.lines())
      if (l.rfind("FileId(", 0) == 0)
        out.push_back(l);
    return out;
  };
  // The full hash of fidNo(2) in hex: 40 digits for 20 bytes.
  const Text hex2 = "02000000000000005a5a5a5a5a5a5a5a5a5a5a5a";
  EXPECT_EQ(idLines("0"), (Lines{showFileId(fidNo(1)), showFileId(fidNo(2))}));
  EXPECT_EQ(idLines(hex2), Lines{showFileId(fidNo(2))});
  // The same digits in lower case would begin hex2; the capital A makes the prefix match nothing.
  EXPECT_TRUE(idLines("02000000000000005A").empty());
  // 41 digits, one more than a hash has, so it cannot be a prefix of one.
  EXPECT_TRUE(idLines(hex2 + "0").empty());
  EXPECT_TRUE(idLines("x").empty());
  // Looks at the unfiltered lines of the last call, "x": a prefix without a match prints no
  // message either.
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellFileCommands, InfoStorageFile) {
  ShellFixture f;
  // The sightings are made at time 100 and e/f is missed at 200. So e/f exists between the two, is
  // gone at the latest time, and nothing exists at 50.
  f.real.time = 100;
  withSession(f.ctx, kEnv, [&] {
    see(f.ctx, "S", "/s", "d/c", fidNo(3));
    see(f.ctx, "S", "/s", "d/a", fidNo(1));
    see(f.ctx, "S", "/s", "d/b/x", fidNo(2));
    see(f.ctx, "S", "/s", "d/b/y", fidNo(1));
    see(f.ctx, "S", "/t", "other", fidNo(1));
    see(f.ctx, "S", "/s", "e/f", fidNo(4));
  });
  f.real.time = 200;
  withSession(f.ctx, kEnv, [&] { infotest::miss(f.ctx, "S", "/s", "e/f"); });
  set_is_context(f.status, InStorage{"S"});
  // Sets both directory and time on each call, so no check depends on the one before it.
  auto run = [&](const Text &dir, TimeSpec t, const Text &path) {
    f.real.clearEvents();
    set_contextDir(f.status, dir);
    set_is_time(f.status, t);
    withSession(f.ctx, kEnv, [&] { shellInfoStorageFile(f.status, f.ctx, "S", path); });
    Lines out;
    // Keeps identities, the summary heading and its table. The other report lines are covered by
    // FileReport.
    for (const std::string &l : f.real.lines())
      if (l.rfind("FileId(", 0) == 0 || l.rfind("Summary:", 0) == 0 || l.rfind("[", 0) == 0)
        out.push_back(l);
    return out;
  };
  const TimeSpec latest = TimeSpec::At(latestStoryTime);
  const std::string f1 = showFileId(fidNo(1)), f2 = showFileId(fidNo(2)),
                    f3 = showFileId(fidNo(3));
  // A single file gets its report without a summary.
  EXPECT_EQ(run("/", latest, "d/a"), Lines{f1});
  // ".." from /d/b is /d, whose files come in path order: a, b/x, b/y, c. The table counts files
  // by the number of sightings of their content. Contents 2 and 3 were seen once, giving
  // (1,2,50.0). Content 1 was seen at d/a, d/b/y and other, and two of the four files have it,
  // giving (3,2,50.0).
  EXPECT_EQ(run("/d/b", latest, ".."),
            (Lines{f1, f2, f1, f3, "Summary:", "[(1,2,50.0),(3,2,50.0)]"}));
  // A path with a leading slash starts at the storage's root, not at /d. The directory e held one
  // file, which is gone by now.
  EXPECT_EQ(run("/d", latest, "/e"), Lines{});
  EXPECT_EQ(run("/", latest, "e/f"), Lines{});
  // Merged times bring e/f back into the listing, but its content has no sighting left, hence the
  // count 0.
  EXPECT_EQ(run("/", TimeSpec::Merged(), "e"),
            (Lines{showFileId(fidNo(4)), "Summary:", "[(0,1,100.0)]"}));
  EXPECT_EQ(run("/", TimeSpec::At(50), "d"), Lines{});
  EXPECT_EQ(run("/", latest, "nosuch"), Lines{});
  f.real.clearEvents();
  // An unknown storage prints nothing at all, which is checked without the filter.
  withSession(f.ctx, kEnv, [&] { shellInfoStorageFile(f.status, f.ctx, "none", ""); });
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellFileCommands, InfoLocalFile) {
  Disks d;
  d.put("work/loc/same", "alpha");
  d.put("work/loc/u1", "unknown one");
  d.put("work/loc/sub/u2", "unknown two");
  // The target does not exist, so following the link finds no file.
  fs::create_symlink(d.path("work/loc/nothing"), d.path("work/loc/dangling"));
  // A link back to the directory itself: entered once, never again.
  fs::create_symlink(d.path("work/loc"), d.path("work/loc/sub/loop"));
  Lines l = d.run([&] { shellInfoLocalFile(d.status, d.ctx, "loc"); });
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "Summary:");
  // Three files are counted. u1 and u2 have no sighting, which makes 2 of 3; "same" has the
  // content seen on S1 and S2, which makes 1 of 3 with count 2. The two links add nothing.
  EXPECT_EQ(l.back(), "[(0,2,66.666664),(2,1,33.333332)]");
  int reports = 0, cycles = 0;
  for (const std::string &line : l) {
    reports += line.rfind("FileId(", 0) == 0;
    cycles += line.rfind("Warning: symbolic-link cycle: ", 0) == 0;
  }
  EXPECT_EQ(reports, 3);
  EXPECT_EQ(cycles, 1);
  bool dangling = false;
  // This message is a status event and not a printed line, so it is searched for among the events.
  for (const std::string &e : d.real.events())
    dangling |= e == "status File " + d.path("work/loc/dangling") + " not found";
  EXPECT_TRUE(dangling);

  EXPECT_EQ(d.run([&] { shellInfoLocalFile(d.status, d.ctx, "nosuch"); }),
            Lines{"nosuch not found"});
  FileId u1 = d.id("work/loc/u1");
  // A file named directly gets its report and no summary, even when its content is unknown.
  EXPECT_EQ(d.run([&] { shellInfoLocalFile(d.status, d.ctx, "loc/u1"); }),
            (Lines{showFileId(u1), "No information on " + showFileId(u1)}));
  // Two files of one content: two reports and one row for both.
  d.put("work/two/x", "alpha");
  d.put("work/two/y", "alpha");
  l = d.run([&] { shellInfoLocalFile(d.status, d.ctx, d.path("work/two")); });
  EXPECT_EQ(l.back(), "[(2,2,100.0)]");
  d.mkdir("work/empty");
  // An empty directory still prints the heading, with an empty table.
  EXPECT_EQ(d.run([&] { shellInfoLocalFile(d.status, d.ctx, "empty"); }),
            (Lines{"Summary:", "[]"}));
}

TEST(ShellFileCommands, InfoLocalFileWarnsOfAnUnreadableFile) {
  // Without root's rights, which read every file.
  if (auto why = test::runUnprivileged([] {
        Disks d;
        d.put("work/loc/locked", "x");
        fs::permissions(d.path("work/loc/locked"), fs::perms::none);
        Lines l = d.run([&] { shellInfoLocalFile(d.status, d.ctx, "loc"); });
        // The warning, the summary heading and an empty table: the file that could not be read is
        // not counted.
        ASSERT_EQ(l.size(), 3u);
        // The text after the path is the reason for the failure, so the comparison stops before
        // it.
        EXPECT_EQ(l[0].rfind("Warning: " + d.path("work/loc/locked") + ": ", 0), 0u) << l[0];
        EXPECT_EQ(l[2], "[]");
      }))
    GTEST_SKIP() << *why;
}

TEST(ShellFileCommands, RestoreAndSymlink) {
  Disks d;
  set_is_context(d.status, InStorage{"S1"});
  set_contextDir(d.status, "/b");
  // Copied once the context is set, and compared at the end to show that the commands leave the
  // status as it was.
  const InteractionStatus before = d.status;
  // ".." from /b is the storage root: its two files (its identity file is
  // never restored).
  EXPECT_EQ(d.run([&] { shellRestore(d.status, d.ctx, false, "S1", "..", "out"); }),
            (Lines{"2 files restored", "0 files already present", "0 files not found"}));
  EXPECT_EQ(shelltest::readFile(d.path("work/out/b/c.txt")), "gamma gamma");
  // The same destination as before, now as an absolute path; the files found there are counted as
  // present and not restored again.
  EXPECT_EQ(d.run([&] { shellRestore(d.status, d.ctx, false, "S1", "/", d.path("work/out")); }),
            (Lines{"0 files restored", "2 files already present", "0 files not found"}));
  // "c.txt" is read from /b. The link is placed under its bare name, without the leading b.
  EXPECT_EQ(d.run([&] { shellSymlink(d.status, d.ctx, "S1", "c.txt", "links"); }),
            (Lines{"1 files symlinked", "0 files already present", "0 files not found"}));
  EXPECT_TRUE(fs::is_symlink(d.path("work/links/c.txt")));
  // Nothing at the path at that time: an empty result.
  set_is_time(d.status, TimeSpec::At(-5));
  EXPECT_EQ(d.run([&] { shellSymlink(d.status, d.ctx, "S1", "/", "none"); }),
            (Lines{"0 files symlinked", "0 files already present", "0 files not found"}));
  // The time goes back to its old value, or the paths below would be looked up at -5 and the last
  // comparison would fail.
  set_is_time(d.status, before._is_time);
  // A path that names nothing: the restore's refusal as it is, nothing made.
  EXPECT_EQ(d.run([&] { shellRestore(d.status, d.ctx, true, "S1", "nosuch", "typo"); }),
            Lines{nothingKnownText("b/nosuch", "S1")});
  // The refusal names the path as joined from the storage's root: /b and "nosuch" give "b/nosuch".
  EXPECT_EQ(d.run([&] { shellSymlink(d.status, d.ctx, "S1", "nosuch", "typo"); }),
            Lines{nothingKnownText("b/nosuch", "S1")});
  EXPECT_FALSE(fs::exists(d.path("work/typo")));
  // A destination that cannot be made: the restore's error alone.
  d.put("work/plain", "x");
  // "plain" is a regular file, so no directory can be made below it.
  Lines l = d.run([&] { shellRestore(d.status, d.ctx, false, "S1", "/", "plain/out"); });
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].rfind("Error: ", 0), 0u) << l[0];
  EXPECT_EQ(d.status, before);
}

} // namespace
} // namespace gvm
