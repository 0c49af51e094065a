// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Maintenance.hpp"

#include "GVM/Actions/Ops/Merge.hpp"
#include "GVM/Actions/OpsFixture.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Op/V0/Encoding.hpp"
#include "support/Unprivileged.hpp"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace gvm {
namespace {

using namespace opstest;
using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

// The real file system noting the steps that write and name an output (its
// writes, flushes and naming), and letting a test put something at a name
// just before the name is given (another program there first).
class StepsFS : public testsupport::ScriptedFS {
public:
  Result<void> appendToFile(const Text &path, const Text &text) override {
    note("write " + path);
    return ScriptedFS::appendToFile(path, text);
  }
  Result<void> appendBLsToFile(const Text &path,
                               std::span<const std::string_view> chunks) override {
    note("write " + path);
    return ScriptedFS::appendBLsToFile(path, chunks);
  }
  Result<void> withLockedAppend(const Text &path, const LockedFileBody &body) override {
    note("write " + path);
    return ScriptedFS::withLockedAppend(path, body);
  }
  Result<void> syncFile(const Text &path) override {
    note("flush " + path);
    return ScriptedFS::syncFile(path);
  }
  Result<void> renameFileNoReplace(const Text &from, const Text &to) override {
    note("name " + from + " " + to);
    if (beforeNaming)
      beforeNaming(to);
    return ScriptedFS::renameFileNoReplace(from, to);
  }
  std::vector<std::string> steps;
  std::function<void(const Text &)> beforeNaming;

private:
  void note(std::string step) {
    std::lock_guard g(mutex_);
    steps.push_back(std::move(step));
  }
  std::mutex mutex_;
};

struct Maint {
  TempDir dir;
  StepsFS real;
  IOWithBuffer fs{real};

  // A database of sessions (id, time, tags recorded), written by the tool.
  Text db(const Text &name, const std::vector<std::tuple<Text, TimeStamp, Text>> &sessions) {
    Text path = dir / name;
    IOWithBuffer buffer(real);
    ActionContext ctx(buffer, freshState(path));
    for (const auto &[id, ts, tag] : sessions)
      runSession(ctx, kEnv, ts, id, [&] { recordOp(ctx, op::WithTag{tag}); });
    return path;
  }
  GVMState noKnowledge() {
    return initialGVMState(*unitKnowledge(), MetaDB{"unused"}, Verbosity{}, Ask{}, true, false,
                           std::nullopt);
  }
  // The (id, first operation after the header) of each session of a file.
  std::vector<std::string> sessions(const Text &path) {
    Bytes log = readFile(path);
    std::vector<std::string> out;
    for (const auto &s : splitSessions(log).sessions) {
      SessionOpDecoder ops(s);
      ops.nextOp();
      const Op *op = ops.nextOp();
      out.push_back(s.header.sdat_id + ":" + (op ? showOp(*op) : "-"));
    }
    return out;
  }
};

using Ids = std::vector<std::string>;

TEST(OpsMaintenance, TruncateCopiesWholeSessions) {
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}, {"c", 3, "z"}});
  Bytes input = readFile(in);
  SplitLog split = splitSessions(input);
  struct Case {
    int64_t n;
    size_t bytes;
  } cases[] = {{-1, 0},
               {0, 0},
               {1, split.sessions[0].bytes.size()},
               {2, split.sessions[0].bytes.size() + split.sessions[1].bytes.size()},
               {9, input.size()}};
  for (const auto &c : cases) {
    Text out = m.dir / ("out" + std::to_string(c.n));
    truncateDB(m.fs, c.n, in, out);
    EXPECT_EQ(readFile(out), input.substr(0, c.bytes)) << c.n;
  }
  // Damage after the n-th session goes unnoticed; the legacy format is copied as it is.
  Bytes legacy = beEncode([](BeWriter &w) {
    putOp(w, op::StartSession{SessionVersion::V0, "old", kEnv, 1, 1});
    v0::putV0Op(w, v0::EndSession{});
  });
  writeFile(m.dir / "damaged", legacy + "\x45garbage");
  truncateDB(m.fs, 1, m.dir / "damaged", m.dir / "out-damaged");
  EXPECT_EQ(readFile(m.dir / "out-damaged"), legacy);
  EXPECT_TRUE(m.real.lines().empty());

  // A header cut off by the end of the input is left out with the readers'
  // warning, once the sessions before it are asked for.
  writeFile(m.dir / "cut", input + input.substr(0, 40));
  truncateDB(m.fs, 9, m.dir / "cut", m.dir / "out-cut");
  EXPECT_EQ(readFile(m.dir / "out-cut"), input);
  EXPECT_EQ(m.real.lines(), std::vector<std::string>{cutOffReadWarning(m.dir / "cut", 40)});
  m.real.clearEvents();
  truncateDB(m.fs, 3, m.dir / "cut", m.dir / "out-cut-3");
  EXPECT_EQ(readFile(m.dir / "out-cut-3"), input);
  EXPECT_TRUE(m.real.lines().empty());
}

