// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Navigation.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace gvm {
namespace {

using shelltest::ShellFixture;

TEST(ShellStatus, InitialStatus) {
  testsupport::ScriptedFS fs;
  InteractionStatus s = initialStatus(fs);
  EXPECT_EQ(s._is_context, InteractionContext(Local{}));
  EXPECT_EQ(s._is_previousContext, InteractionContext(Local{}));
  EXPECT_EQ(s._is_time, TimeSpec::At(9223372036854775807));
  EXPECT_EQ(s._is_directories, (DirectoryMap{{Local{}, fs.getCurrentDirectory()}}));
  EXPECT_FALSE(s._is_quit);
  EXPECT_FALSE(s._is_commit);
  EXPECT_TRUE(s._is_listA.empty() && s._is_listB.empty());
}

TEST(ShellStatus, ContextOrderAndDefaults) {
  EXPECT_LT(InteractionContext(Local{}), InteractionContext(InStorage{""}));
  EXPECT_LT(InteractionContext(InStorage{"ab"}), InteractionContext(InStorage{"abc"}));
  EXPECT_LT(InteractionContext(InStorage{"AB"}), InteractionContext(InStorage{"ab"}));
  EXPECT_EQ(showInteractionContext(InStorage{"x\"y"}), "InStorage \"x\\\"y\"");
  DirectoryMap none;
  EXPECT_EQ(localDirectory(none), "/");
  EXPECT_EQ(contextDirectory(InStorage{"S"}, none), "/");
  EXPECT_TRUE(none.empty());
}

TEST(ShellStatus, StorageSwitches) {
  ShellFixture f;
  for (const char *sid : {"ab12", "ab34", "cd56", "ab", "abc"})
    f.seeStorage(sid);
  InteractionStatus &s = f.status;

  changeToPreviousContext(s); // right after start: both are Local
  EXPECT_EQ(s._is_context, InteractionContext(Local{}));

  changeStorage(s, f.ctx, "c");
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"cd56"}));
  EXPECT_EQ(s._is_previousContext, InteractionContext(Local{}));

  InteractionStatus before = s;
  changeStorage(s, f.ctx, "ab");  // ab, abc, ab12, ab34
  changeStorage(s, f.ctx, "abc"); // the whole id alone
  changeStorage(s, f.ctx, "x");
  changeStorage(s, f.ctx, "AB"); // case matters
  EXPECT_EQ(f.real.lines(), (std::vector<std::string>{
                                "4 storages starting with ab. Use a more specific id",
                                "No storage id starting with x",
                                "No storage id starting with AB",
                            }));
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"abc"}));
  EXPECT_EQ(s._is_previousContext, InteractionContext(InStorage{"cd56"}));
  s = before;

  // S1, S2, then "cs -" twice swaps them.
  changeStorage(s, f.ctx, "ab1");
  changeStorage(s, f.ctx, "ab3");
  changeToPreviousContext(s);
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"ab12"}));
  EXPECT_EQ(s._is_previousContext, InteractionContext(InStorage{"ab34"}));
  changeToPreviousContext(s);
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"ab34"}));
  EXPECT_EQ(s._is_previousContext, InteractionContext(InStorage{"ab12"}));

  // The current storage again: previous becomes that same storage.
  changeStorage(s, f.ctx, "ab3");
  changeToPreviousContext(s);
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"ab34"}));

  // "cs" while Local: the previous context is Local, "cs -" stays.
  changeToLocal(s);
  changeToLocal(s);
  changeToPreviousContext(s);
  EXPECT_EQ(s._is_context, InteractionContext(Local{}));
}

TEST(ShellStatus, ChangeStorageWithNoKnowledge) {
  ShellFixture f;
  changeStorage(f.status, f.ctx, "");
  EXPECT_EQ(f.real.lines(), std::vector<std::string>{"No storage id starting with "});
  EXPECT_EQ(f.status._is_context, InteractionContext(Local{}));
}

TEST(ShellStatus, CdInAStorage) {
  ShellFixture f;
  f.seeStorage("S");
  InteractionStatus &s = f.status;
  const Text local = s._is_directories.at(Local{});
  changeStorage(s, f.ctx, "S");
  EXPECT_EQ(contextDir(s), "/");
  struct Step {
    const char *dir, *after;
  };
  for (Step st : {Step{"photos", "/photos"}, Step{"..", "/"}, Step{"..", "/"}, Step{"/x", "/x"},
                  Step{".", "/x"}, Step{"nosuchdir", "/x/nosuchdir"}, Step{"/a/b/c", "/a/b/c"},
                  Step{"../../d", "/a/d"}}) {
    changeDirectory(s, f.ctx, st.dir);
    EXPECT_EQ(contextDir(s), st.after) << st.dir;
  }
  set_is_time(s, TimeSpec::Merged());
  // Leaving and coming back keeps each context's directory; "cd" never
  // touches the contexts or the time.
  changeToLocal(s);
  EXPECT_EQ(localDir(s), local);
  changeDirectory(s, f.ctx, "..");
  changeToPreviousContext(s);
  EXPECT_EQ(s._is_context, InteractionContext(InStorage{"S"}));
  EXPECT_EQ(contextDir(s), "/a/d");
  EXPECT_EQ(s._is_time, TimeSpec::Merged());
  EXPECT_EQ(localDir(s), std::filesystem::path(f.root).parent_path().string());
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellStatus, CdLocally) {
  ShellFixture f;
  f.mkdir("d/e");
  f.put("file", "x");
  ASSERT_EQ(::symlink((f.root + "/d/e").c_str(), f.path("link").c_str()), 0);
  InteractionStatus &s = f.status;
  const InteractionStatus start = s;

  changeDirectory(s, f.ctx, "d/./e/..");
  EXPECT_EQ(localDir(s), f.path("d"));
  changeDirectory(s, f.ctx, "../link"); // the link's target is stored
  EXPECT_EQ(localDir(s), f.path("d/e"));
  changeDirectory(s, f.ctx, f.root); // absolute
  EXPECT_EQ(localDir(s), f.root);

  for (const char *bad : {"missing", "file", "missing/.."}) {
    changeDirectory(s, f.ctx, bad);
    EXPECT_EQ(s, start) << bad;
  }
  set_localDir(s, "/");
  changeDirectory(s, f.ctx, "..");
  EXPECT_EQ(localDir(s), "/");
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellStatus, OnContextPassesTheStatus) {
  ShellFixture f;
  std::string seen;
  auto run = [&] {
    onContext(
        f.status, f.ctx, [&](InteractionStatus &, ActionContext &) { seen = "local"; },
        [&](InteractionStatus &, ActionContext &, const Text &sid) { seen = "in " + sid; });
  };
  run();
  EXPECT_EQ(seen, "local");
  set_is_context(f.status, InStorage{"S"});
  run();
  EXPECT_EQ(seen, "in S");
}

} // namespace
} // namespace gvm
