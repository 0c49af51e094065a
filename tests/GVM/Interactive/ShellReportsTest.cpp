// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Reports.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Interactive/GrammarActions.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using infotest::fidNo;
using infotest::miss;
using infotest::see;
using shelltest::ShellFixture;
using Lines = std::vector<std::string>;

TEST(ShellReports, ShortenText) {
  EXPECT_EQ(shortenId(""), "...");
  EXPECT_EQ(shortenId("abc"), "abc...");
  EXPECT_EQ(shortenId("abcdef"), "abcdef...");
  EXPECT_EQ(shortenId("abcdefgh"), "abcdef...");
  EXPECT_EQ(shortenText("xyz", 1), "x...");
  // Characters, not bytes.
  EXPECT_EQ(shortenText("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...");
}

TEST(ShellReports, ListDirectoryLocally) {
  ShellFixture f;
  f.put("d/a.txt", "1");
  f.put("d/a-b", "2");
  f.mkdir("d/a");
  f.mkdir("e");
  std::filesystem::create_directory_symlink("a", f.path("d/la")); // followed
  std::filesystem::create_symlink("a.txt", f.path("d/lf"));
  set_localDir(f.status, f.path("d"));
  shellListDirectory(f.status, f.ctx, "");
  EXPECT_EQ(f.real.lines(), (Lines{"../", "./", "a-b", "a.txt", "a/", "la/", "lf"}));
  f.real.clearEvents();
  shellListDirectory(f.status, f.ctx, "../e");
  shellListDirectory(f.status, f.ctx, f.path("e"));
  EXPECT_EQ(f.real.lines(), (Lines{"../", "./", "../", "./"}));
  f.real.clearEvents();
  // A file cannot be listed: one warning, nothing else.
  shellListDirectory(f.status, f.ctx, "a.txt");
  Lines l = f.real.lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].rfind("Warning: ", 0), 0u) << l[0];
}

TEST(ShellReports, ListDirectoryInAStorage) {
  ShellFixture f;
  f.real.time = 100;
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S1", "/s", "photos/a.jpg", fidNo(1));
    see(f.ctx, "S1", "/s", "photos/old/b.jpg", fidNo(2));
    see(f.ctx, "S1", "/s", "gone/c", fidNo(3));
    see(f.ctx, "S1", "/s", fromOsBytes("bad\xff"), fidNo(4));
  });
  f.real.time = 200;
  withSession(f.ctx, "E", [&] { miss(f.ctx, "S1", "/s", "gone/c"); });
  set_is_context(f.status, InStorage{"S1"});
  set_contextDir(f.status, "/photos/old");
  struct Case {
    TimeSpec time;
    const char *path;
    Lines expected;
  };
  const TimeSpec latest = TimeSpec::At(latestStoryTime);
  const Case cases[] = {
      {latest, "", {"b.jpg"}},
      {latest, "/", {fromOsBytes("bad\xff"), "photos/"}},
      {latest, "/photos/a.jpg", {"photos/a.jpg"}},
      {latest, "..", {"a.jpg", "old/"}},
      {latest, "/gone", {}},
      {TimeSpec::Merged(), "/gone", {"c"}},
      {TimeSpec::At(50), "/", {}},
      {latest, "/nosuch", {}},
  };
  for (const Case &c : cases) {
    f.real.clearEvents();
    set_is_time(f.status, c.time);
    shellListDirectory(f.status, f.ctx, c.path);
    EXPECT_EQ(f.real.lines(), c.expected) << c.path;
  }
  set_is_context(f.status, InStorage{"S9"});
  f.real.clearEvents();
  shellListDirectory(f.status, f.ctx, "/");
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellReports, KnowledgeSizeNamesEveryPart) {
  ShellFixture f;
  shellShowKnowledgeSize(f.ctx);
  const Lines names{"k3.files", "k3.storages", "k3.contents", "k3.priorities", "k3", "s", "e",
                    "c", "f", "Cc_fD", "Ce_Cc_fDD", "Cs_Ce_Cc_fDDD", "Ck3_Cs_Ce_Cc_fDDDD"};
  Lines l = f.real.lines();
  ASSERT_EQ(l.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string head = "(\"" + names[i] + "\",";
    EXPECT_EQ(l[i].substr(0, head.size()), head);
    EXPECT_EQ(l[i].back(), ')');
  }
}