TEST(OpsMaintenance, RefusalsAndFailures) {
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}});
  writeFile(m.dir / "exists", "keep");
  auto out = m.dir / "exists";
  const std::string refused = "Not proceeding: file " + out + " already exists";
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, m.dir / "missing", out); }), refused);
  EXPECT_EQ(
      fatalMessage([&] { sliceSessions(m.fs, sessionsWithIds({}), in, out, m.noKnowledge()); }),
      refused);
  EXPECT_EQ(fatalMessage([&] { mergeDBs(m.fs, {m.dir / "missing"}, out, m.noKnowledge()); }),
            refused);
  EXPECT_EQ(readFile(out), "keep");
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, m.dir / "missing", m.dir / "o"); }),
            m.dir / "missing" + ": openBinaryFile: does not exist (No such file or directory)");
  // An output's directory that is not there, or no directory, is named.
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, in, m.dir / "none/o"); }),
            m.dir / "none: openDirStream: does not exist (No such file or directory)");
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, in, m.dir / "exists/o"); }),
            m.dir / "exists: openDirStream: inappropriate type (Not a directory)");
  // A directory is not looked for first; the output is not named over it.
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, in, m.dir.path()); }),
            "Not proceeding: file " + m.dir.path() + " already exists");

  // A first header that does not decode takes away the output slice and
  // merge made, as damage further on does with the sessions before it; the
  // stop names the file it was found in.
  Bytes damaged = readFile(in);
  damaged[0] = 'X';
  writeFile(m.dir / "damaged", damaged);
  EXPECT_EQ(fatalMessage([&] {
              sliceSessions(m.fs, sessionsWithIds({"a"}), m.dir / "damaged", m.dir / "sliced",
                            m.noKnowledge());
            }),
            m.dir / "damaged" + ": Wrong tag: (code 88)");
  EXPECT_FALSE(std::filesystem::exists(m.dir / "sliced"));
  EXPECT_EQ(fatalMessage([&] {
              mergeDBs(m.fs, {in, m.dir / "damaged"}, m.dir / "merged", m.noKnowledge());
            }),
            m.dir / "damaged" + ": Wrong tag: (code 88)");
  EXPECT_FALSE(std::filesystem::exists(m.dir / "merged"));
  EXPECT_EQ(fatalMessage([&] { truncateDB(m.fs, 1, m.dir / "damaged", m.dir / "cut"); }),
            m.dir / "damaged" + ": Wrong tag: (code 88)");
  // Damage after a good first session is named too.
  Bytes second = readFile(in) + damaged;
  writeFile(m.dir / "damaged2", second);
  try {
    sliceSessions(m.fs, sessionsWithIds({"a"}), m.dir / "damaged2", m.dir / "sliced2",
                  m.noKnowledge());
    ADD_FAILURE() << "no stop";
  } catch (const IOFailureStop &e) {
    ADD_FAILURE() << e.message();
  } catch (const DamagedData &e) {
    EXPECT_EQ(e.message(), m.dir / "damaged2" + ": Wrong tag: (code 88)");
  }
  // The sessions appended before the damage go with the output, so a retry
  // is not refused for it.
  EXPECT_FALSE(std::filesystem::exists(m.dir / "sliced2"));
  EXPECT_THROW(mergeDBs(m.fs, {m.dir / "damaged2"}, m.dir / "merged2", m.noKnowledge()),
               DamagedData);
  EXPECT_FALSE(std::filesystem::exists(m.dir / "merged2"));
  mergeDBs(m.fs, {in}, m.dir / "merged2", m.noKnowledge());
  EXPECT_TRUE(std::filesystem::exists(m.dir / "merged2"));
}

