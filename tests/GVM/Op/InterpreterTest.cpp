// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Interpreter.hpp"

#include "GVM/Op/Show.hpp"
#include "GVM/Op/OpTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::testing;

// The two identities differ in size and in first digest byte, a0 against 3f, so a one-byte prefix
// is enough to tell them apart.
const FileId kF = fidOf(3, 0xA0);      // digest a0 a1 ...
const FileId kG = fidOf(1234, 0x3F);   // digest 3f 40 ...
// The shown form of kF, used in the expected facts. It must stay above kFactCases: objects at this
// level in one source file are initialized from top to bottom, and the cases copy this text.
const std::string kFShow = "FileId(3, \"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\")";

// A session with storage-independent defaults: the time 1000 and the environment "e" are what the
// expected facts repeat. Cases that care about the time pass their own.
Op start(TimeStamp ts = 1000) { return op::StartSession{SessionVersion::V0_1, "s", "e", ts, 0}; }

// The environment left after the last operation, with the shown facts of all operations in the
// order they came.
struct Run {
  OpEnv env = initialOpEnv();
  std::vector<std::string> facts;
};

// Threads one environment through all the operations: interpretOp changes it in place and returns
// the facts of that operation. Facts are kept as text, so the cases can be written as plain
// strings and a mismatch is readable.
Run run(const std::vector<Op> &ops) {
  Run r;
  for (const Op &o : ops)
    for (const Fact &f : interpretOp(r.env, o))
      r.facts.push_back(showFact(f));
  return r;
}

struct FactCase {
  const char *name;
  std::vector<Op> ops;
  std::vector<std::string> facts;
  // Found by GoogleTest through the argument's type; it prints the case name in place of the raw
  // bytes of the struct.
  friend void PrintTo(const FactCase &c, std::ostream *os) { *os << c.name; }
};

class OpInterpreterFacts : public ::testing::TestWithParam<FactCase> {};

// The full list is compared, so an extra fact, a missing one or another order fails just like a
// wrong field.
TEST_P(OpInterpreterFacts, YieldsTheFactsInOrder) {
  const FactCase &c = GetParam();
  EXPECT_EQ(run(c.ops).facts, c.facts) << c.name;
}

