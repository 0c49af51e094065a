// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Show.hpp"

#include "GVM/Op/OpTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::testing;

// showsPrecOp appends to its string, so a fresh one is used per call. Precedence 0 prints an
// operation standing alone and 11 prints it as the argument of another constructor.
std::string at(int prec, const Op &o) {
  std::string s;
  showsPrecOp(s, prec, o);
  return s;
}

TEST(OpShow, Operations) {
  // The digest bytes run from 0 to 19, which makes the expected hex text 00 01 02 up to 13 and
  // would expose a dropped leading zero or a swapped digit.
  std::string digest12;
  for (int k = 0; k < 20; ++k)
    digest12 += static_cast<char>(k);
  // Literals such as "\xDA" "A" are split because a hex escape would otherwise swallow the
  // following A as another digit. In the printed form, \& separates a numeric escape from a digit
  // after it: byte 218 and then "9" prints as \218\&9, while before "A" no separator is needed.
  struct Case {
    Op op;
    std::string top;
    // The text expected at precedence 11; an empty string means that form is not checked for the
    // row. Constructors without fields print the same in both columns, and those with fields gain
    // parentheses.
    std::string arg;
  } cases[] = {
      {op::Seen{}, "Seen", "Seen"},
      {op::Nop{}, "Nop", "Nop"},
      {op::EndSession{}, "EndSession", "EndSession"},
      {op::MarkPath{}, "MarkPath", "MarkPath"},
      {op::WithTag{"picture"}, "WithTag \"picture\"", "(WithTag \"picture\")"},
      {op::StartSession{SessionVersion::V0_1, "s1", "e1", 100, 42},
       "StartSession V0_1 \"s1\" \"e1\" 100 42", "(StartSession V0_1 \"s1\" \"e1\" 100 42)"},
      {op::StartSession{SessionVersion::V0, "s1", "e1", -1, INT64_MIN},
       "StartSession V0 \"s1\" \"e1\" (-1) (-9223372036854775808)", ""},
      {op::RetailPath{3, "/a"}, "RetailPath 3 \"/a\"", ""},
      {op::PatchPath{0, 2, ""}, "PatchPath 0 2 \"\"", ""},
      {op::WithPriority{Priority::defaultPriority()}, "WithPriority DefaultPriority", ""},
      {op::WithPriority{Priority::skip()}, "WithPriority Skip", ""},
      {op::WithPriority{Priority::numbered(7)}, "WithPriority (Priority 7)", ""},
      {op::WithPriority{Priority::numbered(-1)}, "WithPriority (Priority (-1))", ""},
      {op::WithFid{FileId{12, digest12}},
       "WithFid FileId(12, \"000102030405060708090a0b0c0d0e0f10111213\")",
       "(WithFid FileId(12, \"000102030405060708090a0b0c0d0e0f10111213\"))"},
      {op::WithKnownFid{Bytes("\xDA\x39", 2)}, "WithKnownFid \"\\218\\&9\"", ""},
      {op::WithKnownFid{Bytes("\xDA" "A", 2)}, "WithKnownFid \"\\218A\"", ""},
      {op::WithKnownFid{Bytes("\0", 1)}, "WithKnownFid \"\\NUL\"", ""},
      {op::WithProperty{"k", "a \"b\"\t\xC3\xA9" "1"}, "WithProperty \"k\" \"a \\\"b\\\"\\t\\233\\&1\"", ""},
      {op::AddStorageLabel{"s", "l"}, "AddStorageLabel \"s\" \"l\"", ""},
      {op::AddEnvironmentLabel{"e", "l"}, "AddEnvironmentLabel \"e\" \"l\"", ""},
      {op::WithStorage{"s", "/"}, "WithStorage \"s\" \"/\"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(at(0, c.op), c.top);
    EXPECT_EQ(showOp(c.op), c.top);
    if (!c.arg.empty()) {
      EXPECT_EQ(at(11, c.op), c.arg);
    }
  }
  std::string list;
  showListOp(list, std::vector<Op>{op::Seen{}, op::WithTag{"a"}});
  EXPECT_EQ(list, "[Seen,WithTag \"a\"]");
  // The list printer appends as well, so without this the second result would begin with the first
  // list.
  list.clear();
  showListOp(list, {});
  EXPECT_EQ(list, "[]");
}

TEST(OpShow, VersionedOperations) {
  EXPECT_EQ(showVOp(VOp0_1{op::Seen{}}), "VOp0_1 Seen");
  std::string s;
  showsPrecVOp(s, 11, VOp0_1{op::Seen{}});
  EXPECT_EQ(s, "(VOp0_1 Seen)");
  // The wrapped operation is itself an argument, so WithTag gains parentheses here while the
  // field-less Seen above does not.
  EXPECT_EQ(showVOp(VOp0_1{op::WithTag{"x"}}), "VOp0_1 (WithTag \"x\")");
  EXPECT_EQ(showVOp(VOp0{v0::WithRequire{{v0::Requirement::Kind::MergePriority,
                                          Priority::defaultPriority()}}}),
            "VOp0 (WithRequire (MergePriority DefaultPriority))");
  EXPECT_EQ(showVOp(VOp0{v0::Seen{}}), "VOp0 Seen");
  s.clear();
  showListVOp(s, std::vector<VOp>{VOp0{v0::Seen{}}, VOp0_1{op::Mark{}}});
  EXPECT_EQ(s, "[VOp0 Seen,VOp0_1 Mark]");
}

TEST(OpShow, Facts) {
  const FileId f = fidOf(3, 0xA0);
  // The digest starts at A0 and covers 20 bytes, so its last byte is A0 + 13 hex = B3.
  const std::string fs = "FileId(3, \"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\")";
  // Record fields print at the lowest precedence, so a time of -5 appears bare as "fact_ts = -5".
  // Inside an attribute the number is a constructor argument and -2 becomes "(Priority (-2))".
  // List elements are also free of outer parentheses, as in "Require DefaultPriority".
  struct Case {
    Fact fact;
    std::string text;
  } cases[] = {
      {LabelStorage{"s1", "backup"}, "LabelStorage {fact_storage = \"s1\", fact_tag = \"backup\"}"},
      {LabelEnvironment{"e", "t"}, "LabelEnvironment {fact_env = \"e\", fact_tag = \"t\"}"},
      {FileMiss{-5, "s1", "a/b"}, "FileMiss {fact_ts = -5, fact_storage = \"s1\", fact_path = \"a/b\"}"},
      {FileAttr{1, f, {}}, "FileAttr {fact_ts = 1, fact_file = " + fs + ", fact_file_attrs = []}"},
      {FileAttr{1, f, {{AttrProperty{"exif:dateTime", "2020 x"}}}},
       "FileAttr {fact_ts = 1, fact_file = " + fs +
           ", fact_file_attrs = [Property \"exif:dateTime\" \"2020 x\"]}"},
      {PathAttr{2, "s", "p", {{AttrTag{"picture"}}, {AttrRequire{Priority::numbered(3)}}}},
       "PathAttr {fact_ts = 2, fact_storage = \"s\", fact_path = \"p\", fact_path_attrs = [Tag "
       "\"picture\",Require (Priority 3)]}"},
      {PathAttr{2, "s", "p", {{AttrRequire{Priority::numbered(-2)}}, {AttrRequire{Priority::defaultPriority()}}}},
       "PathAttr {fact_ts = 2, fact_storage = \"s\", fact_path = \"p\", fact_path_attrs = [Require "
       "(Priority (-2)),Require DefaultPriority]}"},
      {FileSeen{7, f, "s", "q\"\\\t\n"},
       "FileSeen {fact_ts = 7, fact_file = " + fs +
           ", fact_storage = \"s\", fact_path = \"q\\\"\\\\\\t\\n\"}"},
      {StorageSeen{8, "e", "s", "/r"},
       "StorageSeen {fact_ts = 8, fact_env = \"e\", fact_storage = \"s\", fact_path = \"/r\"}"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(showFact(c.fact), c.text);
  std::string s;
  showsPrecFact(s, 11, cases[0].fact);
  // The braces of a record do not replace parentheses: in argument position the whole fact is
  // still wrapped.
  EXPECT_EQ(s, "(" + cases[0].text + ")");
  s.clear();
  showListFact(s, std::vector<Fact>{cases[0].fact, cases[1].fact});
  EXPECT_EQ(s, "[" + cases[0].text + "," + cases[1].text + "]");
}

TEST(OpShow, Environment) {
  const std::string initial =
      "OpEnv {_openv_envid = Nothing, _openv_ts = Nothing, _openv_storage = Nothing, "
      "_openv_priority = Nothing, _openv_fid = Nothing, _openv_path = \"\", _openv_tags = fromList "
      "[], _openv_props = fromList [], _openv_fids = FidStore {_fs_by_short = fromList [], _fs_idx "
      "= fromList [], _fs_size = 0}}";
  EXPECT_EQ(showOpEnv(initialOpEnv()), initial);
  std::string s;
  showsPrecOpEnv(s, 11, initialOpEnv());
  EXPECT_EQ(s, "(" + initial + ")");
  s.clear();
  // 10 is the highest precedence at which the record stays bare and 11 the lowest at which it is
  // wrapped, so this pair of calls pins the boundary.
  showsPrecOpEnv(s, 10, initialOpEnv());
  EXPECT_EQ(s, initial);

  OpEnv env;
  env._openv_envid = "e";
  // Negative on purpose: under Just the number is an argument and must print as (-5), unlike the
  // bare fields of a fact.
  env._openv_ts = -5;
  env._openv_storage = std::pair<Text, Text>{"s", "/p"};
  env._openv_priority = Priority::numbered(3);
  env._openv_fid = fidOf(3, 0xA0);
  // The literal is split so that the 1 is not read as part of the hex escape. The character é
  // prints as \233 and needs \& before the digit, or the text would read back as \2331.
  env._openv_path = "\xC3\xA9" "1";
  // Tags print in the set's order, which compares character codes: "Zeta" comes first because
  // upper case precedes lower case, and "a" precedes "ab" as its prefix. The properties below are
  // likewise given out of key order and print sorted by key.
  env._openv_tags = {"alpha", "Zeta", "a", "ab"};
  env._openv_props = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(showOpEnv(env),
            "OpEnv {_openv_envid = Just \"e\", _openv_ts = Just (-5), _openv_storage = Just "
            "(\"s\",\"/p\"), _openv_priority = Just (Priority 3), _openv_fid = Just FileId(3, "
            "\"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\"), _openv_path = \"\\233\\&1\", _openv_tags "
            "= fromList [\"Zeta\",\"a\",\"ab\",\"alpha\"], _openv_props = fromList "
            "[(\"a\",\"1\"),(\"b\",\"2\")], _openv_fids = FidStore {_fs_by_short = fromList [], "
            "_fs_idx = fromList [], _fs_size = 0}}");
  // A non-negative time and a priority without a number are the counterparts of the values above:
  // both follow Just without parentheses.
  env._openv_ts = 123;
  env._openv_priority = Priority::skip();
  std::string t = showOpEnv(env);
  // The comma in the searched text fixes where the value ends, so neither a longer number nor a
  // closing parenthesis would match.
  EXPECT_NE(t.find("_openv_ts = Just 123,"), std::string::npos);
  EXPECT_NE(t.find("_openv_priority = Just Skip,"), std::string::npos);
}

} // namespace
} // namespace gvm