// An output is written under a name of its own and named once whole: what
// a killed run left for the same output (its file with that name's form) is
// removed by the next run into it, and only that; a run that fails leaves
// neither its output nor its file.
TEST(OpsMaintenance, AnOutputIsWholeOrAbsentAndWhatAStoppedOneLeftIsRemoved) {
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}});
  Bytes damaged = readFile(in);
  damaged[0] = 'X';
  writeFile(m.dir / "damaged", damaged);
  const std::string hex(32, 'e');
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(m.dir.path()))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  using Run = std::function<void(const Text &input, const Text &output)>;
  const std::vector<std::pair<std::string, Run>> runs = {
      {"truncate", [&](const Text &i, const Text &o) { truncateDB(m.fs, 2, i, o); }},
      {"slice",
       [&](const Text &i, const Text &o) {
         sliceSessions(m.fs, sessionsWithIds({"a", "b"}), i, o, m.noKnowledge());
       }},
      {"merge", [&](const Text &i, const Text &o) { mergeDBs(m.fs, {i}, o, m.noKnowledge()); }},
  };
  for (const auto &[what, run] : runs) {
    SCOPED_TRACE(what);
    const Text out = m.dir / ("out-" + what);
    // Left by stopped runs: this output's, and names it must not take.
    const std::vector<std::string> others = {"out-" + what + ".tmp-" + hex.substr(1),
                                             "out-" + what + ".tmp-" + std::string(32, 'E'),
                                             "other.tmp-" + hex, "out-" + what + "x.tmp-" + hex};
    writeFile(out + ".tmp-" + hex, "a killed run's sessions");
    for (const std::string &o : others)
      writeFile(m.dir / o, "kept");
    const std::string stale = "out-" + what + ".tmp-" + hex;
    std::vector<std::string> before = names();
    std::erase(before, stale);
    EXPECT_THROW(run(m.dir / "damaged", out), DamagedData);
    // (truncate finds the damage before it writes, and so before it looks
    // for what stopped runs left)
    std::vector<std::string> after = names();
    std::erase(after, stale);
    EXPECT_EQ(after, before) << "the failed run left its file, or took another";
    run(in, out);
    EXPECT_EQ(m.sessions(out), (Ids{"a:WithTag \"x\"", "b:WithTag \"y\""}));
    before.push_back("out-" + what);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(names(), before);
    for (const std::string &o : others)
      std::filesystem::remove(m.dir / o);
  }
}

using Run = std::function<void(Maint &, const Text &input, const Text &output)>;
const std::vector<std::pair<std::string, Run>> &maintenanceRuns() {
  static const std::vector<std::pair<std::string, Run>> runs = {
      {"truncate", [](Maint &m, const Text &i, const Text &o) { truncateDB(m.fs, 2, i, o); }},
      {"slice",
       [](Maint &m, const Text &i, const Text &o) {
         sliceSessions(m.fs, sessionsWithIds({"a", "b"}), i, o, m.noKnowledge());
       }},
      {"merge",
       [](Maint &m, const Text &i, const Text &o) { mergeDBs(m.fs, {i}, o, m.noKnowledge()); }},
  };
  return runs;
}

// Its bytes reach the disk before its name: the step before the naming is
// the flush of the file named, after its last write.
TEST(OpsMaintenance, AnOutputIsFlushedBeforeItIsNamed) {
  for (const auto &[what, run] : maintenanceRuns()) {
    SCOPED_TRACE(what);
    Maint m;
    Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}});
    const Text out = m.dir / "out";
    m.real.steps.clear();
    run(m, in, out);
    const auto &steps = m.real.steps;
    auto named = std::find_if(steps.begin(), steps.end(),
                              [](const std::string &s) { return s.starts_with("name "); });
    ASSERT_NE(named, steps.end());
    ASSERT_NE(named, steps.begin());
    const std::string temporary = named->substr(5, named->find(' ', 5) - 5);
    EXPECT_EQ(*named, "name " + temporary + " " + out);
    EXPECT_EQ(*(named - 1), "flush " + temporary);
    EXPECT_NE(std::find(steps.begin(), named, "write " + temporary), named) << "no write before";
    EXPECT_EQ(std::find(named, steps.end(), "write " + temporary), steps.end());
    EXPECT_EQ(m.sessions(out), (Ids{"a:WithTag \"x\"", "b:WithTag \"y\""}));
  }
}

