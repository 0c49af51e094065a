// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace gvm {
namespace {

// The 128 bits are written as 32 digits without dashes. Digit 12 holds the version, 4. Digit 16
// starts with the variant bits 10, which leaves 8, 9, a or b.
TEST(RandomUUID, IsVersionFourInLowerCaseHex) {
  for (int k = 0; k < 200; ++k) {
    Text id = newRandomUUID();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[16]), std::string::npos) << id;
  }
}

// Each thread fills its own vector, so no lock is needed, and both are joined before the vectors
// are read. Any repeat, within a thread or between the two, would leave the set below 1000.
TEST(RandomUUID, DrawsDifferAcrossThreads) {
  std::vector<Text> a, b;
  std::thread t1([&] {
    for (int k = 0; k < 500; ++k)
      a.push_back(newRandomUUID());
  });
  std::thread t2([&] {
    for (int k = 0; k < 500; ++k)
      b.push_back(newRandomUUID());
  });
  t1.join();
  t2.join();
  std::set<Text> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 1000u);
}

class StatFileSize : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and a fresh UUID keep test runs going on at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("gvm-stat-" + std::to_string(::getpid()) + "-" + newRandomUUID());
    std::filesystem::create_directory(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char *name) const { return (dir_ / name).string(); }
  void write(const char *name, std::string_view content) const {
    // The stream is a temporary, closed at the end of this statement, so the content is in the
    // file before a test asks for its size.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::filesystem::path dir_;
};

TEST_F(StatFileSize, GivesTheSizeFollowingLinks) {
  write("empty", "");
  write("ten", "0123456789");
  std::filesystem::create_symlink(path("ten"), path("link"));
  EXPECT_EQ(statFileSize(path("empty")), 0);
  EXPECT_EQ(statFileSize(path("ten")), 10);
  // 10 is the size of the target; the link's own size would be the length of the path it stores.
  EXPECT_EQ(statFileSize(path("link")), 10);
}

TEST_F(StatFileSize, NamesWithNonUtf8BytesReachTheSystem) {
  Text name = fromOsBytes("caf\xE9");
  // The file is created under the raw byte E9, which is not valid UTF-8 alone, while its size is
  // asked for under the text from fromOsBytes. The answer 3 needs both to reach the same file.
  std::ofstream(dir_.string() + "/caf\xE9", std::ios::binary) << "abc";
  EXPECT_EQ(statFileSize(dir_.string() + "/" + name), 3);
}

// Because links are followed, a link to nothing fails with the same message as a missing file,
// naming the path asked for and not the link's target.
TEST_F(StatFileSize, MissingFileOrDanglingLinkFails) {
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  for (const char *name : {"missing", "dangling"}) {
    auto r = statFileSize(path(name));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              path(name) + ": getFileStatus: does not exist (No such file or directory)");
  }
}

TEST_F(StatFileSize, EmbeddedNulNamesNothingNotTheCutName) {
  write("a", "xyz");
  // File "a" exists, so a name cut at the NUL would succeed with size 3; the call has to fail
  // instead.
  auto r = statFileSize(path("a") + std::string(1, '\0') + "b");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("getFileStatus: does not exist"), std::string::npos)
      << r.error().text();
}

} // namespace
} // namespace gvm
