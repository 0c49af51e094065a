// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/OpEnvEncoding.hpp"

#include "GVM/Op/Interpreter.hpp"
#include "GVM/Op/OpTestUtil.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::testing;

// e1, 100, (s1, /), Priority 5, no file, path ab, tag x, property k = v.
OpEnv exampleEnv() {
  // The environment's file identity is left unset on purpose of the "no file" above, so the
  // encodings of this value show one absent optional between two present fields, the priority and
  // the path.
  OpEnv env;
  env._openv_envid = "e1";
  env._openv_ts = 100;
  env._openv_storage = std::pair<Text, Text>{"s1", "/"};
  env._openv_priority = Priority::numbered(5);
  env._openv_path = "ab";
  env._openv_tags = {"x"};
  env._openv_props = {{"k", "v"}};
  return env;
}

// Everything set, non-ASCII texts, a registry of three identities.
OpEnv fullEnv() {
  OpEnv env;
  // The operations run in order through interpretOp on one environment, so the result is a state
  // the interpreter can reach rather than hand-set fields. The values stretch the encoders: a time
  // of -3, U+10FFFF in the storage text, the surrogate U+D800 in the path, an empty property
  // value, and tags and property keys given in descending order.
  for (const Op &o : std::vector<Op>{
           op::StartSession{SessionVersion::V0_1, "s", "\xC3\xA9nv", -3, 0},
           op::WithStorage{"st", "/m\xF4\x8F\xBF\xBF"}, op::RetailPath{0, "p/\xED\xA0\x80"},
           op::WithFid{fidOf(1, 0x10)}, op::WithFid{fidOf(2, 0x20)}, op::WithFid{fidOf(3, 0x30)},
           op::WithTag{"b"}, op::WithTag{"a"}, op::WithProperty{"k2", "v2"},
           op::WithProperty{"k1", ""}, op::WithPriority{Priority::asManyAsPossible()}})
    interpretOp(env, o);
  return env;
}

// The writer lambda captures the environment by reference, which is fine because beEncode has
// finished with it before this function returns its bytes.
std::string be(const OpEnv &env) {
  return beEncode([&](BeWriter &w) { putOpEnv(w, env); });
}
std::string le(const OpEnv &env) {
  return leEncode([&](LeWriter &w) { pokeOpEnv(w, env); });
}

TEST(OpEnvEncoding, BigEndianGolden) {
  // The 53 zero bytes are five absent-optional bytes, three empty eight-byte counts for path, tags
  // and properties (24), and 24 bytes for an empty identity store: 5 + 24 + 24 = 53.
  EXPECT_EQ(be(initialOpEnv()), std::string(53, '\0'));
  // Numbers and counts take eight bytes with the high byte first, so time 100 is 01 for present
  // and then 00 .. 64. ASCII text costs one byte a character here: "e1" is a count of 2 and then
  // 65 31. The priority puts a 70 code between its present byte and the number 5.
  EXPECT_EQ(hexOf(be(exampleEnv())),
            "01 00 00 00 00 00 00 00 02 65 31 "
            "01 00 00 00 00 00 00 00 64 "
            "01 00 00 00 00 00 00 00 02 73 31 00 00 00 00 00 00 00 01 2F "
            "01 70 00 00 00 00 00 00 00 05 "
            "00 "
            "00 00 00 00 00 00 00 02 61 62 "
            "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 78 "
            "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 6B 00 00 00 00 00 00 00 01 76 " +
                hexOf(std::string(24, '\0')));
}