// What comes to be at the output's name after the look for it is never
// replaced: the run is refused as for a file there first, and takes its own
// file away. Of what stopped runs left in the output's directory, only the
// regular files of its temporaries' form go, and only where the directory
// can be locked; a directory that cannot be read (may be written) or locked
// keeps them, and the run goes on.
enum class OutputDir { Readable, WriteOnly, NotLockable };

void nameTakenAfterTheCheck(OutputDir kind) {
  enum class Planted { Nothing, File, DanglingLink, LinkToFile, Directory };
  const std::string hex(32, 'e');
  for (const auto &[what, run] : maintenanceRuns())
    for (Planted planted : {Planted::Nothing, Planted::File, Planted::DanglingLink,
                            Planted::LinkToFile, Planted::Directory}) {
      SCOPED_TRACE(what + " planted " + std::to_string(static_cast<int>(planted)));
      Maint m;
      Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}});
      const Text dir = m.dir / "out";
      std::filesystem::create_directory(dir);
      const Text out = dir + "/o";
      // Left by stopped runs, or made by others in that form.
      writeFile(out + ".tmp-" + hex, "a killed run's sessions");
      writeFile(m.dir / "linked", "linked");
      std::filesystem::create_symlink(m.dir / "linked", out + ".tmp-" + std::string(32, 'a'));
      std::filesystem::create_directory(out + ".tmp-" + std::string(32, 'b'));
      writeFile(out + ".tmp-" + std::string(32, 'b') + "/inside", "inside");
      writeFile(m.dir / "target", "target");
      m.real.beforeNaming = [&](const Text &to) {
        switch (planted) {
        case Planted::Nothing:
          break;
        case Planted::File:
          writeFile(to, "another program's");
          break;
        case Planted::DanglingLink:
          std::filesystem::create_symlink(m.dir / "nowhere", to);
          break;
        case Planted::LinkToFile:
          std::filesystem::create_symlink(m.dir / "target", to);
          break;
        case Planted::Directory:
          std::filesystem::create_directory(to);
          break;
        }
      };
      if (kind == OutputDir::WriteOnly) {
        ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);
      }
      if (kind == OutputDir::NotLockable)
        m.real.directoryLockHook = [](const Text &d) -> Result<void> {
          return fail(ioFailure(d, "flock", EOPNOTSUPP));
        };
      const std::string stop = fatalMessage([&] { run(m, in, out); });
      ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);

      std::vector<std::string> want = {"o.tmp-" + std::string(32, 'a'),
                                       "o.tmp-" + std::string(32, 'b')};
      if (kind != OutputDir::Readable)
        want.push_back("o.tmp-" + hex);
      if (planted == Planted::Nothing) {
        EXPECT_EQ(stop, "no stop");
        EXPECT_EQ(m.sessions(out), (Ids{"a:WithTag \"x\"", "b:WithTag \"y\""}));
      } else {
        EXPECT_EQ(stop, "Not proceeding: file " + out + " already exists");
      }
      want.push_back("o");
      std::sort(want.begin(), want.end());
      EXPECT_EQ(fstest::namesIn(dir), want) << "its own file left, or another's taken";
      const auto status = std::filesystem::symlink_status(out);
      switch (planted) {
      case Planted::Nothing:
        break;
      case Planted::File:
        EXPECT_EQ(readFile(out), "another program's");
        break;
      case Planted::DanglingLink:
        EXPECT_EQ(std::filesystem::read_symlink(out), m.dir / "nowhere");
        break;
      case Planted::LinkToFile:
        EXPECT_EQ(std::filesystem::read_symlink(out), m.dir / "target");
        break;
      case Planted::Directory:
        EXPECT_TRUE(std::filesystem::is_directory(status));
        EXPECT_TRUE(std::filesystem::is_empty(out));
        break;
      }
      EXPECT_EQ(readFile(m.dir / "target"), "target");
      EXPECT_EQ(readFile(m.dir / "linked"), "linked");
      EXPECT_EQ(readFile(out + ".tmp-" + std::string(32, 'b') + "/inside"), "inside");
    }
}

TEST(OpsMaintenance, ANameTakenAfterTheCheckIsRefusedAndOnlyStoppedRunsFilesGo) {
  for (OutputDir kind : {OutputDir::Readable, OutputDir::NotLockable}) {
    SCOPED_TRACE(kind == OutputDir::Readable ? "readable" : "not lockable");
    nameTakenAfterTheCheck(kind);
  }
}