TEST(ShellReports, Storages) {
  ShellFixture f;
  shellShowStorages(f.ctx);
  EXPECT_TRUE(f.real.lines().empty());
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "abcdef12", "/s", "x", fidNo(1));
    see(f.ctx, "abcdef34", "/t", "x", fidNo(2));
    shellLabelStorage(f.ctx, "abcdef34", "first");
    shellLabelStorage(f.ctx, "abcdef34", "my old disk");
    shellLabelStorage(f.ctx, "ab", "");
  });
  shellShowStorages(f.ctx);
  EXPECT_EQ(f.real.lines(), (Lines{"ab... ", "abcdef...", "abcdef... my old disk"}));
}

TEST(ShellReports, Unreachable) {
  ShellFixture f;
  f.storage("here", "S1");
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S1", f.path("here"), "a", fidNo(1));
    see(f.ctx, "S2", f.path("absent"), "b", fidNo(2));
    see(f.ctx, "S1", f.path("here"), "c", fidNo(3));
    see(f.ctx, "S3", f.path("absent3"), "c", fidNo(3));
    see(f.ctx, "S1", f.path("here"), "d", fidNo(4));
    miss(f.ctx, "S1", f.path("here"), "d");
    see(f.ctx, "S4", f.path("here"), "e", fidNo(5));
  });
  withSession(f.ctx, "E", [&] { shellShowUnreachable(f.ctx); });
  EXPECT_EQ(f.real.lines(),
            (Lines{"File IDs currently unreachable:", "5", "4", "2",
                   "Previous files are contained in storages:", "S2...", "S4..."}));
}

TEST(ShellReports, Sessions) {
  ShellFixture f;
  // No database made yet: no session, and nothing to warn of.
  withSession(f.ctx, "E", [&] {
    shellShowSessions(f.ctx);
    EXPECT_EQ(f.real.lines(), Lines{"Warning: uncommited data will not appear"});
  });
  f.real.ids = {"sess1"};
  f.real.time = 1481500800;
  withSession(f.ctx, "E", [&] { shellLabelStorage(f.ctx, "S", "L"); });
  f.real.clearEvents();
  withSession(f.ctx, "E", [&] {
    shellLabelStorage(f.ctx, "S", "M");
    shellShowSessions(f.ctx);
  });
  Lines l = f.real.lines();
  ASSERT_EQ(l.size(), 2u) << ::testing::PrintToString(l);
  EXPECT_EQ(l[0], "Warning: uncommited data will not appear");
  EXPECT_EQ(l[1].rfind("V0_1 sess1 E 2016-12-12T00:00:00 ", 0), 0u) << l[1];
  // A last header cut by the end of the file: the reader's one warning.
  const std::string db = f.path("db.gvm");
  std::string bytes = shelltest::readFile(db);
  shelltest::writeFile(db, bytes + bytes.substr(0, 10));
  f.real.clearEvents();
  withSession(f.ctx, "E", [&] { shellShowSessions(f.ctx); });
  l = f.real.lines();
  ASSERT_EQ(l.size(), 4u) << ::testing::PrintToString(l);
  EXPECT_EQ(l[3], cutOffReadWarning(db, 10));
  // A database that cannot be read is warned of; a file that is none stops.
  std::filesystem::remove(db);
  std::filesystem::create_directory(db);
  f.real.clearEvents();
  shellShowSessions(f.ctx);
  l = f.real.lines();
  ASSERT_EQ(l.size(), 2u) << ::testing::PrintToString(l);
  EXPECT_EQ(l[1].rfind("Warning: " + db + ": ", 0), 0u) << l[1];
  std::filesystem::remove(db);
  shelltest::writeFile(db, "X");
  try {
    shellShowSessions(f.ctx);
    ADD_FAILURE() << "no stop";
  } catch (const IOFailureStop &e) {
    EXPECT_EQ(e.message(), db + ": not a gravenmoor database (Wrong tag: (code 88))");
  }
}

