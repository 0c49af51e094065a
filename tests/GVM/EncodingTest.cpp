// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/BeEncoding.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Show.hpp"

#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace gvm {
namespace {

using test::bytesOfHex;
// Pins down the byte layouts of the big-endian and little-endian writers, how strict their readers
// are, and the printed forms of basic values. Most tests encode in a callback passed to beEncode
// or leEncode and decode through runBe or leDecode, which turn a failed read into a result with a
// message and a position. The big-endian position is an offset from the start, the little-endian
// one the number of bytes left. Tests that need the position after a successful read use a reader
// directly.
std::string hex(std::string_view s) { return test::spacedHex(s); }

TEST(BeEncoding, TextCountsCharactersNotBytes) {
  auto bytes = beEncode([](BeWriter &w) { w.putText("caf\xC3\xA9"); });
  // The count is 4 while the text takes five bytes, so a reader cannot use the count to skip over
  // the text.
  EXPECT_EQ(hex(bytes), "00 00 00 00 00 00 00 04 63 61 66 C3 A9");
  auto back = runBe(bytes, [](BeReader &r) { return r.getText(); });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "caf\xC3\xA9");
}

TEST(BeEncoding, ShortInputFailsWithNotEnoughBytes) {
  // The explicit length is needed because a view built from the bare literal would end at the
  // first zero byte. The integer is read as a unit, so the failure is reported at its start,
  // offset 0.
  auto r = runBe(std::string_view("\x00\x00\x00", 3), [](BeReader &r) { return r.getInt64(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not enough bytes");
  EXPECT_EQ(r.error().offset, 0);
}

TEST(BeEncoding, CodePointAboveUnicodeIsRefused) {
  // These four bytes work out to 0x110000, the first value past the last code point.
  auto r = runBe(std::string_view("\xF4\x90\x80\x80"), [](BeReader &r) { return r.getChar(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Not a valid Unicode code point!");
}

TEST(LeEncoding, MapWithMarker) {
  // Builds a map by hand in the order the format uses: marker, number of entries, then key and
  // value. The marker 0A 4B 94 48 is 1217678090 with its low byte first.
  auto bytes = leEncode([](LeWriter &w) {
    w.putMarker();
    w.putCount(1);
    w.putText("a");
    w.putInt64(1);
  });
  EXPECT_EQ(hex(bytes), "0A 4B 94 48 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61 00 00 "
                        "00 01 00 00 00 00 00 00 00");
}

TEST(LeEncoding, DecodeMustConsumeAllInput) {
  // The index 1 is valid by itself; the failure comes from the byte left after the callback
  // returns.
  auto r = leDecode(std::string_view("\x01\x00", 2), [](LeReader &r) { return r.getIndex(4); });
  ASSERT_FALSE(r);
  EXPECT_EQ(
      showPeekException(r.error()),
      "PeekException {peekExBytesFromEnd = 1, peekExMessage = \"Didn't consume all input.\"}");
}

TEST(Show, TextEscapes) {
  // Character 233 is printed as a decimal escape, so a digit after it would be read as part of the
  // number; \& separates them. The source literal is split for a similar reason: a hex escape
  // would swallow the 1.
  EXPECT_EQ(showText("\xC3\xA9"
                     "1"),
            "\"\\233\\&1\"");
  EXPECT_EQ(showText("a\"b\\\n"), "\"a\\\"b\\\\\\n\"");
  // Without the \& the output would read as \SOH, the name of a different control character.
  EXPECT_EQ(showText("\x0EH"), "\"\\SO\\&H\"");
}

TEST(Show, Floating) {
  // The float is printed with the digits a float needs, not those of its widened double value. The
  // cases below mark where exponents begin: 0.1 and 1234567.0 print plainly, 0.05 and 1.0e7 do
  // not.
  EXPECT_EQ(showFloat(33.333332f), "33.333332");
  EXPECT_EQ(showDouble(0.05), "5.0e-2");
  EXPECT_EQ(showDouble(1.0e7), "1.0e7");
  EXPECT_EQ(showDouble(1234567.0), "1234567.0");
  EXPECT_EQ(showDouble(0.1), "0.1");
  std::string out;
  // At precedence 11, that of a function argument, a negative number gets parentheses.
  showsDouble(out, 11, -2.5);
  EXPECT_EQ(out, "(-2.5)");
}

// ---------------------------------------------------------------- big-endian

TEST(BeEncoding, CharacterForms) {
  struct Case {
    char32_t c;
    const char *bytes;
  };
  // The cases sit on both sides of each change in length: 7F and 80, 7FF and 800, then FFFF and a
  // character beyond it. Surrogates take the ordinary three-byte form, which standard UTF-8 does
  // not allow.
  const Case cases[] = {
      {U'a', "61"},
      {0x7F, "7F"},
      {0x80, "C2 80"},
      {0xE9, "C3 A9"},
      {0x7FF, "DF BF"},
      {0x800, "E0 A0 80"},
      {0xDC80, "ED B2 80"},
      {0xD800, "ED A0 80"},
      {0xFFFF, "EF BF BF"},
      {0x1D11E, "F0 9D 84 9E"},
      {0x10FFFF, "F4 8F BF BF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    auto bytes = beEncode([&](BeWriter &w) { w.putChar(c.c); });
    EXPECT_EQ(hex(bytes), c.bytes);
    auto back = runBe(bytes, [](BeReader &r) { return r.getChar(); });
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.c);
  }
  // A character above U+FFFF and a surrogate each count as one.
  Text t;
  appendCodePoint(t, 0x1D11E);
  appendCodePoint(t, 0xDC80);
  auto bytes = beEncode([&](BeWriter &w) { w.putText(t); });
  // The count is 2 for seven bytes, four for the first character and three for the second.
  EXPECT_EQ(hex(bytes), "00 00 00 00 00 00 00 02 F0 9D 84 9E ED B2 80");
  EXPECT_EQ(runBe(bytes, [](BeReader &r) { return r.getText(); }).value(), t);
}

TEST(BeEncoding, LenientCharacterReader) {
  struct Case {
    const char *bytes;
    uint32_t c;
  };
  // The reader removes the expected lead and continuation bits with XOR, so an unexpected byte
  // leaves stray bits in the result and causes no error. For C3 29, C3 ^ C0 is 3, shifted to C0,
  // and 29 ^ 80 is A9; combined they give E9.
  const Case cases[] = {
      {"80 80", 0x1000},    // a continuation byte starts a two-byte form: (80 ^ C0) << 6
      {"C3 29", 0xE9},      // the second byte is not checked: (29 ^ 80) | (C3 ^ C0) << 6
      {"C0 81", 0x01},      // over-long
      {"E0 80 80", 0x00},   // over-long
      {"ED A0 80", 0xD800}, // a surrogate
      {"F4 8F BF BF", 0x10FFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    auto back = runBe(bytesOfHex(c.bytes), [](BeReader &r) { return r.getChar(); });
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<uint32_t>(*back), c.c);
  }
  // The extra 00 at the end keeps the expected offset 4 apart from the end of the input.
  auto bad = runBe(bytesOfHex("F4 90 80 80 00"), [](BeReader &r) { return r.getChar(); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Not a valid Unicode code point!");
  EXPECT_EQ(bad.error().offset, 4); // just after the character
  // E0 announces three bytes. Characters are read byte by byte, so the offset points at the
  // missing byte and not at the start of the character, unlike the integer case above.
  auto cut = runBe(bytesOfHex("E0 80"), [](BeReader &r) { return r.getChar(); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "not enough bytes");
  EXPECT_EQ(cut.error().offset, 2); // the missing byte
}

TEST(BeEncoding, EmptyFormsAndGolden) {
  // An empty text, byte string and list all come down to a zero count, so the bytes alone do not
  // tell them apart.
  const std::string zeros = "00 00 00 00 00 00 00 00";
  EXPECT_EQ(hex(beEncode([](BeWriter &w) { w.putText(""); })), zeros);
  EXPECT_EQ(hex(beEncode([](BeWriter &w) { w.putBytes(""); })), zeros);
  EXPECT_EQ(hex(beEncode([](BeWriter &w) {
              w.putListOf(std::vector<int64_t>{}, [](BeWriter &ww, int64_t v) { ww.putInt64(v); });
            })),
            zeros);
  EXPECT_EQ(hex(beEncode([](BeWriter &w) { w.putBytes("\xAB\xCD"); })),
            "00 00 00 00 00 00 00 02 AB CD");
  auto putOpt = [](std::optional<char32_t> v) {
    return hex(beEncode(
        [&](BeWriter &w) { w.putOptional(v, [](BeWriter &ww, char32_t c) { ww.putChar(c); }); }));
  };
  EXPECT_EQ(putOpt(std::nullopt), "00");
  // The payload follows the marker directly, without a length.
  EXPECT_EQ(putOpt(U'0'), "01 30");
  EXPECT_EQ(hex(beEncode([](BeWriter &w) { w.putInt64(-2); })), "FF FF FF FF FF FF FF FE");
  EXPECT_EQ(runBe(bytesOfHex("80 00 00 00 00 00 00 00"), [](BeReader &r) { return r.getInt64(); })
                .value(),
            INT64_MIN);
}

TEST(BeEncoding, CountsOfZeroAndBelow) {
  // A count of 0 reads nothing further.
  std::string in = bytesOfHex("00 00 00 00 00 00 00 00 AA");
  BeReader r0(in);
  EXPECT_TRUE(r0.getListOf([](BeReader &r) { return r.getByte(); }).empty());
  EXPECT_EQ(r0.offset(), 8u);
  // A byte string of count 0 or below is empty and takes only the count.
  for (const char *count : {"00 00 00 00 00 00 00 00", "FF FF FF FF FF FF FF FF"}) {
    std::string b = bytesOfHex(count) + "\xAB\xCD";
    BeReader r(b);
    EXPECT_EQ(r.getBytes(), "");
    EXPECT_EQ(r.offset(), 8u);
  }
  // A negative list or text count reads until the input runs out.
  auto list = runBe(bytesOfHex("FF FF FF FF FF FF FF FF 01 02 03"), [](BeReader &r) {
    return r.getListOf([](BeReader &rr) { return rr.getByte(); });
  });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "not enough bytes");
  // Eight bytes of count and three elements are read, and the fourth element is missing at 8 + 3 =
  // 11.
  EXPECT_EQ(list.error().offset, 11);
  auto text =
      runBe(bytesOfHex("FF FF FF FF FF FF FF FF 61 62"), [](BeReader &r) { return r.getText(); });
  ASSERT_FALSE(text);
  // Again the count and the two characters are consumed first: 8 + 2 = 10.
  EXPECT_EQ(text.error().offset, 10);
  // A byte string longer than the input fails where its bytes would start.
  auto bytes =
      runBe(bytesOfHex("00 00 00 00 00 00 00 05 AB CD"), [](BeReader &r) { return r.getBytes(); });
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "not enough bytes");
  // The length is compared with the remaining input before any byte is taken, so the offset stays
  // at 8, though two of the five bytes are there.
  EXPECT_EQ(bytes.error().offset, 8);
}

TEST(BeEncoding, AnyNonZeroOptionalMarkerIsPresent) {
  for (const char *in : {"01 30", "02 30", "FF 30"}) {
    auto v = runBe(bytesOfHex(in), [](BeReader &r) {
      return r.getOptional([](BeReader &rr) { return rr.getChar(); });
    });
    ASSERT_TRUE(v);
    // The outer arrow opens the decode result, and value() opens the optional inside it.
    EXPECT_EQ(v->value(), U'0');
  }
}

// Element callbacks shared by the list, map and set tests below. A writer callback takes the
// writer and the value, and a reader callback takes the reader alone; the two must use the same
// form.
auto putI64 = [](BeWriter &w, int64_t v) { w.putInt64(v); };
auto getI64 = [](BeReader &r) { return r.getInt64(); };
auto putTxt = [](BeWriter &w, const Text &t) { w.putText(t); };
auto getTxt = [](BeReader &r) { return r.getText(); };

TEST(BeEncoding, ListOf) {
  std::vector<int64_t> xs = {5, 7};
  auto bytes = beEncode([&](BeWriter &w) { w.putListOf(xs, putI64); });
  EXPECT_EQ(hex(bytes), "00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 07");
  EXPECT_EQ(runBe(bytes, [](BeReader &r) { return r.getListOf(getI64); }).value(), xs);
  // A count of 3 with two elements.
  auto shortList = runBe(bytesOfHex("00 00 00 00 00 00 00 03 05 07"), [](BeReader &r) {
    return r.getListOf([](BeReader &rr) { return rr.getByte(); });
  });
  ASSERT_FALSE(shortList);
  EXPECT_EQ(shortList.error().message, "not enough bytes");
  // Two one-byte elements follow the eight-byte count, so the third is missing at offset 10.
  EXPECT_EQ(shortList.error().offset, 10);
  // The last text contains a zero byte, so it needs an explicit length to keep the x after it.
  std::vector<Text> texts = {"", "a", "caf\xC3\xA9", std::string("\0x", 2)};
  auto tb = beEncode([&](BeWriter &w) { w.putListOf(texts, putTxt); });
  EXPECT_EQ(runBe(tb, [](BeReader &r) { return r.getListOf(getTxt); }).value(), texts);
}

TEST(BeEncoding, MapsLastEntryWins) {
  // Entries (2, x), (1, y), (2, z).
  std::string in = beEncode([](BeWriter &w) {
    // The entries are written one by one because a std::map could hold neither the repeated key 2
    // nor this order.
    w.putCount(3);
    w.putInt64(2);
    w.putText("x");
    w.putInt64(1);
    w.putText("y");
    w.putInt64(2);
    w.putText("z");
  });
  const std::map<int64_t, Text> want = {{1, "y"}, {2, "z"}};
  EXPECT_EQ(runBe(in, [](BeReader &r) { return r.getMapOf(getI64, getTxt); }).value(), want);
  EXPECT_EQ(runBe(in, [](BeReader &r) { return r.getMapByInsert(getI64, getTxt); }).value(), want);
  // A failing entry gives no partial map.
  auto cut = runBe(std::string_view(in).substr(0, in.size() - 1),
                   [](BeReader &r) { return r.getMapOf(getI64, getTxt); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "not enough bytes");
}

// Keys equal under the ordering but told apart otherwise: the later entry
// replaces the key too.
struct Loose {
  int64_t key;
  // Takes no part in the ordering, so it shows which of two equal keys was kept.
  int tag;
};
struct LooseLess {
  // Compares key alone, which makes {7, 1} and {7, 2} the same key to a map.
  bool operator()(const Loose &a, const Loose &b) const { return a.key < b.key; }
};

TEST(BeEncoding, MapsReplaceEqualKeys) {
  std::string in = beEncode([](BeWriter &w) {
    w.putCount(2);
    // Writes key 7 twice, with tag 1 and value 10, then with tag 2 and value 20.
    for (int tag : {1, 2}) {
      w.putInt64(7);
      w.putByte(static_cast<uint8_t>(tag));
      w.putInt64(tag * 10);
    }
  });
  auto key = [](BeReader &r) {
    // The key is read in its own step before the tag, matching the order in which the entry was
    // written.
    Loose k{r.getInt64(), 0};
    k.tag = r.getByte();
    return k;
  };
  auto viaList = runBe(in, [&](BeReader &r) { return r.getMapOf<LooseLess>(key, getI64); }).value();
  auto viaInsert =
      runBe(in, [&](BeReader &r) { return r.getMapByInsert<LooseLess>(key, getI64); }).value();
  // Assigning through a std::map's operator[] keeps the key already stored, which would pair tag 1
  // with value 20. Both readers must replace the whole entry to give tag 2.
  for (const auto &m : {viaList, viaInsert}) {
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->first.tag, 2);
    EXPECT_EQ(m.begin()->second, 20);
  }
}

TEST(BeEncoding, MapAndSetRoundTrip) {
  std::map<Text, int64_t> m = {{"b", 2}, {"a", 1}, {"\xC3\xA9", 3}};
  auto bytes = beEncode([&](BeWriter &w) { w.putMapOf(m, putTxt, putI64); });
  // The first 17 bytes are the map's count of 3, the first key's count of 1 and the letter a.
  // Entries are written in key order, not in the order of the initializer.
  EXPECT_EQ(hex(bytes.substr(0, 17)), "00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 01 61");
  EXPECT_EQ(runBe(bytes, [](BeReader &r) { return r.getMapByInsert(getTxt, getI64); }).value(), m);
  std::set<int64_t> s = {-3, 0, 9};
  auto sb = beEncode([&](BeWriter &w) { w.putSetOf(s, putI64); });
  // Eight bytes of count and three numbers of eight bytes each make 32.
  EXPECT_EQ(sb.size(), 32u);
  // A set is laid out like a list, so the list reader can read it and gets the elements in
  // ascending order.
  EXPECT_EQ(runBe(sb, [](BeReader &r) { return r.getListOf(getI64); }).value(),
            (std::vector<int64_t>{-3, 0, 9}));
}

// ---------------------------------------------------------------- little-endian

TEST(LeEncoding, EmptyContainersAndCharacters) {
  auto putI = [](LeWriter &w, int64_t v) { w.putInt64(v); };
  // A map writes its marker even when it has no entries, so it takes twelve bytes. A set has no
  // marker and takes only the eight-byte count.
  EXPECT_EQ(
      hex(leEncode([&](LeWriter &w) { w.putMapOf(std::map<int64_t, int64_t>{}, putI, putI); })),
      "0A 4B 94 48 00 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(leEncode([&](LeWriter &w) { w.putSetOf(std::set<int64_t>{}, putI); })),
            "00 00 00 00 00 00 00 00");
  // A single character is four bytes without a count, low byte first, whatever its value.
  EXPECT_EQ(hex(leEncode([](LeWriter &w) { w.putChar(0x1F600); })), "00 F6 01 00");
  EXPECT_EQ(hex(leEncode([](LeWriter &w) { w.putText("\xC3\xA9"); })),
            "01 00 00 00 00 00 00 00 E9 00 00 00");
  // Byte strings use one byte per element here, while text uses four.
  EXPECT_EQ(hex(leEncode([](LeWriter &w) { w.putBytes("\xAB"); })), "01 00 00 00 00 00 00 00 AB");
}

TEST(LeEncoding, MarkerMismatch) {
  struct Case {
    const char *bytes;
    int64_t fromEnd;
    const char *got;
  };
  // The marker is consumed before it is compared, so the first case has nothing left and the
  // second still has its eight-byte count. The value is printed as unsigned, giving 4294967295 and
  // not -1.
  const Case cases[] = {
      {"00 00 00 00", 0, "0"},
      {"FF FF FF FF 00 00 00 00 00 00 00 00", 8, "4294967295"},
  };
  for (const auto &c : cases) {
    auto r = leDecode(bytesOfHex(c.bytes), [](LeReader &rd) {
      // The callback is empty because the marker check fails before any entry is reached.
      rd.forEachEntry([](LeReader &) {});
      return 0;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().peekExMessage,
              std::string("Expected marker for ascending Map / IntMap: 1217678090 but got: ") +
                  c.got);
    EXPECT_EQ(r.error().peekExBytesFromEnd, c.fromEnd);
  }
  auto shortMarker = leDecode(bytesOfHex("0A 4B"), [](LeReader &rd) {
    rd.getMarker();
    return 0;
  });
  ASSERT_FALSE(shortMarker);
  // An incomplete marker is not consumed, so both bytes still count as unread.
  EXPECT_EQ(shortMarker.error().peekExBytesFromEnd, 2);
}

TEST(LeEncoding, SequencesRoundTripAndNegativeCount) {
  std::vector<Text> texts = {"", "abc", "\xF0\x9F\x98\x80"};
  auto bytes = leEncode(
      [&](LeWriter &w) { w.putSeqOf(texts, [](LeWriter &ww, const Text &t) { ww.putText(t); }); });
  EXPECT_EQ(
      leDecode(bytes,
               [](LeReader &r) { return r.getSeqOf([](LeReader &rr) { return rr.getText(); }); })
          .value(),
      texts);
  // A count of -1 gives an empty sequence here, whereas the big-endian list reader would go on
  // until the input ran out.
  auto neg = leDecode(bytesOfHex("FF FF FF FF FF FF FF FF"), [](LeReader &r) {
    return r.getSeqOf([](LeReader &rr) { return rr.getInt64(); });
  });
  ASSERT_TRUE(neg);
  EXPECT_TRUE(neg->empty());
}

// ---------------------------------------------------------------- printed forms

TEST(Show, QuotedTextTable) {
  struct Case {
    // A std::string, because one of the cases is a single zero byte.
    std::string text;
    const char *form;
  };
  // The separator \& appears only where the next character would change the meaning: a digit after
  // a decimal escape, or H after \SO. The letter A after \233 and the small h after \SO need none.
  // Surrogates are printed like other characters outside ASCII, so DC80 becomes \56448.
  const Case cases[] = {
      {"caf\xC3\xA9", R"("caf\233")"},
      {"\xC3\xA9"
       "1",
       R"("\233\&1")"},
      {"\xC3\xA9"
       "A",
       R"("\233A")"},
      {"\x0EH", R"("\SO\&H")"},
      {"\x0E", R"("\SO")"},
      {"\x0E"
       "h",
       R"("\SOh")"},
      {"\x01", R"("\SOH")"},
      {"\n", R"("\n")"},
      {"\x07\x08\x09\x0B\x0C\x0D", R"("\a\b\t\v\f\r")"},
      {"\x7F", R"("\DEL")"},
      {std::string(1, '\0'), R"("\NUL")"},
      {"\x1F\x10", R"("\US\DLE")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\xF4\x8F\xBF\xBF", R"("\1114111")"},
      {"\xED\xB2\x80", R"("\56448")"},
      {"", R"("")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(showText(c.text), c.form);
  }
}

TEST(Show, ByteStrings) {
  // Byte strings are escaped byte by byte, without decoding characters: DA is 218. The rule for a
  // following digit is the same as for text.
  EXPECT_EQ(showBytes("\xDA"
                      "9"),
            R"("\218\&9")");
  EXPECT_EQ(showBytes("\xDA"
                      "A"),
            R"("\218A")");
  EXPECT_EQ(showBytes(""), R"("")");
  EXPECT_EQ(showBytes("\x0EH"), R"("\SO\&H")");
}

TEST(Show, IntegersOptionalsPairsListsMaps) {
  auto at = [](int prec, int64_t n) {
    std::string out;
    showsInt(out, prec, n);
    return out;
  };
  EXPECT_EQ(at(0, -5), "-5");
  // Precedence 6 is the highest at which a negative number stays bare; from 7 on it is wrapped.
  // Positive numbers stay bare even at 11.
  EXPECT_EQ(at(6, -5), "-5");
  EXPECT_EQ(at(7, -5), "(-5)");
  EXPECT_EQ(at(11, 5), "5");
  // The lowest value has no positive counterpart in 64 bits, so it cannot be printed by negating
  // it first.
  EXPECT_EQ(at(0, INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(at(11, INT64_MIN), "(-9223372036854775808)");

  auto maybe = [](int prec, std::optional<int64_t> v) {
    std::string out;
    showsMaybe(out, prec, v, [](std::string &o, int p, int64_t n) { showsInt(o, p, n); });
    return out;
  };
  // The inner value is printed as an argument, so -5 gets parentheses even when the outer
  // precedence is 0. Nothing has no argument and stays bare at any of the precedences tried.
  EXPECT_EQ(maybe(0, -5), "Just (-5)");
  EXPECT_EQ(maybe(11, -5), "(Just (-5))");
  EXPECT_EQ(maybe(0, std::nullopt), "Nothing");
  EXPECT_EQ(maybe(11, std::nullopt), "Nothing");

  // Takes no precedence, since the quotes already set a text apart.
  auto text = [](std::string &o, const Text &t) { showsText(o, t); };
  std::string pair;
  showsPair(pair, Text("s1"), Text("/"), text, text);
  EXPECT_EQ(pair, R"(("s1","/"))");

  std::set<Text> set = {"alpha", "Zeta"};
  std::string s0, s11;
  showsSet(s0, 0, set, text);
  showsSet(s11, 11, set, text);
  // The order is by byte value, which puts the capital Z (5A) before a small a (61).
  EXPECT_EQ(s0, R"(fromList ["Zeta","alpha"])");
  EXPECT_EQ(s11, R"((fromList ["Zeta","alpha"]))");
  std::string empty;
  showsSet(empty, 11, std::set<Text>{}, text);
  // An empty set is still printed as fromList applied to a list, so unlike Nothing it is wrapped
  // at precedence 11.
  EXPECT_EQ(empty, "(fromList [])");

  std::map<Text, Text> m;
  // Inserted in reverse, to show that printing follows key order.
  m["b"] = "2";
  m["a"] = "1";
  std::string ms;
  showsMap(ms, 0, m, text, text);
  EXPECT_EQ(ms, R"(fromList [("a","1"),("b","2")])");
}

// Texts are decoded in one pass when all their characters are there, and
// character by character otherwise; both give the same texts and failures.
TEST(LeEncoding, TextReaderForms) {
  struct Case {
    const char *bytes;
    const char *text;     // null: a failure
    const char *message;
    int64_t fromEnd;
  };
  // The fourth count is the lowest 64-bit number; it reads as empty, and it could not be
  // multiplied by four to get a byte length. In the fifth case the bad second character is
  // consumed, which leaves the four bytes of the third. In the last, two whole characters are read
  // before the two stray bytes.
  const Case cases[] = {
      {"02 00 00 00 00 00 00 00 61 00 00 00 62 00 00 00", "ab", nullptr, 0},
      {"03 00 00 00 00 00 00 00 61 00 00 00 E9 00 00 00 00 D8 00 00", "a\xC3\xA9\xED\xA0\x80", nullptr, 0},
      {"02 00 00 00 00 00 00 00 00 F6 01 00 7A 00 00 00", "\xF0\x9F\x98\x80z", nullptr, 0},
      {"00 00 00 00 00 00 00 80", "", nullptr, 0},
      {"03 00 00 00 00 00 00 00 61 00 00 00 00 00 11 00 62 00 00 00", nullptr,
       "Not a valid Unicode code point!", 4},
      {"03 00 00 00 00 00 00 00 61 00 00 00 62 00 00 00 63 00", nullptr,
       "Attempted to read too many bytes for Char. Needed 4, but only 2 remain.", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    auto r = leDecode(bytesOfHex(c.bytes), [](LeReader &rd) {
      // Starting with old contents shows that getTextInto replaces the text and does not append to
      // it.
      Text t = "old contents";
      rd.getTextInto(t);
      return t;
    });
    // A null text marks an expected failure, so cases that should succeed leave the loop body
    // here, before the error checks.
    if (c.text) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.text);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().peekExMessage, c.message);
    EXPECT_EQ(r.error().peekExBytesFromEnd, c.fromEnd);
  }
}

TEST(Encodings, SkipIfNextMatchesWholeBytesOnly) {
  std::string in = "abcab";
  BeReader be(in);
  EXPECT_TRUE(be.skipIfNext("abc"));
  EXPECT_EQ(be.consumedSince(0), "abc");
  EXPECT_FALSE(be.skipIfNext("abc")); // only "ab" is left
  // A failed match leaves the position after the first abc, where it was.
  EXPECT_EQ(be.offset(), 3u);
  LeReader le(in);
  // The first two bytes agree and the third does not. Nothing is consumed, so the next line can
  // still match the input from its start.
  EXPECT_FALSE(le.skipIfNext("abd"));
  EXPECT_TRUE(le.skipIfNext("abcab"));
  EXPECT_EQ(le.remaining(), 0u);
}

} // namespace
} // namespace gvm