TEST(OpsMaintenance, AnOutputIntoADirectoryThatMayBeWrittenButNotRead) {
  if (auto why = test::runUnprivileged([] { nameTakenAfterTheCheck(OutputDir::WriteOnly); }))
    GTEST_SKIP() << *why;
}

// The readers of a log whose last session is cut off say so, also when the
// cut falls between two operations (no byte left unread).
TEST(OpsMaintenance, SliceAndMergeWarnOfACutOffLastSession) {
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}});
  Bytes log = readFile(in);
  writeFile(m.dir / "cut", log.substr(0, log.size() - 1)); // its EndSession
  sliceSessions(m.fs, sessionsWithIds({"a", "b"}), m.dir / "cut", m.dir / "sliced",
                m.noKnowledge());
  EXPECT_EQ(m.real.lines(), std::vector<std::string>{cutOffReadWarning(m.dir / "cut", 0)});
  m.real.clearEvents();
  mergeDBs(m.fs, {in, m.dir / "cut"}, m.dir / "merged", m.noKnowledge());
  EXPECT_EQ(m.real.lines(), std::vector<std::string>{cutOffReadWarning(m.dir / "cut", 0)});
  EXPECT_EQ(m.sessions(m.dir / "merged"), (Ids{"a:WithTag \"x\"", "b:WithTag \"y\""}));
}

TEST(OpsMaintenance, SliceChoosesByIdInFileOrder) {
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}, {"a", 3, "z"}, {"c", 4, "w"}});
  Text out = m.dir / "out.gvm";
  sliceSessions(m.fs, sessionsWithIds({"c", "a", "nope"}), in, out, m.noKnowledge());
  EXPECT_EQ(m.sessions(out), (Ids{"a:WithTag \"x\"", "a:WithTag \"z\"", "c:WithTag \"w\""}));
  auto events = m.real.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "status Skipping session b"), 1);
  EXPECT_EQ(events.back(), "status 3 sessions loaded into " + out);

  Text none = m.dir / "none.gvm";
  sliceSessions(m.fs, sessionsWithIds({"zzz"}), in, none, m.noKnowledge());
  EXPECT_EQ(readFile(none), "");
  EXPECT_EQ(m.real.events().back(), "status 0 sessions loaded into " + none);
}

// Identities travel by value: a key used in a chosen session whose identity
// was registered in a skipped one is written in full.
TEST(OpsMaintenance, SliceResolvesRegistryKeys) {
  Maint m;
  Text in = m.dir / "in.gvm";
  {
    IOWithBuffer buffer(m.real);
    ActionContext ctx(buffer, freshState(in));
    runSession(ctx, kEnv, 1, "first", [&] { recordSighting(ctx, "s", "p", fid(3, 7)); });
    runSession(ctx, kEnv, 2, "second", [&] {
      recordSighting(ctx, "s", "q", fid(3, 7));
      recordSighting(ctx, "s", "r", fid(3, 7));
    });
  }
  Text out = m.dir / "out.gvm";
  sliceSessions(m.fs, sessionsWithIds({"second"}), in, out, m.noKnowledge());
  Bytes log = readFile(out);
  SplitLog split = splitSessions(log);
  ASSERT_EQ(split.sessions.size(), 1u);
  std::vector<std::string> fids;
  SessionOpDecoder ops(split.sessions[0]);
  while (const Op *op = ops.nextOp())
    if (std::holds_alternative<op::WithFid>(*op) || std::holds_alternative<op::WithKnownFid>(*op))
      fids.push_back(showOp(*op).substr(0, 12));
  EXPECT_EQ(fids, (Ids{"WithFid File", "WithKnownFid"}));
  GVMState replayed = freshState();
  EXPECT_EQ(replayInto(replayed, log), 0);
  EXPECT_EQ(replayed._st_opEnv->_openv_fids._fs_size, 1);
}