TEST(ShellReports, SettingsAndStats) {
  ShellFixture f;
  f.ctx.state()._st_withRescan = false;
  f.ctx.state()._st_verbosity = Verbosity{VerbosityLevel::Chatty, true};
  shellShowSettings(f.ctx);
  shellShowStats(f.ctx);
  EXPECT_EQ(f.real.lines(), (Lines{"Rescan: False", "Verbosity level: Chatty", "Tracing: True",
                                   "facts\t0", "files\t0", "total size\t0"}));
}

TEST(ShellReports, StorageReport) {
  ShellFixture f;
  f.storage("mounted", "S1");
  f.storage("newline", "S1\n");
  f.real.time = 100;
  withSession(f.ctx, "other", [&] { see(f.ctx, "S1", "/far", "a", fidNo(1, 1000)); });
  f.real.time = 200;
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S1", f.path("newline"), "b", fidNo(2, 2000));
    see(f.ctx, "S1", f.path("unmounted"), "b2", fidNo(2, 2000));
    see(f.ctx, "S1", f.path("mounted"), "c", fidNo(3, 1234567));
    shellLabelStorage(f.ctx, "S1", "old");
    shellLabelStorage(f.ctx, "S1", "new");
  });
  withSession(f.ctx, "E", [&] { shellInfoStorage(f.status, f.ctx, "S1"); });
  EXPECT_EQ(f.real.lines(), (Lines{"Info for storage S1", "new", "old",
                                   "Seen on env E in " + f.path("mounted"),
                                   "Seen on env E in " + f.path("unmounted"),
                                   "Seen on env E in " + f.path("newline"),
                                   "Seen on env other in /far", "Currently on " + f.path("mounted"),
                                   "4 files", "1,239,567 bytes"}));
  struct Case {
    TimeSpec time;
    const char *sid;
    Lines tail;
  };
  const Case cases[] = {
      {TimeSpec::At(50), "S1", {"0 files", "0 bytes"}},
      {TimeSpec::At(150), "S1", {"1 files", "1,000 bytes"}},
      {TimeSpec::Merged(), "S1", {"4 files", "1,239,567 bytes"}},
      {TimeSpec::At(latestStoryTime), "S", {"0 files", "0 bytes"}},
  };
  for (const Case &c : cases) {
    f.real.clearEvents();
    set_is_time(f.status, c.time);
    withSession(f.ctx, "E", [&] { shellInfoStorage(f.status, f.ctx, c.sid); });
    Lines l = f.real.lines();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(Lines(l.end() - 2, l.end()), c.tail) << c.sid;
  }
  EXPECT_EQ(f.real.lines().size(), 3u); // an unknown id: nothing known of it
}

TEST(ShellReports, DebugDump) {
  ShellFixture empty;
  empty.put("x", "1");
  shellDebugDump(empty.status, empty.ctx);
  Lines l = empty.real.lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "2");
  EXPECT_NE(l[1].find("(False,Completion {replacement = \"x\""), std::string::npos);
  EXPECT_NE(l[1].find("(True,Completion {replacement = \"./\""), std::string::npos);

  ShellFixture f;
  f.real.time = 100;
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "B", "/b", "\xc3\xa9" "1", fidNo(1));
    see(f.ctx, "A", "/a", "d/f", fidNo(2));
  });
  f.real.time = 200;
  withSession(f.ctx, "E", [&] { miss(f.ctx, "A", "/a", "d/f"); });
  set_is_context(f.status, InStorage{"B"});
  shellDebugDump(f.status, f.ctx);
  const Knowledge &k = *f.ctx.state()._st_knowledge;
  Lines expected{std::to_string(std::string("[([\"\\233\\&1\"],1)]").size()),
                 showDebugStoryTree(kd_contents(k).at("A")),
                 showDebugStoryTree(kd_contents(k).at("B")),
                 "[(False,Completion {replacement = \"\\233\\&1\", display = \"\\233\\&1\", "
                 "isFinished = True})]"};
  EXPECT_EQ(f.real.lines(), expected);
  // The time changes the size line only.
  f.real.clearEvents();
  set_is_time(f.status, TimeSpec::At(150));
  shellDebugDump(f.status, f.ctx);
  expected[0] = std::to_string(std::string("[([\"d\",\"f\"],2),([\"\\233\\&1\"],1)]").size());
  EXPECT_EQ(f.real.lines(), expected);
}

} // namespace
} // namespace gvm
