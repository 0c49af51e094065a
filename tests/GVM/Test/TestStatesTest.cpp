// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"
#include "GVM/Knowledge/KnowledgeFixture.hpp"
#include "GVM/Test/TestStates.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using test::content;
using test::Folding;

// Pins the ready-made application states that other tests start from, and the helper that finds
// the file called mutable. The standard states are compared field by field against one table,
// because they may differ only in question mode and kind of knowledge. The helper is tested by
// feeding sightings and misses into a Folding and comparing the index it returns.
TEST(TestStatesTest, StandardStatesDifferInQuestionModeAndKnowledgeOnly) {
  struct Case {
    const char *state;
    GVMState s;
    Interactivity mode;
    const char *knowledge;
  };
  Case cases[] = {
      {"testStateFull", testStateFull(), UseDefault{}, "Ck3_Cs_Ce_Cc_fDDDD"},
      {"testStateAnswer1", testStateAnswer1(), Use{"1"}, "Ck3_Cs_Ce_Cc_fDDDD"},
      {"testStateAnswer2", testStateAnswer2(), Use{"2"}, "Ck3_Cs_Ce_Cc_fDDDD"},
      {"testStateStorages", testStateStorages(), UseDefault{}, "Cs_k3D"},
      {"testStateSeenFilesCounter", testStateSeenFilesCounter(), UseDefault{}, "Ctest-seenfiles_cD"},
      {"testStateSeenFiles", testStateSeenFiles(), UseDefault{}, "test-seenfiles"},
      {"testStateCounter", testStateCounter(), UseDefault{}, "c"},
  };
  for (const Case &c : cases) {
    const GVMState &s = c.s;
    EXPECT_EQ(s._conf_db.mdb_file, "/home/user/.gvm/db") << c.state;
    EXPECT_EQ(s._st_verbosity, (Verbosity{VerbosityLevel::Quiet, true})) << c.state;
    EXPECT_EQ(s._st_interactive, c.mode) << c.state;
    EXPECT_FALSE(s._st_withExif) << c.state;
    EXPECT_FALSE(s._st_withRescan) << c.state;
    EXPECT_EQ(s._st_opEnv.get(), initialOpEnv()) << c.state;
    EXPECT_FALSE(s._st_session.has_value()) << c.state;
    EXPECT_TRUE(s._st_storages.empty()) << c.state;
    EXPECT_EQ(s._st_debugCounter, 0) << c.state;
    EXPECT_EQ(s._st_knowledge->knowledgeName(), c.knowledge) << c.state;
    // Each state is compared with the empty value of its own knowledge kind, so no state may start
    // with facts already learned.
    EXPECT_TRUE(s._st_knowledge->equals(*s._st_knowledge->emptyKnowledge())) << c.state;
  }
}

TEST(TestStatesTest, FileIdStatePrintsAsARecord) {
  std::string shown = showTestState(fidTestState());
  // Only the start, the end and two fields between them are pinned, so other fields can change
  // without breaking this test.
  EXPECT_TRUE(shown.starts_with("GVMState {_conf_db = MetaDB {mdb_file = \"/tmp/no-gvm-db\"}")) << shown;
  EXPECT_NE(shown.find("_verb_level = Chatty"), std::string::npos) << shown;
  EXPECT_NE(shown.find("_st_session = ()"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("_st_knowledge = KnownData {_kd_files = fromList [], _kd_storages = "
                              "fromList [], _kd_contents = fromList [], _kd_priorities = fromList []}}"))
      << shown;
}

// Gives an empty text when nothing was thrown, so comparing with \"\" below tests whether the call
// stopped, whatever its message.
template <class F> std::string fatalText(F &&f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

TEST(TestStatesTest, MutableFileIndexLooksAtTheLatestViewOfTheFirstStorage) {
  Folding f;
  // The sighting in s2 is learned first, and s1 also holds another file. Neither may be chosen:
  // storage order and the exact path decide.
  f.learn(FileSeen{1, content(3), "s2", "mutable"});
  f.learn(FileSeen{1, content(4), "s1", "other"});
  f.learn(FileSeen{2, content(5), "s1", "mutable"});
  EXPECT_EQ(mutableFileIndex(*f.k), f.index(content(5))) << "s1 comes first";
  f.learn(FileSeen{3, content(6), "s1", "mutable"});
  EXPECT_EQ(mutableFileIndex(*f.k), f.index(content(6))) << "the latest identity";

  // A miss at time 4 hides the sighting at time 3. The helper must stop there and not fall back to
  // the older content.
  f.learn(FileMiss{4, "s1", "mutable"});
  EXPECT_NE(fatalText([&] { (void)mutableFileIndex(*f.k); }), "") << "deleted at the latest time";

  Folding dir;
  // A file below the path makes mutable a directory in the view, which has no content to look up.
  dir.learn(FileSeen{1, content(3), "s1", "mutable/inside"});
  EXPECT_NE(fatalText([&] { (void)mutableFileIndex(*dir.k); }), "") << "a directory";
  Folding none;
  EXPECT_NE(fatalText([&] { (void)mutableFileIndex(*none.k); }), "") << "no storage";
}

} // namespace
} // namespace gvm