TEST(OpsMaintenance, MergeInterleavesByTime) {
  struct Case {
    const char *name;
    std::vector<std::vector<std::tuple<Text, TimeStamp, Text>>> inputs;
    Ids ids;
  } cases[] = {
      {"by time", {{{"a", 1, "t"}, {"b", 3, "t"}}, {{"c", 2, "t"}}}, {"a", "c", "b"}},
      {"ties stay with the input written from",
       {{{"a", 5, "t"}, {"b", 5, "t"}}, {{"c", 5, "t"}}},
       {"a", "b", "c"}},
      {"the same first session once",
       {{{"a", 1, "t"}, {"b", 2, "t"}}, {{"a", 1, "t"}}},
       {"a", "b"}},
      {"only a leading run is dropped",
       {{{"d", 5, "t"}}, {{"e", 5, "t"}, {"d", 5, "t"}}},
       {"d", "e", "d"}},
      {"a repeated id within one input", {{{"a", 1, "t"}, {"a", 2, "t"}}}, {"a", "a"}},
  };
  for (const auto &c : cases) {
    Maint m;
    std::vector<Text> paths;
    for (size_t k = 0; k < c.inputs.size(); ++k)
      paths.push_back(m.db("in" + std::to_string(k), c.inputs[k]));
    Text out = m.dir / "out.gvm";
    mergeDBs(m.fs, paths, out, m.noKnowledge());
    Ids got;
    for (auto &s : m.sessions(out))
      got.push_back(s.substr(0, s.find(':')));
    EXPECT_EQ(got, c.ids) << c.name;
  }
  // A database merged with itself: each session once.
  Maint m;
  Text in = m.db("in.gvm", {{"a", 1, "x"}, {"b", 2, "y"}});
  mergeDBs(m.fs, {in, in}, m.dir / "self.gvm", m.noKnowledge());
  EXPECT_EQ(m.sessions(m.dir / "self.gvm"), m.sessions(in));
}

TEST(OpsMaintenance, ImportedSessionsInTheCurrentForm) {
  Maint m;
  Text out = m.dir / "out.gvm";
  ASSERT_TRUE(runAndTouchResult(m.fs, freshState(out)));
  GVMState s = m.noKnowledge();
  s._conf_db = MetaDB{out};
  ActionContext dest(m.fs, s);
  FileId known = fid(9, 0x55);
  runSession(dest, kEnv, 1, "seed", [&] { recordOp(dest, op::WithFid{known}); });
  SessionData h{SessionVersion::V0, "legacy", kEnv, 2, 0};
  auto source = [&](std::vector<VOp> vops) {
    OpEnv env = initialOpEnv();
    std::vector<Op> ops;
    for (const VOp &v : vops)
      ops.push_back(expandKnownFid(v, env));
    return ops;
  };
  FileId fresh = fid(4, 0x66);
  importSession(
      dest, h,
      source({VOp0{v0::StartSession{SessionVersion::V0, "legacy", kEnv, 2, 0}},
              VOp0{v0::WithRequire{
                  v0::Requirement{v0::Requirement::Kind::MergePriority, Priority::numbered(2)}}},
              VOp0{v0::MTag{"gone"}}, VOp0_1{op::WithFid{fresh}}, VOp0_1{op::WithKnownFid{"\x66"}},
              VOp0_1{op::WithFid{known}}, VOp0_1{op::EndSession{}}, VOp0_1{op::EndSession{}}}));
  importSession(dest, SessionData{SessionVersion::V0_1, "empty", kEnv, 3, 1},
                source({VOp0_1{op::StartSession{}}, VOp0_1{op::EndSession{}}}));
  Bytes log = readFile(out);
  SplitLog split = splitSessions(log);
  ASSERT_EQ(split.sessions.size(), 2u); // the empty session is not written
  EXPECT_EQ(split.sessions[1].header.sdat_ver, SessionVersion::V0_1);
  EXPECT_EQ(split.sessions[1].header.sdat_id, "legacy");
  std::vector<Op> got;
  SessionOpDecoder ops(split.sessions[1]);
  ops.nextOp();
  while (const Op *op = ops.nextOp())
    got.push_back(*op);
  std::string shownOps;
  showListOp(shownOps, got);
  EXPECT_EQ(shownOps, "[WithPriority (Priority 2)," + showOp(op::WithFid{fresh}) +
                          ",WithKnownFid \"f\",WithKnownFid \"U\",EndSession]");

  EXPECT_EQ(fatalMessage([&] {
              importSession(
                  dest, h,
                  std::vector<Op>{op::StartSession{}, op::WithTag{"t"}, op::StartSession{}});
            }),
            "StartSession within a session");
}

} // namespace
} // namespace gvm