TEST(OpEnvEncoding, LittleEndianGolden) {
  // An empty store takes 32 bytes: a marker and a zero count (12), then a second marker, a zero
  // count and a zero size (20). The marker bytes are 1217678090 with the low byte first, the
  // number that the failure test below expects in its message.
  const std::string emptyFids = "0A 4B 94 48 " + hexOf(std::string(8, '\0')) + " 0A 4B 94 48 " +
                                hexOf(std::string(16, '\0'));
  // The first 21 zero bytes are five absent optionals plus the eight-byte counts of path and tags.
  // The properties are a map and so start with the marker, while the tag set has none.
  EXPECT_EQ(hexOf(le(initialOpEnv())), hexOf(std::string(21, '\0')) + " 0A 4B 94 48 " +
                                           hexOf(std::string(8, '\0')) + " " + emptyFids);
  // 21 bytes, 12 for the empty property map and 32 for the empty store make 65. The failure test
  // counts its distances from the end against this length.
  EXPECT_EQ(sizeOpEnv(initialOpEnv()), 65u);
  // Text in this form is an eight-byte character count followed by four bytes per character, so
  // "e1" with its present byte takes 1 + 8 + 2 * 4 = 17 bytes where the big-endian form needs 11.
  EXPECT_EQ(hexOf(le(exampleEnv())),
            "01 02 00 00 00 00 00 00 00 65 00 00 00 31 00 00 00 "
            "01 64 00 00 00 00 00 00 00 "
            "01 02 00 00 00 00 00 00 00 73 00 00 00 31 00 00 00 01 00 00 00 00 00 00 00 2F 00 00 00 "
            "01 02 05 00 00 00 00 00 00 00 "
            "00 "
            "02 00 00 00 00 00 00 00 61 00 00 00 62 00 00 00 "
            "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 78 00 00 00 "
            "0A 4B 94 48 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 6B 00 00 00 01 00 00 00 00 "
            "00 00 00 76 00 00 00 " +
                emptyFids);
  // By field the sum is 17 + 9 + 29 + 10 + 1 + 16 + 20 + 36 + 32 = 170, in the order the bytes
  // above are listed.
  EXPECT_EQ(sizeOpEnv(exampleEnv()), 170u);
}

TEST(OpEnvEncoding, BothFormsReadBackEqual) {
  for (const OpEnv &env : {initialOpEnv(), exampleEnv(), fullEnv()}) {
    // Four extra bytes follow the record so that the reader must stop by itself; a reader that ran
    // on would leave the offset beyond b.size() - 4. The little-endian half has no such tail
    // because leDecode fails on leftover input.
    std::string b = be(env) + "tail";
    size_t end = 0;
    auto backBe = runBe(b, [&](BeReader &r) {
      OpEnv e = getOpEnv(r);
      end = r.offset();
      return e;
    });
    ASSERT_TRUE(backBe) << backBe.error().message;
    EXPECT_EQ(*backBe, env);
    EXPECT_EQ(end, b.size() - 4);

    std::string l = le(env);
    // sizeOpEnv computes the length separately from the writer, so the two must change together
    // whenever a field's layout changes.
    EXPECT_EQ(sizeOpEnv(env), l.size());
    auto backLe = leDecode(l, [](LeReader &r) { return peekOpEnv(r); });
    ASSERT_TRUE(backLe) << backLe.error().peekExMessage;
    EXPECT_EQ(*backLe, env);
  }
}

