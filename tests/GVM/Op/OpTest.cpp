// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Op.hpp"

#include "GVM/Op/OpTestUtil.hpp"
#include "GVM/Op/Show.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::testing;
using K = v0::Requirement::Kind;

TEST(OpTypes, LegacyOperationsConvert) {
  const FileId f = fidOf(9, 1);
  // Three conversions lose information. A legacy session start becomes V0_1 and its last number
  // drops from 99 to 0, merge and override requirements both become the same WithPriority, and an
  // MTag turns into Nop whatever its text. The other rows carry their fields over unchanged.
  struct Case {
    v0::Op legacy;
    Op current;
  } cases[] = {
      {v0::StartSession{SessionVersion::V0, "s", "e", 15, 99},
       op::StartSession{SessionVersion::V0_1, "s", "e", 15, 0}},
      {v0::WithRequire{{K::MergePriority, Priority::numbered(5)}},
       op::WithPriority{Priority::numbered(5)}},
      {v0::WithRequire{{K::OverridePriority, Priority::numbered(5)}},
       op::WithPriority{Priority::numbered(5)}},
      {v0::MTag{"anything"}, op::Nop{}},
      {v0::RetailPath{3, "t"}, op::RetailPath{3, "t"}},
      {v0::PatchPath{1, 2, "t"}, op::PatchPath{1, 2, "t"}},
      {v0::WithFid{f}, op::WithFid{f}},
      {v0::WithKnownFid{"k"}, op::WithKnownFid{"k"}},
      {v0::WithTag{"t"}, op::WithTag{"t"}},
      {v0::WithProperty{"k", "v"}, op::WithProperty{"k", "v"}},
      {v0::AddEnvironmentLabel{"e", "l"}, op::AddEnvironmentLabel{"e", "l"}},
      {v0::AddStorageLabel{"s", "l"}, op::AddStorageLabel{"s", "l"}},
      {v0::WithStorage{"s", "/"}, op::WithStorage{"s", "/"}},
      {v0::EndSession{}, op::EndSession{}},
      {v0::BackupPath{}, op::BackupPath{}},
      {v0::Seen{}, op::Seen{}},
      {v0::Mark{}, op::Mark{}},
      {v0::SeenMark{}, op::SeenMark{}},
      {v0::Missing{}, op::Missing{}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(vopToOp(VOp0{c.legacy}), c.current) << showOp(c.current);
    // The right-hand column does double duty: wrapped as a current-version operation, it has to
    // pass through vopToOp untouched, so the session rewrite applies to legacy input alone.
    EXPECT_EQ(vopToOp(VOp0_1{c.current}), c.current);
  }
  EXPECT_EQ(vopToOp(VOp0_1{op::Nop{}}), Op{op::Nop{}});
}

TEST(OpTypes, Equality) {
  // The version wrapper takes part in equality, even though vopToOp maps both of these to the same
  // Seen.
  EXPECT_NE(VOp{VOp0{v0::Seen{}}}, VOp{VOp0_1{op::Seen{}}});
  EXPECT_NE(Op{op::WithPriority{Priority::numbered(1)}},
            Op{op::WithPriority{Priority::defaultPriority()}});
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas and
  // braces do not shield them. The WithFid line below manages without, since its commas sit inside
  // the call to fidOf.
  EXPECT_NE((Op{op::StartSession{SessionVersion::V0_1, "s", "e", 1, 2}}),
            (Op{op::StartSession{SessionVersion::V0_1, "s", "e", 1, 3}}));
  EXPECT_NE((Op{op::StartSession{SessionVersion::V0_1, "s", "e", 1, 2}}),
            (Op{op::StartSession{SessionVersion::V0, "s", "e", 1, 2}}));
  // Both identities have the same digest and differ in size alone, so the size has to be part of
  // the comparison.
  EXPECT_NE(Op{op::WithFid{fidOf(1, 0)}}, Op{op::WithFid{fidOf(2, 0)}});
  EXPECT_EQ(Op{op::Seen{}}, Op{op::Seen{}});
  // The two kinds stay distinct as legacy values although conversion later merges them into one
  // priority operation.
  EXPECT_NE((v0::Op{v0::WithRequire{{K::MergePriority, Priority::numbered(3)}}}),
            (v0::Op{v0::WithRequire{{K::OverridePriority, Priority::numbered(3)}}}));
  EXPECT_NE((v0::Requirement{K::MergePriority, Priority::numbered(1)}),
            (v0::Requirement{K::MergePriority, Priority::defaultPriority()}));
}

// Two families of accessors are compared. Those such as factTimestamp return an optional and
// answer nullopt for a fact they do not cover, while those such as fact_ts return the bare field
// and raise FatalError when the fact has no such field.
TEST(OpTypes, FactQueries) {
  const FileId f = fidOf(3, 0);
  const Fact seen = FileSeen{1, f, "s", "p"};
  const Fact miss = FileMiss{2, "s", "q"};
  const Fact attr = FileAttr{3, f, {}};
  const Fact pathAttr = PathAttr{4, "s", "r", {}};
  const Fact storage = StorageSeen{5, "e", "s", "/"};
  const Fact labelEnv = LabelEnvironment{"e", "l"};
  const Fact labelSto = LabelStorage{"s", "l"};

  EXPECT_EQ(factTimestamp(attr), 3);
  EXPECT_EQ(factTimestamp(labelEnv), std::nullopt);
  EXPECT_EQ(factLocation(seen), (std::pair<Text, Text>{"s", "p"}));
  EXPECT_EQ(factLocation(pathAttr), (std::pair<Text, Text>{"s", "r"}));
  // A StorageSeen holds both a storage and a path, yet it has no location; the direct accessor
  // fact_path still returns its "/" below.
  EXPECT_EQ(factLocation(storage), std::nullopt);
  EXPECT_EQ(factStorage(miss), "s");
  // A storage label names the storage "s" but does not count as lying in it, so the optional query
  // yields nothing.
  EXPECT_EQ(factStorage(labelSto), std::nullopt);
  EXPECT_EQ(factFileId(attr), f);
  EXPECT_EQ(factFileId(miss), std::nullopt);

  EXPECT_EQ(fact_ts(storage), 5);
  EXPECT_EQ(fact_path(storage), "/");
  EXPECT_EQ(fact_tag(labelSto), "l");
  EXPECT_EQ(fact_env(labelEnv), "e");
  // The cast to void discards the result explicitly, as the call matters here for its exception
  // and not for its value.
  EXPECT_THROW((void)fact_ts(labelSto), FatalError);
  EXPECT_THROW((void)fact_file(miss), FatalError);
}

TEST(OpTypes, InitialEnvironment) {
  const OpEnv &env = initialOpEnv();
  EXPECT_EQ(env._openv_path, "");
  EXPECT_TRUE(env._openv_tags.empty());
  EXPECT_EQ(env._openv_fids._fs_size, 0);
  EXPECT_EQ(knownFidPrefix(env, fidOf(1, 0)), std::nullopt);
  // fatalMessage returns an empty string when nothing is raised, so comparing with a non-empty
  // message also proves that the missing field stopped the call.
  EXPECT_EQ(fatalMessage([&] { (void)expectedTimeStamp(env); }), "Nothing: Expected TimeStamp");
  EXPECT_EQ(fatalMessage([&] { (void)expectedEnvId(env); }), "Nothing: Expected EnvironmentId");
}

} // namespace
} // namespace gvm