// Facts come only from some operations; the others just change the environment. In the first case
// the path and the file yield nothing, WithStorage yields StorageSeen, and Seen joins what was
// gathered into FileSeen. In the case on Mark, tags b, a, b become a and b, and of the values v
// and w for k only w is left; the MarkPath after it is silent because Mark dropped the priority.
const std::vector<FactCase> kFactCases = {
        FactCase{"scan of one file",
                 {start(), op::WithStorage{"d", "/mnt/disk"}, op::RetailPath{0, "a.txt"},
                  op::WithFid{kF}, op::Seen{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = "
                  "\"/mnt/disk\"}",
                  "FileSeen {fact_ts = 1000, fact_file = " + kFShow +
                      ", fact_storage = \"d\", fact_path = \"a.txt\"}"}},
        FactCase{"WithStorage empties the path but keeps the file",
                 {start(), op::WithStorage{"d", "/"}, op::RetailPath{0, "x"}, op::WithFid{kF},
                  op::WithStorage{"d2", "/p2"}, op::Seen{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = \"/\"}",
                  "StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d2\", fact_path = "
                  "\"/p2\"}",
                  "FileSeen {fact_ts = 1000, fact_file = " + kFShow +
                      ", fact_storage = \"d2\", fact_path = \"\"}"}},
        FactCase{"Seen and Missing without context are silent, even outside a session",
                 {op::Seen{}, op::Missing{}, op::MarkPath{}, op::Mark{}, start(), op::Seen{},
                  op::WithFid{kF}, op::Seen{}, op::Missing{}},
                 {}},
        FactCase{"Missing needs only a storage",
                 {start(7), op::WithStorage{"d", "/"}, op::RetailPath{0, "gone"}, op::Missing{}},
                 {"StorageSeen {fact_ts = 7, fact_env = \"e\", fact_storage = \"d\", fact_path = \"/\"}",
                  "FileMiss {fact_ts = 7, fact_storage = \"d\", fact_path = \"gone\"}"}},
        FactCase{"Mark: tags ascending, then properties, the last value wins, no priority",
                 {start(), op::WithFid{kF}, op::WithTag{"b"}, op::WithTag{"a"}, op::WithTag{"b"},
                  op::WithProperty{"k", "v"}, op::WithProperty{"k", "w"},
                  op::WithPriority{Priority::numbered(4)}, op::Mark{}, op::WithStorage{"d", "/"},
                  op::MarkPath{}},
                 {"FileAttr {fact_ts = 1000, fact_file = " + kFShow +
                      ", fact_file_attrs = [Tag \"a\",Tag \"b\",Property \"k\" \"w\"]}",
                  "StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = "
                  "\"/\"}"}},
        FactCase{"MarkPath takes the last priority and drops tags",
                 {start(), op::WithStorage{"d", "/"}, op::RetailPath{0, "dir"},
                  op::WithPriority{Priority::numbered(1)}, op::WithPriority{Priority::skip()},
                  op::WithTag{"t"}, op::MarkPath{}, op::WithFid{kF}, op::Mark{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = \"/\"}",
                  "PathAttr {fact_ts = 1000, fact_storage = \"d\", fact_path = \"dir\", "
                  "fact_path_attrs = [Require Skip]}"}},
        FactCase{"Mark without attributes still drops the priority",
                 {start(), op::WithStorage{"d", "/"}, op::WithFid{kF},
                  op::WithPriority{Priority::asManyAsPossible()}, op::Mark{}, op::MarkPath{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = "
                  "\"/\"}"}},
        FactCase{"Mark without a file still drops the tags",
                 {start(), op::WithTag{"t"}, op::Mark{}, op::WithFid{kF}, op::Mark{}},
                 {}},
        FactCase{"SeenMark: the sighting, then the marks, then nothing pending",
                 {start(), op::WithStorage{"d", "/"}, op::RetailPath{0, "p"}, op::WithFid{kF},
                  op::WithTag{"t"}, op::SeenMark{}, op::Mark{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = \"/\"}",
                  "FileSeen {fact_ts = 1000, fact_file = " + kFShow +
                      ", fact_storage = \"d\", fact_path = \"p\"}",
                  "FileAttr {fact_ts = 1000, fact_file = " + kFShow +
                      ", fact_file_attrs = [Tag \"t\"]}"}},
        FactCase{"a StartSession in the middle resets the context",
                 {start(), op::WithStorage{"d", "/"}, op::WithFid{kF}, start(2000), op::Seen{},
                  op::Missing{}},
                 {"StorageSeen {fact_ts = 1000, fact_env = \"e\", fact_storage = \"d\", fact_path = "
                  "\"/\"}"}},
        FactCase{"labels need no session and change nothing",
                 {op::EndSession{}, op::AddEnvironmentLabel{"e1", "home"},
                  op::AddStorageLabel{"s1", "backup"}, op::Nop{}},
                 {"LabelEnvironment {fact_env = \"e1\", fact_tag = \"home\"}",
                  "LabelStorage {fact_storage = \"s1\", fact_tag = \"backup\"}"}}};

// Test names may hold only letters, digits and underscores, so the index is used here, as in
// "Case0"; the readable name appears in the failure text.
INSTANTIATE_TEST_SUITE_P(Cases, OpInterpreterFacts, ::testing::ValuesIn(kFactCases),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

// Replays the operations with the vector form and with the buffer side by
// side: each operation's facts must be the same.
void expectBufferMatches(FactBuffer &buf, const std::vector<Op> &ops) {
  // Each form gets its own environment, both starting alike, so a difference in how one of them
  // updates its state also shows in the facts that follow.
  OpEnv byVector = initialOpEnv(), byBuffer = initialOpEnv();
  for (const Op &o : ops) {
    std::vector<std::string> want, got;
    for (const Fact &f : interpretOp(byVector, o))
      want.push_back(showFact(f));
    // The buffer is not cleared by the test: after each call it must hold the facts of this
    // operation alone, none when the operation yields nothing.
    interpretOp(byBuffer, o, buf);
    // The facts are turned into text at once, before the next operation uses the buffer again.
    for (const Fact &f : buf)
      got.push_back(showFact(f));
    EXPECT_EQ(got, want) << showOp(o);
    EXPECT_EQ(buf.size(), want.size());
  }
  // Catches state that differs without having changed a fact.
  EXPECT_EQ(byBuffer, byVector);
}

// One buffer for every case, forwards then backwards, so its slots come to
// each fact holding facts (and attributes) of other kinds and lengths.
TEST(OpInterpreter, FactBufferGivesEachOperationsFacts) {
  FactBuffer buf;
  for (const FactCase &c : kFactCases)
    expectBufferMatches(buf, c.ops);
  // Going backwards puts different neighbours next to each other, so the slots hold other
  // leftovers than on the way forwards.
  for (auto c = kFactCases.rbegin(); c != kFactCases.rend(); ++c)
    expectBufferMatches(buf, c->ops);
  // Attribute lists that shrink, grow and change kind place by place.
  expectBufferMatches(
      buf, {start(), op::WithStorage{"d", "/"}, op::WithFid{kF}, op::WithProperty{"k", "a long value, not inline"},
            op::WithProperty{"l", "v"}, op::Mark{}, op::WithTag{"t"}, op::Mark{}, op::WithTag{"u"},
            op::WithTag{"v"}, op::WithProperty{"k", "w"}, op::SeenMark{}, op::WithPriority{Priority::numbered(2)},
            op::MarkPath{}, op::WithFid{kG}, op::WithProperty{"p", "q"}, op::Mark{}, op::Missing{}});
}

// A path, one edit on it and the path expected afterwards.
struct PathCase {
  Text before;
  Op edit;
  Text after;
};

// RetailPath cuts a number of characters off the end and appends its text: 5 off "dir/a.txt"
// leaves "dir/", then "b.txt". Cutting more than there is leaves nothing, and a negative count
// cuts nothing. PatchPath also puts back an end of the old path: for "x/abc.jpg" with 7 and 4 it
// cuts "abc.jpg", adds "def" and then the old last four characters, ".jpg".
TEST(OpInterpreter, PathEditsCountCharacters) {
  const PathCase cases[] = {
      {"dir/a.txt", op::RetailPath{5, "b.txt"}, "dir/b.txt"},
      {"dir/a.txt", op::RetailPath{0, "x"}, "dir/a.txtx"},
      {"dir/a.txt", op::RetailPath{50, "new"}, "new"},
      {"dir/a.txt", op::RetailPath{-3, "!"}, "dir/a.txt!"},
      {"caf\xC3\xA9", op::RetailPath{1, "e"}, "cafe"},
      {"x/abc.jpg", op::PatchPath{7, 4, "def"}, "x/def.jpg"},
      {"ab", op::PatchPath{1, 5, "X"}, "aXab"},
      {"ab", op::PatchPath{0, 0, ""}, "ab"},
      {"ab", op::PatchPath{-1, -1, "c"}, "abc"},
      {"\xC3\xA9t\xC3\xA9", op::PatchPath{3, 1, "\xF0\x9F\x93\xB7"}, "\xF0\x9F\x93\xB7\xC3\xA9"},
  };
  for (const auto &c : cases) {
    // A new environment for each case, without a session: path edits need neither a time nor a
    // storage, and they yield no facts. When the kept end is longer than the path, the whole old
    // path is put back, so "ab" with 1 and 5 gives "a", "X" and "ab".
    OpEnv env;
    env._openv_path = c.before;
    EXPECT_TRUE(interpretOp(env, c.edit).empty());
    EXPECT_EQ(env._openv_path, c.after) << showOp(c.edit) << " on " << c.before;
  }
}

TEST(OpInterpreter, BackupPathIsWhereABackupKeepsTheContent) {
  auto r = run({start(), op::WithFid{kG}, op::BackupPath{}});
  // Built from the identity: the first digest byte, the second one, then the whole digest with the
  // size after an underscore. The file itself stays set, as the next check shows.
  EXPECT_EQ(r.env._openv_path, "3f/40/3f404142434445464748494a4b4c4d4e4f505152_1234");
  EXPECT_EQ(r.env._openv_fid, kG);
}

TEST(OpInterpreter, RegistryOutlivesSessions) {
  auto r = run({start(), op::WithFid{kF}, op::WithFid{kG}, op::WithFid{kF}, op::EndSession{}});
  // Three identities were given but kF came twice, and a repeated one is counted once.
  EXPECT_EQ(r.env._openv_fids._fs_size, 2);
  OpEnv expected = initialOpEnv();
  // Takes over the registry, so the comparison below says that ending the session put every other
  // field back to its initial value.
  expected._openv_fids = r.env._openv_fids;
  EXPECT_EQ(r.env, expected);

  // Asks for a prefix that stands for kG among the known identities; the check guards the use of
  // the optional further down.
  auto key = knownFidPrefix(r.env, kG);
  ASSERT_TRUE(key);
  interpretOp(r.env, start());
  // In the new session the prefix alone brings back the full identity, although kG was registered
  // in the session before. The lookup adds nothing to the registry.
  interpretOp(r.env, op::WithKnownFid{*key});
  EXPECT_EQ(r.env._openv_fid, kG);
  EXPECT_EQ(r.env._openv_fids, expected._openv_fids);
}

// Operations that cannot go on stop with a FatalError instead of yielding facts. A prefix must
// match a registered identity: 3f finds nothing when only kF, which starts with a0, is known. The
// message shows the prefix twice, as escaped text, where AB is the decimal 171, and as hex.
TEST(OpInterpreter, FatalStops) {
  Bytes key("\xAB\x01", 2);
  // A time is needed as soon as a fact has to be made. Mark with a file and a pending tag stops
  // after the session has ended, whereas Mark with nothing pending stays silent there, as one of
  // the fact cases shows.
  struct Case {
    std::vector<Op> ops;
    std::string message;
  } cases[] = {
      {{start(), op::BackupPath{}}, "Trying to set BackupPath with unset file Id"},
      {{op::WithKnownFid{key}}, "No known fid with prefix \"\\171\\SOH\"(\"ab01\")"},
      {{start(), op::WithFid{kF}, op::WithKnownFid{Bytes("\x3f", 1)}},
       "No known fid with prefix \"?\"(\"3f\")"},
      {{start(), op::WithFid{kF}, op::EndSession{}, op::WithFid{kF}, op::WithTag{"t"}, op::Mark{}},
       "Nothing: Expected TimeStamp"},
      {{op::WithStorage{"d", "/"}}, "Nothing: Expected TimeStamp"},
      {{op::StartSession{SessionVersion::V0_1, "s", "e", 5, 0}, op::EndSession{},
        op::WithStorage{"d", "/"}},
       "Nothing: Expected TimeStamp"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fatalMessage([&] { run(c.ops); }), c.message) << c.message;

  // With a time but no environment id the id is named.
  OpEnv env;
  // With only the time set, the failure moves on to the next field needed, so the time is asked
  // for before the environment id.
  env._openv_ts = 1;
  EXPECT_EQ(fatalMessage([&] { interpretOp(env, op::WithStorage{"d", "/"}); }),
            "Nothing: Expected EnvironmentId");
}

} // namespace
} // namespace gvm
