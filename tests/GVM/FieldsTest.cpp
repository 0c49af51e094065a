// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Fields.hpp"

#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gvm {
namespace {

using namespace gvm::test;

// A record of every kind of member the visitors know, nested once.
struct Inner {
  int64_t n = 0;
  Text t;
  bool operator==(const Inner &) const = default;
};
template <class V, RecordOf<Inner> R> void fields(V &v, R &x) {
  v("n", x.n);
  v("t", x.t);
}
constexpr std::string_view recordName(const Inner &) { return "Inner"; }

struct Outer {
  bool flag = false;
  std::optional<Priority> prio;
  std::vector<Inner> items;
  std::map<Text, std::pair<int64_t, Text>> byName;
  bool operator==(const Outer &) const = default;
};
template <class V, RecordOf<Outer> R> void fields(V &v, R &x) {
  v("flag", x.flag);
  v("prio", x.prio);
  v("items", x.items);
  v("byName", x.byName);
}
constexpr std::string_view recordName(const Outer &) { return "Outer"; }

Outer sample() {
  return Outer{true, Priority::numbered(3), {{-1, "a"}, {2, ""}}, {{"k", {7, "\xC3\xA9"}}}};
}

std::string beText(const std::string &utf8, int64_t chars) { return be64(chars) + utf8; }

TEST(FieldLists, BigEndianBytesFollowTheListInOrder) {
  std::string want = bytes({1}) + bytes({1}) + "p" + be64(3) // flag, Just (Priority 3)
                     + be64(2) + be64(-1) + beText("a", 1) + be64(2) + beText("", 0) // items
                     + be64(1) + beText("k", 1) + be64(7) + beText("\xC3\xA9", 1); // byName
  EXPECT_EQ(beEncode([](BeWriter &w) { putBe(w, sample()); }), want);
  auto back = runBe(want, [](BeReader &r) { return getBe<Outer>(r); });
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample());
}

TEST(FieldLists, LittleEndianBytesAndSizeAgree) {
  std::string want = bytes({1}) + bytes({1, 2}) + le64(3) // flag, Just (Priority 3)
                     + le64(2) + le64(-1) + leText("a") + le64(2) + le64(0) // items
                     + kMarker + le64(1) + leText("k") + le64(7) + le64(1) + le32(0xE9);
  EXPECT_EQ(leEncode([](LeWriter &w) { putLe(w, sample()); }), want);
  EXPECT_EQ(sizeLe(sample()), static_cast<int64_t>(want.size()));
  auto back = leDecode(want, [](LeReader &r) { return getLe<Outer>(r); });
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample());
}

TEST(FieldLists, PrintedFormNamesEachMember) {
  EXPECT_EQ(showValue(sample()),
            "Outer {flag = True, prio = Just (Priority 3), items = [Inner {n = -1, t = \"a\"},"
            "Inner {n = 2, t = \"\"}], byName = fromList [(\"k\",(7,\"\\233\"))]}");
  std::string at11;
  showsValue(at11, 11, Inner{});
  EXPECT_EQ(at11, "(Inner {n = 0, t = \"\"})");
}

// The skip is the read without the value: at every cut of the input both
// fail, and on the whole input both stop at the same byte.
TEST(FieldLists, SkipEndsAndFailsWhereTheReadDoes) {
  std::string be = beEncode([](BeWriter &w) { putBe(w, sample()); }) + "tail";
  std::string le = leEncode([](LeWriter &w) { putLe(w, sample()); }) + "tail";
  auto beEnd = [](std::string_view in, bool skip) -> std::optional<size_t> {
    auto r = runBe(in, [&](BeReader &rd) {
      if (skip)
        skipBe<Outer>(rd);
      else
        (void)getBe<Outer>(rd);
      return rd.offset();
    });
    return r ? std::optional<size_t>(*r) : std::nullopt;
  };
  auto leEnd = [](std::string_view in, bool skip) -> std::optional<size_t> {
    LeReader rd(in);
    try {
      if (skip)
        skipLe<Outer>(rd);
      else
        (void)getLe<Outer>(rd);
      return rd.offset();
    } catch (const PeekException &) {
      return std::nullopt;
    }
  };
  for (size_t cut = 0; cut <= be.size(); ++cut)
    EXPECT_EQ(beEnd(std::string_view(be).substr(0, cut), true),
              beEnd(std::string_view(be).substr(0, cut), false))
        << "big-endian cut at " << cut;
  for (size_t cut = 0; cut <= le.size(); ++cut)
    EXPECT_EQ(leEnd(std::string_view(le).substr(0, cut), true),
              leEnd(std::string_view(le).substr(0, cut), false))
        << "little-endian cut at " << cut;
  EXPECT_EQ(beEnd(be, true), be.size() - 4);
  EXPECT_EQ(leEnd(le, true), le.size() - 4);
}

// The encodings' count rules hold for every list and map of a record:
// big-endian, a negative count reads on until the input runs out (so it
// fails at the end, after the whole elements); little-endian, it is empty;
// a repeated map key keeps the later value.
TEST(FieldLists, CountRulesOfEachEncoding) {
  std::string beItems = be64(-1) + be64(5) + beText("x", 1) + bytes({0, 0});
  auto be = runBe(beItems, [](BeReader &r) { return getBe<std::vector<Inner>>(r); });
  ASSERT_FALSE(be.has_value());
  EXPECT_EQ(be.error().message, "not enough bytes");
  EXPECT_EQ(be.error().offset, static_cast<int64_t>(beItems.size()) - 2);

  auto le = leDecode(le64(-3), [](LeReader &r) { return getLe<std::vector<Inner>>(r); });
  ASSERT_TRUE(le.has_value());
  EXPECT_TRUE(le->empty());

  using M = std::map<Text, int64_t>;
  std::string twice = kMarker + le64(2) + leText("a") + le64(1) + leText("a") + le64(2);
  auto m = leDecode(twice, [](LeReader &r) { return getLe<M>(r); });
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, (M{{"a", 2}}));
}

} // namespace
} // namespace gvm
