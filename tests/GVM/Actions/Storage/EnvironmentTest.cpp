// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Environment.hpp"

#include "GVM/Actions/Storage/StorageFixture.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;
using storagetest::ReadLogFS;
using storagetest::Session;

TEST(EnvironmentId, ExistingFileIsTheIdAsItIs) {
  for (Text content : {"abc", "abc\n", ""}) {
    TempDir t;
    std::filesystem::create_directories(t / ".gvm");
    writeFile(t / ".gvm/env-id", content);
    testsupport::ScriptedFS fs;
    fs.ids = {"unused"};
    EXPECT_EQ(loadEnvironmentId(fs, t / ".gvm"), content);
    EXPECT_EQ(readFile(t / ".gvm/env-id"), content);
    EXPECT_EQ(fs.ids.size(), 1u); // no id was made
  }
}

TEST(EnvironmentId, CreatedOnceOnTheFirstRun) {
  TempDir t;
  RealFS fs;
  Text id = loadEnvironmentId(fs, t / ".gvm");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), Text::npos);
  EXPECT_EQ(readFile(t / ".gvm/env-id"), id);
  EXPECT_EQ(loadEnvironmentId(fs, t / ".gvm"), id);
  EXPECT_EQ(readFile(t / ".gvm/env-id"), id);

  // The directory already there: only the file is made.
  TempDir u;
  Text id2 = loadEnvironmentId(fs, u.path());
  EXPECT_EQ(readFile(u / "env-id"), id2);
}

TEST(EnvironmentId, FailuresStopTheProgram) {
  TempDir t;
  RealFS fs;
  // No home directory: its parents are never made.
  EXPECT_THROW(loadEnvironmentId(fs, t / "home/.gvm"), FatalError);
  EXPECT_FALSE(std::filesystem::exists(t / "home"));
  // "env-id" is a directory.
  std::filesystem::create_directories(t / "a/env-id");
  EXPECT_THROW(loadEnvironmentId(fs, t / "a"), FatalError);

  // A file that cannot be read is never given a second id.
  std::filesystem::create_directories(t / "b");
  writeFile(t / "b/env-id", "old");
  ReadLogFS refusing;
  refusing.unreadable = {t / "b/env-id"};
  try {
    loadEnvironmentId(refusing, t / "b");
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Cannot read environment identity file: " + (t / "b/env-id") +
                               ": openFile: permission denied (Permission denied)");
  }
  EXPECT_EQ(readFile(t / "b/env-id"), "old");
}

// Storage "s" seen at two roots here and one elsewhere, "o" only elsewhere,
// "x" at a root whose file holds another text, "n" at one whose id has a
// line end.
TEST(StoragesPresent, RootsHoldingTheirIdFromHere) {
  TempDir t;
  for (auto d : {"s1", "s2", "s3", "o1", "x1", "n1"})
    std::filesystem::create_directories(t / d);
  writeFile(t / "s1/.gvm-id", "s");
  writeFile(t / "s2/.gvm-id", "s");
  writeFile(t / "s3/.gvm-id", "s");
  writeFile(t / "o1/.gvm-id", "o");
  writeFile(t / "x1/.gvm-id", "s");
  writeFile(t / "n1/.gvm-id", "n\n");

  for (auto level : {VerbosityLevel::Quiet, VerbosityLevel::Timid}) {
    Session s(level);
    s.apply(op::StartSession{SessionVersion::V0_1, "a", "Other", 50, 0});
    s.apply(op::WithStorage{"s", t / "s3"});
    s.apply(op::WithStorage{"o", t / "o1"});
    s.apply(op::StartSession{SessionVersion::V0_1, "b", "E", 60, 0});
    s.apply(op::WithStorage{"s", t / "s1"});
    s.apply(op::WithStorage{"s", t / "s2"}); // the most recent sighting
    s.apply(op::WithStorage{"x", t / "x1"});
    s.apply(op::WithStorage{"n", t / "n1"});

    EnvironmentRoots want = {{"n", {}}, {"o", {}}, {"s", {t / "s2", t / "s1"}}, {"x", {}}};
    EXPECT_EQ(showEnvironment(s.ctx), want);
    EXPECT_EQ(s.fs.lines(), level == VerbosityLevel::Quiet ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"Env: E"});
    // Roots seen only from elsewhere are never read.
    EXPECT_EQ(s.fs.reads, (std::vector<Text>{t / "n1/.gvm-id", t / "s2/.gvm-id", t / "s1/.gvm-id",
                                             t / "x1/.gvm-id"}));
  }

  Session empty(VerbosityLevel::Timid);
  EXPECT_TRUE(showEnvironment(empty.ctx).empty());
  EXPECT_EQ(empty.fs.lines(), std::vector<std::string>{"Env: E"});
}

} // namespace
} // namespace gvm
