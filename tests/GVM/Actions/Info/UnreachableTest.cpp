// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/Unreachable.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;
using infotest::fidNo;
using infotest::miss;
using infotest::see;
using storagetest::Session;

void inEnvironment(Session &s, const Text &env) {
  s.apply(op::StartSession{SessionVersion::V0_1, "x", env, 100, 0});
}

// Present: "Pa" (its root holds its id). Absent: "ab" (no identity file
// left), "xw" (its root now holds another id), "Zo" (mounted with its id,
// but seen only from another environment).
struct Storages {
  TempDir t;
  Storages() {
    for (auto d : {"pa", "ab", "xw", "zo"})
      std::filesystem::create_directories(t / d);
    writeFile(t / "pa/.gvm-id", "Pa");
    writeFile(t / "xw/.gvm-id", "other");
    writeFile(t / "zo/.gvm-id", "Zo");
  }
};

TEST(UnreachableFiles, ContentsWithoutACopyPresentHere) {
  Storages st;
  Session s(VerbosityLevel::Timid);
  auto &c = s.ctx;
  see(c, "Pa", st.t / "pa", "0", fidNo(0)); // index 1: present
  see(c, "Pa", st.t / "pa", "1", fidNo(1)); // 2: present, and absent on ab
  see(c, "ab", st.t / "ab", "1", fidNo(1));
  see(c, "ab", st.t / "ab", "2", fidNo(2)); // 3: on ab only
  see(c, "Pa", st.t / "pa", "3", fidNo(3)); // 4: every copy gone
  miss(c, "Pa", st.t / "pa", "3");
  see(c, "ab", st.t / "ab", "4", fidNo(4)); // 5: on ab and Zo
  inEnvironment(s, "Other");
  see(c, "Zo", st.t / "zo", "4", fidNo(4));
  inEnvironment(s, "E");
  see(c, "xw", st.t / "xw", "5", fidNo(5)); // 6: on xw
  s.fs.clearEvents();

  UnreachableFiles u = showUnreachableFiles(c);
  EXPECT_EQ(u.files, (std::vector<FidIndex>{6, 5, 4, 3}));
  EXPECT_EQ(u.storages, (std::vector<Text>{"Zo", "ab", "xw"}));
  EXPECT_EQ(s.fs.lines(), std::vector<std::string>{"Env: E"});
}

// With every holding storage present only contents without a copy are
// unreachable, and no storage is named.
TEST(UnreachableFiles, OnlyCopylessContentsWhenEverythingIsHere) {
  Storages st;
  Session s(VerbosityLevel::Quiet);
  see(s.ctx, "Pa", st.t / "pa", "a", fidNo(0));
  see(s.ctx, "Pa", st.t / "pa", "b", fidNo(1));
  miss(s.ctx, "Pa", st.t / "pa", "b");
  see(s.ctx, "Pa", st.t / "pa", "c", fidNo(2));
  s.fs.clearEvents();
  UnreachableFiles u = showUnreachableFiles(s.ctx);
  EXPECT_EQ(u.files, std::vector<FidIndex>{2});
  EXPECT_EQ(u.storages, std::vector<Text>{});
  EXPECT_EQ(s.fs.lines(), std::vector<std::string>{}); // "Env: " is Timid

  Session empty(VerbosityLevel::Timid);
  EXPECT_TRUE(showUnreachableFiles(empty.ctx) == UnreachableFiles{});
  EXPECT_EQ(empty.fs.lines(), std::vector<std::string>{"Env: E"});
}

} // namespace
} // namespace gvm
