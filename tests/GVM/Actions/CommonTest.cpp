// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Common.hpp"

#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "support/QuotedNames.hpp"
#include "support/ScriptedFS.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using testsupport::ScriptedFS;

// The members are built in the order declared: the buffer holds on to the file system and the
// context to the buffer, so moving one above what it uses would break the set-up. The state has no
// active session.
struct Fixture {
  ScriptedFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*unitKnowledge(), MetaDB{"db"}, Verbosity{}, Ask{},
                                            true, false, std::nullopt)};
};

TEST(ActionsCommon, Outcomes) {
  Fixture f;
  EXPECT_EQ(warnOnError(f.ctx, 0, Result<int>(fail("disk gone"))), 0);
  EXPECT_EQ(warnOnError(f.ctx, 0, Result<int>(5)), 5);
  EXPECT_EQ(warnOnErrorMaybe(f.ctx, Result<int>(fail("m"))), std::nullopt);
  EXPECT_EQ(warnOnErrorMaybe(f.ctx, Result<int>(3)), 3);
  warnOnErrorUnit(f.ctx, fail("u"));
  EXPECT_EQ(valueOrDefault(-1, Result<int>(fail("quiet"))), -1);
  // The full list is compared, so it also shows that the successes and the failure given to
  // valueOrDefault write nothing: four failures, three warnings.
  EXPECT_EQ(f.real.lines(),
            (std::vector<std::string>{"Warning: disk gone", "Warning: m", "Warning: u"}));
  EXPECT_EQ(dieOnLeft(Result<int>(4)), 4);
  try {
    dieOnLeft(Result<int>(fail("x")));
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "x");
  }
}

// A failure made of a line that quotes a name is written as that line by
// every settler: at a terminal the name escaped once, on a pipe its printed
// form, which is the failure's text as it was.
TEST(ActionsCommon, AFailureOfALineIsWrittenAsThatLine) {
  for (const auto &c : testsupport::quotedNames()) {
    SCOPED_TRACE(c.kind);
    // Makes a new failure at each call, so every settler below is handed its own.
    auto refusal = [&] { return fail("Nothing known at " + OutputLine::quoted(c.name)); };
    for (bool terminal : {false, true}) {
      // A new fixture for each kind of output keeps the recorded lines down to the three warnings
      // of this round.
      Fixture f;
      f.real.outputTerminal = terminal;
      const Text said = "Nothing known at " + (terminal ? c.terminal : c.pipe);
      warnOnErrorUnit(f.ctx, refusal());
      EXPECT_EQ(warnOnError(f.ctx, 0, Result<int>(refusal())), 0);
      EXPECT_EQ(warnOnErrorMaybe(f.ctx, Result<int>(refusal())), std::nullopt);
      EXPECT_EQ(f.real.lines(), std::vector<std::string>(3, "Warning: " + said));
      try {
        dieOnLeft(Result<void>(refusal()));
        // A non-fatal failure, so that the remaining names and settlers are still tried.
        ADD_FAILURE() << "no stop";
      } catch (const FatalError &e) {
        EXPECT_EQ(e.line().form(terminal), said);
        // The message stays in the pipe form even when the output is a terminal; only the line's
        // form follows the output.
        EXPECT_EQ(e.message(), "Nothing known at " + c.pipe);
      }
      try {
        dieOnIOFailure(Result<void>(refusal()));
        ADD_FAILURE() << "no stop";
      } catch (const IOFailureStop &e) {
        EXPECT_EQ(e.line().form(terminal), said);
      }
    }
    Failure refused = refusal().error();
    EXPECT_EQ(refused.text(), "Nothing known at " + c.pipe);
    // The refusal carries no I/O kind, yet dieOnIOFailure above still stopped on it with an
    // IOFailureStop.
    EXPECT_FALSE(refused.ioKind());
    // Told by another text, it is that text alone.
    EXPECT_EQ(refused.keepingKind("x").line().form(true), "x");
    // Equality looks past the text: a failure rebuilt from the same words no longer has the quoted
    // name in its line.
    EXPECT_NE(refused, Failure(refused.text()));
  }
}