TEST(OpEnvEncoding, BigEndianReaderEdges) {
  // Any non-zero optional byte is "present".
  std::string b = be(initialOpEnv());
  // Byte 0 belongs to the environment id and byte 1 to the time. Marking the time present means
  // its eight bytes have to be inserted right behind, at index 2, or the following fields would be
  // read as the time. The explicit length 8 keeps the embedded zero bytes, at which a plain C
  // string would end.
  b[1] = 2;
  b.insert(2, std::string("\0\0\0\0\0\0\0\x09", 8));
  auto r = runBe(b, [](BeReader &r) { return getOpEnv(r); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->_openv_ts, 9);

  // Input ending four bytes into the time fails at the time's first byte.
  auto cut = runBe(unhex("00 01 00 00 00 00"), [](BeReader &r) { return getOpEnv(r); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "not enough bytes");
  // The two optional bytes are consumed and the eight-byte read fails as a whole, so the offset
  // stays at 2 instead of moving over the four bytes that are there.
  EXPECT_EQ(cut.error().offset, 2);

  // A path count of -1 reads to the end of the input.
  auto neg = runBe(unhex("00 00 00 00 00 FF FF FF FF FF FF FF FF 61 62"),
                   [](BeReader &r) { return getOpEnv(r); });
  ASSERT_FALSE(neg);
  EXPECT_EQ(neg.error().message, "not enough bytes");
  // Five optional bytes, eight count bytes and the two characters "ab" were consumed before the
  // input ran out: 5 + 8 + 2 = 15.
  EXPECT_EQ(neg.error().offset, 15);

  // The smallest count does not overflow the element loop.
  auto minTags = runBe(unhex("00 00 00 00 00 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00"),
                       [](BeReader &r) { return getOpEnv(r); });
  ASSERT_FALSE(minTags);
  // After 13 zero bytes, for the optionals and an empty path, the tag count is 80 00 .. 00, or
  // INT64_MIN. It is not taken as an empty set: the loop asks for a first tag and finds no input
  // left.
  EXPECT_EQ(minTags.error().message, "not enough bytes");

  // Tags stored out of order are read without failure.
  auto unordered = runBe(unhex("00 00 00 00 00 00 00 00 00 00 00 00 00 "
                               "00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 01 62 "
                               "00 00 00 00 00 00 00 01 61 00 00 00 00 00 00 00 00") +
                             std::string(24, '\0'),
                         [](BeReader &r) { return getOpEnv(r); });
  ASSERT_TRUE(unordered) << unordered.error().message;
  EXPECT_EQ(unordered->_openv_tags, (std::set<Text>{"a", "b"}));
}

TEST(OpEnvEncoding, LittleEndianFailures) {
  struct Case {
    std::string bytes;
    std::string message;
    // Bytes still unread when the failure is raised, counted from the end of the input.
    int64_t fromEnd;
  };
  std::string initial = le(initialOpEnv());
  std::string badTag = initial;
  badTag[0] = 2;
  std::string badPriority = initial;
  // Index 3 is the priority's present byte, so the inserted 04 becomes the priority's own tag. The
  // input grows to 66 bytes, of which five are consumed when the tag is rejected, leaving 61.
  badPriority[3] = 1;
  badPriority.insert(4, 1, '\x04');
  std::string badMarker = initial;
  // Offset 21 is where the property map's marker begins. Reversing its bytes gives 172725320, and
  // the failure comes after the four bytes are read: 65 - 25 = 40.
  badMarker.replace(21, 4, unhex("48 94 4B 0A"));
  // A rejected tag or marker has already been consumed when its distance is taken, whereas a read
  // that lacks bytes reports the position before it. The 20-byte prefix, for example, ends after
  // five optionals, the path count and seven bytes of the tag count, so 7 remain.
  const Case cases[] = {
      {badTag, "Sum tag invalid", 64},
      {badPriority, "Sum tag invalid", 61},
      {badMarker, "Expected marker for ascending Map / IntMap: 1217678090 but got: 172725320", 40},
      {initial.substr(0, 20), "Attempted to read too many bytes for Int. Needed 8, but only 7 remain.", 7},
      {unhex("01 01 00 00 00 00 00 00 00 65 00"),
       "Attempted to read too many bytes for Char. Needed 4, but only 2 remain.", 2},
      {unhex("01 00 00 00 00 00 00 00 00"),
       "Attempted to read too many bytes for Word8. Needed 1, but only 0 remain.", 0},
      {initial + "x", "Didn't consume all input.", 1},
  };
  for (const auto &c : cases) {
    auto r = leDecode(c.bytes, [](LeReader &r) { return peekOpEnv(r); });
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().peekExMessage, c.message);
    EXPECT_EQ(r.error().peekExBytesFromEnd, c.fromEnd) << c.message;
  }
}

} // namespace
} // namespace gvm
