// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/GVMMonad.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Op/Show.hpp"
#include "support/CatchOf.hpp"
#include "support/ScriptedFS.hpp"

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <random>

namespace gvm {
namespace {

using V = VerbosityLevel;
using testsupport::ScriptedFS;

// Hands back the text of the FatalError that f throws. If f returns normally the result is "no
// stop", so a stop that does not come shows up as a string mismatch; an exception of another type
// goes on to the test framework.
std::string fatalMessage(const std::function<void()> &f) {
  try {
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "no stop";
}

// The two flags are exif on and rescan off, in that order, as the WholeState test prints them.
// Tests that learn facts and count storages pass appKnowledge() in place of the default.
GVMState someState(KnowledgePtr k = unitKnowledge()) {
  return initialGVMState(*k, MetaDB{"db.gvm"}, Verbosity{}, Ask{}, true, false, std::nullopt);
}

TEST(GVMStateVerbosity, ConversionsAndTheirStops) {
  // Covers each valid tag, 0 for Quiet up to 3 for SayAll; the stops below use -1 and 4, the
  // nearest tags outside either end.
  for (int64_t n = 0; n <= 3; ++n)
    EXPECT_EQ(fromEnumVerbosityLevel(toEnumVerbosityLevel(n)), n);
  EXPECT_EQ(fatalMessage([] { toEnumVerbosityLevel(-1); }),
            "toEnum{VerbosityLevel}: tag (-1) is outside of enumeration's range (0,3)");
  EXPECT_EQ(fatalMessage([] { toEnumVerbosityLevel(4); }),
            "toEnum{VerbosityLevel}: tag (4) is outside of enumeration's range (0,3)");
  // Stepping does not wrap around: past the last or before the first level it stops with a
  // message.
  EXPECT_EQ(fatalMessage([] { succVerbosityLevel(V::SayAll); }),
            "succ{VerbosityLevel}: tried to take `succ' of last tag in enumeration");
  EXPECT_EQ(fatalMessage([] { predVerbosityLevel(V::Quiet); }),
            "pred{VerbosityLevel}: tried to take `pred' of first tag in enumeration");
  EXPECT_EQ(succVerbosityLevel(V::Chatty), V::SayAll);
  EXPECT_EQ(predVerbosityLevel(V::Timid), V::Quiet);
  // More "verbose" options than levels: the highest level.
  EXPECT_EQ(verbosityLevelOfCount(0), V::Quiet);
  EXPECT_EQ(verbosityLevelOfCount(2), V::Chatty);
  // A count of 7 is clamped to SayAll, whereas toEnumVerbosityLevel already stops at 4.
  EXPECT_EQ(verbosityLevelOfCount(7), V::SayAll);
  EXPECT_LT(V::Quiet, V::Timid);
  EXPECT_EQ(std::max(V::Timid, V::Chatty), V::Chatty);
}

TEST(GVMStateVerbosity, Ranges) {
  using L = std::vector<V>;
  EXPECT_EQ(enumFromVerbosityLevel(V::Timid), (L{V::Timid, V::Chatty, V::SayAll}));
  // Without a second element the range counts upwards, so a start (2) above its end (1) gives an
  // empty list, not a descending one.
  EXPECT_EQ(enumFromToVerbosityLevel(V::Chatty, V::Timid), L{});
  // The step is the difference of the first two levels. From 0 to 2 it is 2, and the next tag, 4,
  // is past SayAll, so the list ends at Chatty.
  EXPECT_EQ(enumFromThenVerbosityLevel(V::Quiet, V::Chatty), (L{V::Quiet, V::Chatty}));
  // A downward step works the same way: 3 to 1 is -2, and -1 would lie below Quiet.
  EXPECT_EQ(enumFromThenVerbosityLevel(V::SayAll, V::Timid), (L{V::SayAll, V::Timid}));
  EXPECT_EQ(enumFromThenVerbosityLevel(V::SayAll, V::Chatty),
            (L{V::SayAll, V::Chatty, V::Timid, V::Quiet}));
  EXPECT_EQ(enumFromThenToVerbosityLevel(V::Quiet, V::Timid, V::Chatty),
            (L{V::Quiet, V::Timid, V::Chatty}));
  // The limit is included and ends the list early: tags 3, 2, 1, without going on to Quiet.
  EXPECT_EQ(enumFromThenToVerbosityLevel(V::SayAll, V::Chatty, V::Timid),
            (L{V::SayAll, V::Chatty, V::Timid}));
}

TEST(GVMStatePrinting, SmallValues) {
  // prec is the precedence of the surrounding text. At 11, the place of a function argument, a
  // value with fields or an argument gets parentheses; at 0 it does not, and a bare constructor
  // name has none at either.
  auto at = [](int prec, auto shows, const auto &v) {
    std::string out;
    shows(out, prec, v);
    return out;
  };
  EXPECT_EQ(at(0, showsValue<Verbosity>, Verbosity{}),
            "Verbosity {_verb_level = Quiet, _verb_tracing = True}");
  EXPECT_EQ(at(11, showsValue<Verbosity>, Verbosity{V::SayAll, false}),
            "(Verbosity {_verb_level = SayAll, _verb_tracing = False})");
  EXPECT_EQ(at(11, showsPrecVerbosityLevel, V::Chatty), "Chatty");
  EXPECT_EQ(at(11, showsPrecInteractivity, Interactivity{Ask{}}), "Ask");
  EXPECT_EQ(at(11, showsPrecInteractivity, Interactivity{UseDefault{}}), "UseDefault");
  EXPECT_EQ(at(0, showsPrecInteractivity, Interactivity{Use{"2"}}), "Use \"2\"");
  EXPECT_EQ(at(11, showsPrecInteractivity, Interactivity{Use{"a\"b"}}), "(Use \"a\\\"b\")");
  // The parentheses come from precedence 11 alone: a negative number in a record field gets none
  // of its own.
  EXPECT_EQ(at(11, showsValue<ActiveSession>, ActiveSession{"e", -5}),
            "(ActiveSession {_as_envid = \"e\", _as_time = -5})");
  EXPECT_EQ(Interactivity{Use{"x"}}, Interactivity{Use{"x"}});
  EXPECT_NE(Interactivity{Use{"x"}}, Interactivity{Use{"y"}});
  EXPECT_NE(Interactivity{Use{"x"}}, Interactivity{UseDefault{}});
}

TEST(GVMStatePrinting, WholeState) {
  GVMState s = someState();
  // One storage without a session id and one with it, to show both the Nothing and the Just form.
  s._st_storages = {{"/a", std::nullopt}, {"/b", Text("sid")}};
  s._st_session = ActiveSession{"env", 7};
  // Fixes the order and spelling of the fields. The operation environment's part is taken from
  // showOpEnv itself, so a change of its form does not fail this test.
  EXPECT_EQ(showGVMState(s),
            "GVMState {_conf_db = MetaDB {mdb_file = \"db.gvm\"}, _st_verbosity = Verbosity "
            "{_verb_level = Quiet, _verb_tracing = True}, _st_interactive = Ask, _st_withExif = "
            "True, _st_withRescan = False, _st_opEnv = " +
                showOpEnv(initialOpEnv()) +
                ", _st_session = ActiveSession {_as_envid = \"env\", _as_time = 7}, "
                "_st_storages = fromList [(\"/a\",Nothing),(\"/b\",Just \"sid\")], "
                "_st_debugCounter = 0, _st_knowledge = ()}");
  // A missing session prints as (), unlike a missing storage id, which prints as Nothing.
  s._st_session.reset();
  EXPECT_NE(showGVMState(s).find("_st_session = (), "), std::string::npos);
}

// A change to the state recorded as one operation, as recording does it.
void learnStorage(GVMState &s, const Text &sid) {
  // env stays in use for both operations, so no copy of s may be taken in between: the copy would
  // share this value, and a later write through env would show in it too.
  OpEnv &env = s._st_opEnv.edit();
  // The range expression is evaluated once, before the first learnFact, so the facts are learned
  // with the ids env holds after the operation.
  for (const Fact &f : interpretOp(env, op::StartSession{SessionVersion::V0_1, "", "e", 1, 0}))
    s._st_knowledge.edit().learnFact(env._openv_fids, f);
  for (const Fact &f : interpretOp(env, op::WithStorage{sid, "/r"}))
    s._st_knowledge.edit().learnFact(env._openv_fids, f);
}

TEST(GVMStateSaves, ShareUntilAChangeAndRollBack) {
  ScriptedFS real;
  IOWithBuffer buffer(real);
  ActionContext ctx(buffer, someState(appKnowledge()));
  GVMState &s = ctx.state();

  // A save copies holders, not values, so both large parts are still shared until one side calls
  // edit().
  GVMState save = LayerStateTraits<GVMState>::save(s);
  EXPECT_TRUE(save._st_opEnv.sharesWith(s._st_opEnv));
  EXPECT_TRUE(save._st_knowledge.sharesWith(s._st_knowledge));
  learnStorage(s, "s1");
  // The first edit() gave the live state its own copy; the save still holds the old value, with no
  // storages.
  EXPECT_FALSE(save._st_knowledge.sharesWith(s._st_knowledge));
  EXPECT_TRUE(kd_storages(save._st_knowledge.get()).empty());
  EXPECT_EQ(kd_storages(s._st_knowledge.get()).size(), 1u);

  // No save held: changes are made in place.
  const Knowledge *before = &s._st_knowledge.get();
  // Overwriting the save drops its holders and leaves s as the only one. Without this line the
  // next change would copy the value and the address compared below would differ.
  save = GVMState{};
  learnStorage(s, "s2");
  EXPECT_EQ(&s._st_knowledge.get(), before);

  // A failure caught by catchFS puts the state back as it was.
  testsupport::catchFSOf<IOException>(
      ctx,
      [&] {
        // The change is made before the throw, so there is something to undo: without the rollback
        // three storages would be counted below.
        learnStorage(ctx.state(), "s3");
        throw IOException("p", "openFile", IOErrorKind::NoSuchThing, "");
      },
      [](const IOException &) {});
  EXPECT_EQ(kd_storages(ctx.state()._st_knowledge.get()).size(), 2u);
  // The environment must go back together with the knowledge; otherwise it would still name s3 as
  // the current storage.
  EXPECT_EQ(ctx.state()._st_opEnv->_openv_storage, (std::pair<Text, Text>{"s2", "/r"}));
}

TEST(GVMStateSaves, BackgroundTaskSeesTheStateAtTheFork) {
  ScriptedFS real;
  IOWithBuffer buffer(real);
  ActionContext ctx(buffer, someState(appKnowledge()));
  learnStorage(ctx.state(), "s1");
  std::mutex m;
  std::condition_variable cv;
  bool changed = false;
  size_t seen = 0;
  // The task captures locals of this test by reference, so waitAll() below has to finish before
  // they go out of scope.
  ctx.forkFS([&](FileSystem &fs) {
    // The task's own context comes from the file system it is handed. Reading the captured ctx
    // instead would show the parent's later changes.
    ActionContext &task = actionContextOf(fs);
    std::unique_lock l(m);
    // The predicate is checked before waiting, so a notification sent before the task gets here is
    // not lost.
    cv.wait(l, [&] { return changed; });
    seen = kd_storages(task.state()._st_knowledge.get()).size();
  });
  // Learned after the fork but before the task is let go, so a state shared with the parent would
  // give 2 in seen, not 1.
  learnStorage(ctx.state(), "s2");
  {
    std::lock_guard l(m);
    changed = true;
  }
  cv.notify_all();
  // seen is a plain variable, so it is read only once the task is done.
  real.backgroundTasks().waitAll();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(kd_storages(ctx.state()._st_knowledge.get()).size(), 2u);
}

TEST(GVMStateVerbose, LinesAndStatusByLevelAndTracing) {
  // A message is printed when its level is at or below the configured one: Timid (1) is dropped at
  // Quiet (0). Tracing governs the status and its clearing, and also the clear ahead of a printed
  // line, so with tracing off the line stands alone.
  struct Case {
    V configured;
    bool tracing;
    V message;
    std::vector<std::string> events;
  } cases[] = {
      {V::Quiet, true, V::Quiet, {"clear", "line m", "status s", "clear"}},
      {V::Quiet, true, V::Timid, {"status s", "clear"}},
      {V::Chatty, true, V::Chatty, {"clear", "line m", "status s", "clear"}},
      {V::SayAll, true, V::SayAll, {"clear", "line m", "status s", "clear"}},
      {V::Chatty, false, V::Timid, {"line m"}},
  };
  for (const auto &c : cases) {
    ScriptedFS real;
    IOWithBuffer buffer(real);
    GVMState s = someState();
    s._st_verbosity = Verbosity{c.configured, c.tracing};
    ActionContext ctx(buffer, s);
    ctx.sayAtLevel(c.message, "m");
    ctx.sayStatus("s");
    ctx.clearStatusLine();
    EXPECT_EQ(real.events(), c.events)
        << showVerbosityLevel(c.configured) << " " << showVerbosityLevel(c.message);
  }
}

// Every message line and status names what it names raw on a pipe, escaped
// at a terminal; each stream is asked of itself, and a warning built by the
// shared helpers passes the same way.
TEST(GVMStateVerbose, NamesAreEscapedForTheTerminalTheyReach) {
  const Text name = "/t/e\x1b[2J x\x1b]0;title\a";
  const Text shown = "/t/e\\033[2J x\\033]0;title\\a";
  // Builds the expected events from the two spellings: line for messages, warnings and questions,
  // status for the status text. The tab after "1 B" and the newline in the question belong to the
  // program's own text and stay as they are even at a terminal.
  auto events = [](const Text &line, const Text &status) {
    return std::vector<std::string>{"clear",
                                    "line Adding " + line,
                                    "status 1 B\tCopying " + status,
                                    "clear",
                                    "clear",
                                    "line Warning: " + line + ": gone",
                                    "ask No storage for " + line + "\n1 - /t"};
  };
  struct Case {
    bool outTerminal, errTerminal;
    std::vector<std::string> events;
  } cases[] = {
      {false, false, events(name, name)},
      {true, true, events(shown, shown)},
      // 2>log at a terminal: the lines escaped, the status as it is.
      {true, false, events(shown, name)},
      {false, true, events(name, shown)},
  };
  for (const auto &c : cases) {
    ScriptedFS real;
    real.outputTerminal = c.outTerminal;
    real.statusTerminal = c.errTerminal;
    // One scripted answer for the single question asked below.
    real.answers = {"1"};
    IOWithBuffer buffer(real);
    GVMState s = someState();
    s._st_verbosity = Verbosity{V::Chatty, true};
    ActionContext ctx(buffer, s);
    ctx.sayAtLevel(V::Chatty, "Adding " + name);
    ctx.sayStatus("1 B\tCopying " + name);
    ctx.clearStatusLine();
    warnOnErrorUnit(ctx, Result<void>(fail(name + ": gone")));
    EXPECT_EQ(askUser(ctx, "1", "No storage for " + name + "\n1 - /t"), "1");
    EXPECT_EQ(real.events(), c.events) << c.outTerminal << c.errTerminal;
  }
}

TEST(GVMStateQuestions, AnswersByMode) {
  ScriptedFS real;
  IOWithBuffer buffer(real);
  ActionContext ctx(buffer, someState());
  // A preset answer serves one question. The first takes "x" and leaves the mode at UseDefault, so
  // the second gets its own default, "d2", and neither is shown to the user.
  ctx.state()._st_interactive = Use{"x"};
  EXPECT_EQ(askUser(ctx, "d1", "q1"), "x");
  EXPECT_EQ(askUser(ctx, "d2", "q2"), "d2");
  EXPECT_EQ(ctx.state()._st_interactive, Interactivity{UseDefault{}});
  EXPECT_TRUE(real.events().empty());

  ctx.state()._st_interactive = Ask{};
  // An empty answer is returned as given, not replaced by the default "d", and the mode stays Ask.
  real.answers = {""};
  EXPECT_EQ(askUser(ctx, "d", "q?"), "");
  EXPECT_EQ(real.events(), std::vector<std::string>{"ask q?"});
  EXPECT_EQ(ctx.state()._st_interactive, Interactivity{Ask{}});
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// Holders copied, changed and dropped at random against plain values: a
// change never shows in another holder, and a holder changes in place only
// when it is the value's only holder.
TEST(GVMStateCopyOnWrite, MatchesPlainValues) {
  // The seed is fixed, so a failing step number can be reached again by running the test once
  // more.
  std::mt19937 gen(3);
  std::vector<CopyOnWrite<std::vector<int>>> holders;
  std::vector<std::vector<int>> model;
  // holders[i] and model[i] stand for the same value, so each push and erase below is done on both
  // vectors at the same index.
  holders.emplace_back(std::make_shared<std::vector<int>>());
  model.emplace_back();
  for (int step = 0; step < 20000; ++step) {
    size_t i = gen() % holders.size();
    switch (gen() % 4) {
    case 0:
      if (holders.size() < 16) {
        holders.push_back(holders[i]);
        model.push_back(model[i]);
      }
      break;
    case 1: {
      // Worked out before edit(), which separates the holder from the others and would make the
      // answer true in every case.
      bool alone = std::none_of(holders.begin(), holders.end(), [&](const auto &h) {
        return &h != &holders[i] && h.sharesWith(holders[i]);
      });
      // While the value is shared, another holder keeps the old one alive, so a copy cannot land
      // at the same address and comparing addresses is conclusive.
      const std::vector<int> *before = &holders[i].get();
      int v = static_cast<int>(gen() % 100);
      holders[i].edit().push_back(v);
      model[i].push_back(v);
      // Checks both directions: a lone holder must not copy, and a shared one must.
      ASSERT_EQ(&holders[i].get() == before, alone) << step;
      break;
    }
    case 2:
      // The last holder is kept, since an empty vector would make the next gen() % holders.size()
      // a division by zero.
      if (holders.size() > 1) {
        holders.erase(holders.begin() + static_cast<long>(i));
        model.erase(model.begin() + static_cast<long>(i));
      }
      break;
    default:
      // Compares all holders, not just the one last changed, so a change that leaked into another
      // is found.
      for (size_t k = 0; k < holders.size(); ++k)
        ASSERT_EQ(holders[k].get(), model[k]) << step;
    }
  }
}

} // namespace
} // namespace gvm