TEST(ActionsCommon, RichPathChild) {
  struct Case {
    Text rel, can, name, wantRel, wantCan;
  } cases[] = {
      {"", "/mnt/a", "f", "f", "/mnt/a/f"},
      {"d/", "/mnt/a/d/", "f", "d/f", "/mnt/a/d/f"},
      {"d", "/mnt/a/d", "/abs", "/abs", "/abs"},
      {"d", "/mnt/a/d", "", "d", "/mnt/a/d"},
  };
  for (const auto &c : cases) {
    // The storage id and its root are carried over in every case, even where an absolute name
    // replaces both the relative and the full path.
    RichPath r = richPathChild(c.name, RichPath{"s", "/mnt/a", c.rel, c.can});
    EXPECT_EQ(r, (RichPath{"s", "/mnt/a", c.wantRel, c.wantCan})) << c.name;
  }
  EXPECT_EQ(showRichPaths({RichPath{"s", "/r", "a\"b", "/r/a\"b"}}),
            "[RichPath {rp_sid = \"s\", rp_sPath = \"/r\", rp_relPath = \"a\\\"b\", rp_canPath "
            "= \"/r/a\\\"b\"}]");
  // At precedence 11, that of a constructor's argument, the record is wrapped in parentheses; as a
  // list element above it has none.
  std::string at11;
  showsValue<RichPath>(at11, 11, RichPath{});
  EXPECT_EQ(at11.front(), '(');
}

TEST(ActionsCommon, SidPathOrderIsByComponents) {
  auto cmp = [](Text s1, Text p1, Text s2, Text p2) { return compareSidPath({s1, p1}, {s2, p2}); };
  EXPECT_EQ(cmp("r", "z", "s", "a"), std::strong_ordering::less);
  // Doubled and trailing slashes add no component, so both sides are a then b.
  EXPECT_EQ(cmp("s", "a//b/", "s", "a/b"), std::strong_ordering::equal);
  // The paths inside a path come right after it.
  std::vector<Text> sorted = {"a", "a/b", "a/c", "a-c", "ab"};
  // Comparing neighbours is enough to pin the order. A plain byte comparison would fail here: '-'
  // (0x2D) sorts before '/' (0x2F), which would put a-c ahead of a/b.
  for (size_t i = 0; i + 1 < sorted.size(); ++i)
    EXPECT_EQ(cmp("s", sorted[i], "s", sorted[i + 1]), std::strong_ordering::less) << sorted[i];
  // U+00E9 is above U+007A; comparing the bytes as signed chars would turn this round, as 0xC3
  // would be negative.
  EXPECT_EQ(cmp("s", "\xc3\xa9", "s", "z"), std::strong_ordering::greater); // code points
}

TEST(ActionsCommon, EveryNthCall) {
  Fixture f;
  std::vector<int64_t> counters;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    everyNthCall(f.ctx, 3, [&] { ++runs; });
    // The counter is read after each call: with a period of 3 it goes to 1, then 2, and the third
    // call runs the action and sets it back to 0.
    counters.push_back(f.ctx.state()._st_debugCounter);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(counters, (std::vector<int64_t>{1, 2, 0}));
  everyNthCall(f.ctx, 1, [&] { ++runs; });
  // A period of 0 runs the action at once, as a period of 1 does, so the total is 1 + 1 + 1 = 3.
  everyNthCall(f.ctx, 0, [&] { ++runs; });
  EXPECT_EQ(runs, 3);
}

TEST(ActionsCommon, InitialState) {
  GVMState s = initialGVMState(*appKnowledge(), MetaDB{"x.gvm"}, Verbosity{VerbosityLevel::Timid},
                               UseDefault{}, false, true, ActiveSession{"e", 3});
  EXPECT_EQ(s._conf_db.mdb_file, "x.gvm");
  EXPECT_EQ(*s._st_opEnv, initialOpEnv());
  EXPECT_TRUE(s._st_storages.empty());
  EXPECT_EQ(s._st_debugCounter, 0);
  // Compared by content with the result of a separate appKnowledge() call.
  EXPECT_TRUE(s._st_knowledge->equals(*appKnowledge()));
  EXPECT_EQ(st_sessionEnvid(s), "e");
}

} // namespace
} // namespace gvm
