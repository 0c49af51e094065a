// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/CommandRun.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

// The same steps on a side: a read, the composed existence test on a file, a
// directory and a missing path, and the byte buffer.
void runSteps(FileSystemSide &side, const TempDir &dir) {
  writeFile(dir / "f", "x");
  IOWithBuffer &fs = side.fs();
  EXPECT_EQ(fs.bufferLength(), 0);
  EXPECT_EQ(fs.readFromFile(dir / "f").value(), "x");
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir / "f"), IsFileOrDirectory::IsFile);
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir.path()), IsFileOrDirectory::IsDirectory);
  EXPECT_EQ(fs.doesFileOrDirectoryExist(dir / "none"), std::nullopt);
  fs.appendToBuffer("op");
  EXPECT_EQ(fs.bufferLength(), 2);
}

TEST(FileSystemSide, TheLoggingSideLogsWhatThePlainSideDoesAlike) {
  TempDir dir;
  RealFS real;
  const std::string log = dir / "ops.log";

  FileSystemSide plain(real, false, log);
  EXPECT_FALSE(plain.logging());
  runSteps(plain, dir);
  EXPECT_FALSE(std::filesystem::exists(log));

  FileSystemSide logging(real, true, log);
  EXPECT_TRUE(logging.logging());
  runSteps(logging, dir);
  // The existence test is the byte-buffer layer's: one or two plain tests,
  // never a line of its own name.
  auto q = [](const std::string &p) { return "\"" + p + "\"\n"; };
  EXPECT_EQ(readFile(log),
            "readFromFile: " + q(dir / "f") + "doesFileExist: " + q(dir / "f") +
                "doesFileExist: " + q(dir.path()) + "doesDirectoryExist: " + q(dir.path()) +
                "doesFileExist: " + q(dir / "none") + "doesDirectoryExist: " + q(dir / "none"));
}

TEST(FileSystemSide, EachCommandStartsWithoutABuffer) {
  TempDir dir;
  RealFS real;
  for (bool logging : {false, true}) {
    FileSystemSide first(real, logging, dir / "ops.log");
    first.fs().appendToBuffer("abc");
    FileSystemSide next(real, logging, dir / "ops.log");
    EXPECT_EQ(next.fs().bufferLength(), 0);
    EXPECT_EQ(next.fs().bufferContents().count, 0);
  }
}

// A command's steps through the whole context: the database opened (not
// there yet: the empty log), one session recorded through the action
// context's buffer and appended, which creates the file. Both contexts write
// the same session; only the logging one writes lines, starting with the
// look for the database file and ending with the session's append.
TEST(CommandContext, ACommandsSessionReachesTheDatabaseInBothContexts) {
  TempDir dir;
  RealFS real;
  const std::string log = dir / "ops.log";
  for (bool logging : {false, true}) {
    RunConf conf = defaultRunConf(dir.path());
    conf.rc_dbFile = dir / (logging ? "logged.gvm" : "plain.gvm");
    CommandContext c(real, logging, commandInitialState(conf, *storagesKnowledge()), log);
    ActionContext &ctx = c.action();
    openDatabaseToRecord(ctx, CacheSerialization::BinaryCache);
    EXPECT_FALSE(std::filesystem::exists(conf.rc_dbFile));
    withSession(ctx, "env", [&] {
      recordOp(ctx, op::AddStorageLabel{"sid", "label"});
      EXPECT_GT(c.side().fs().bufferLength(), 0);
    });
    EXPECT_EQ(c.side().fs().bufferLength(), 0);
    EXPECT_EQ(seenStorages(ctx.state()._st_knowledge.get()).count("sid"), 1u);

    SplitLog sessions = splitSessions(readFile(conf.rc_dbFile));
    ASSERT_EQ(sessions.sessions.size(), 1u);
    EXPECT_EQ(sessions.sessions[0].header.sdat_env, "env");
    if (!logging) {
      EXPECT_FALSE(std::filesystem::exists(log));
      continue;
    }
    std::string lines = readFile(log);
    const std::string db = "\"" + conf.rc_dbFile + "\"\n";
    EXPECT_TRUE(lines.starts_with("doesFileExist: " + db)) << lines;
    EXPECT_TRUE(lines.ends_with("appendBLsToFile: " + db)) << lines;
  }
}

TEST(CommandRun, TheInitialStateCarriesTheRunSettings) {
  RunConf conf = defaultRunConf("/h/.gvm");
  conf.rc_useExif = false;
  conf.rc_rescan = true;
  const std::pair<int64_t, VerbosityLevel> levels[] = {{0, VerbosityLevel::Quiet},
                                                       {1, VerbosityLevel::Timid},
                                                       {2, VerbosityLevel::Chatty},
                                                       {3, VerbosityLevel::SayAll},
                                                       {4, VerbosityLevel::SayAll}};
  for (auto [count, level] : levels) {
    conf.rc_verbosity = count;
    GVMState s = commandInitialState(conf, *knownDataKnowledge());
    EXPECT_EQ(s._st_verbosity, (Verbosity{level, true})) << count;
    EXPECT_EQ(s._conf_db.mdb_file, "/h/.gvm/db.gvm");
    EXPECT_EQ(s._st_interactive, Interactivity(Ask{}));
    EXPECT_FALSE(s._st_withExif);
    EXPECT_TRUE(s._st_withRescan);
    EXPECT_FALSE(s._st_session);
    EXPECT_TRUE(s._st_storages.empty());
    EXPECT_EQ(s._st_debugCounter, 0);
    EXPECT_TRUE(s._st_knowledge.get().equals(*knownDataKnowledge()));
  }
}

} // namespace
} // namespace gvm
