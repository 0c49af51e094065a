// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace gvm {
namespace {

// Checks the conversions between numbers and text: time stamps both ways, sizes read with an
// optional suffix, and integers printed with grouped digits. Tables of exact pairs fix the plain
// cases and the edges, a long sweep covers the years between, and a set of very short texts looks
// for reads past the end of the input. The two readers refuse differently: parseTimeStamp returns
// nullopt, while parseSize throws FatalError, whose message a helper turns into a string to
// compare.
struct TimeCase {
  TimeStamp t;
  const char *text;
};

// Seconds since 1970 in UTC, picked for the edges of the calendar. -2203891201 is one second
// before 1 March 1900 and must print 28 February, as 1900 is no leap year, while 2000 has its
// 29th. 2147483648 is one more than a signed 32-bit count can hold.
const TimeCase kTimeCases[] = {
    {0, "1970-01-01T00:00:00"},
    {1481500800, "2016-12-12T00:00:00"},
    {1481538605, "2016-12-12T10:30:05"},
    {-1, "1969-12-31T23:59:59"},
    {-86400, "1969-12-31T00:00:00"},
    {951825600, "2000-02-29T12:00:00"},
    {-2203891201, "1900-02-28T23:59:59"},
    {4107542400, "2100-03-01T00:00:00"},
    {2147483648, "2038-01-19T03:14:08"},
    {-30610224000, "1000-01-01T00:00:00"},
    {253402300799, "9999-12-31T23:59:59"},
    {-62135596800, "0001-01-01T00:00:00"},
    {-62167219200, "0000-01-01T00:00:00"},
};

TEST(TimeStamp, PrintsAndReadsBackTheTable) {
  for (const auto &c : kTimeCases) {
    EXPECT_EQ(showTimeStamp(c.t), c.text) << c.t;
    EXPECT_EQ(parseTimeStamp(c.text), c.t) << c.text;
  }
}

// Printing covers more than reading: a year before 0 or after 9999 still prints, but the reader
// takes four digits only and gives nullopt for the same text. The two exact values lie one second
// outside the table's first and last years.
TEST(TimeStamp, YearsOutsideFourDigitsPrintWithoutBreaking) {
  EXPECT_EQ(showTimeStamp(-62167219201), "-0001-12-31T23:59:59");
  EXPECT_EQ(showTimeStamp(253402300800), "10000-01-01T00:00:00");
  // The extremes must not overflow (UBSan watches this).
  EXPECT_FALSE(showTimeStamp(std::numeric_limits<int64_t>::max()).empty());
  // The smallest value cannot be negated in int64_t, so day and second must come from a division
  // that rounds down, not from the absolute value.
  EXPECT_FALSE(showTimeStamp(std::numeric_limits<int64_t>::min()).empty());
  EXPECT_EQ(parseTimeStamp("-0001-12-31T23:59:59"), std::nullopt);
  EXPECT_EQ(parseTimeStamp("10000-01-01T00:00:00"), std::nullopt);
}

TEST(TimeStamp, RoundTripsAcrossFourDigitYears) {
  // The step is 97 days, 1 hour and 7 seconds, so the date and the time of day both shift at each
  // of the roughly 34,000 steps from year 1000 to 9999.
  for (TimeStamp t = -30610224000; t <= 253402300799; t += 86400LL * 97 + 3607)
    ASSERT_EQ(parseTimeStamp(showTimeStamp(t)), t) << t;
}

TEST(TimeStamp, ReaderAcceptsSurroundingSpaceAndLowerCaseT) {
  // The multi-byte cases are the spaces U+00A0, U+3000 and U+200A in UTF-8. Their literals are
  // split before the year because a hex escape would otherwise swallow the digits after it.
  for (const char *text : {"  2016-12-12T10:30:05", "2016-12-12T10:30:05\n", "2016-12-12t10:30:05",
                           "\t\r\v\f2016-12-12T10:30:05 ",
                           "\xC2\xA0"
                           "2016-12-12T10:30:05",
                           "2016-12-12T10:30:05\xE3\x80\x80",
                           "\xE2\x80\x8A"
                           "2016-12-12T10:30:05"})
    EXPECT_EQ(parseTimeStamp(text), 1481538605) << text;
}

TEST(TimeStamp, ReaderRefusesOtherForms) {
  // One form only: no zone, fraction, sign or short field. The full-width 2 is not a digit here,
  // and the line separator U+2028 (E2 80 A8) is not skipped as a space.
  for (const char *text :
       {"", "2016-12-12", "2016-12-12 10:30:05", "2016-12-12T10:30:05Z", "2016-12-12T10:30:05.5",
        "2016-12-12T10:30", "+2016-12-12T10:30:05", "2016-1-12T10:30:05", "016-12-12T10:30:05",
        "2016-12-12T10:30:05x", "2016-12-12T10:30:05 x", "２016-12-12T10:30:05",
        "2016-12-12T10:30:05\xE2\x80\xA8", "2016/12/12T10:30:05", "2016-12-12T10-30-05"})
    EXPECT_EQ(parseTimeStamp(text), std::nullopt) << text;
}

TEST(TimeStamp, ReaderRefusesFieldsOutOfCalendarRange) {
  for (const char *text :
       {"2016-13-01T00:00:00", "2016-00-01T00:00:00", "2016-01-32T00:00:00", "2016-01-00T00:00:00",
        "2016-04-31T00:00:00", "2015-02-29T00:00:00", "1900-02-29T00:00:00", "2016-12-12T24:00:00",
        "2016-12-12T10:60:00", "2016-12-12T10:30:60"})
    EXPECT_EQ(parseTimeStamp(text), std::nullopt) << text;
  // Real leap days still read, so the refusals above come from the year rule and not from a
  // blanket ban on the 29th.
  EXPECT_EQ(parseTimeStamp("2016-02-29T00:00:00"), 1456704000);
  EXPECT_EQ(parseTimeStamp("2000-02-29T00:00:00"), 951782400);
}

// Every text of up to 3 bytes over digits, separators and the first bytes of
// the multi-byte spaces, each in a buffer of exactly its length so that the
// sanitizers see any read past its end. Texts that end inside a character
// whose first bytes would decode to a space (E2 80, E3 80, E1 9A) are the
// ones that once led the readers past the end.
TEST(TimeStamp, ReadersStayInsideShortTexts) {
  const std::string alphabet = "05-:T. k\xE2\xE3\xE1\x80\x9A\xA0\xC2";
  std::vector<std::string> texts = {""};
  for (size_t len = 1; len <= 3; ++len) {
    // Collected apart because appending to texts while looping over it would invalidate the
    // iterators. Only texts of length len - 1 are extended, so none comes twice: 15 letters give 1
    // + 15 + 225 + 3375 = 3616 texts.
    std::vector<std::string> longer;
    for (const auto &t : texts)
      if (t.size() == len - 1)
        for (char c : alphabet)
          longer.push_back(t + c);
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto &t : texts) {
    // A std::string would hide an overrun, since its terminator, and often spare room, follows the
    // text.
    auto exact = std::make_unique<char[]>(t.size());
    std::copy(t.begin(), t.end(), exact.get());
    std::string_view text(exact.get(), t.size());
    EXPECT_EQ(parseTimeStamp(text), std::nullopt) << t;
    // Some of these texts, such as "5", are valid sizes, so neither outcome is asserted; an
    // exception of another type would still fail the test.
    try {
      (void)parseSize(text);
    } catch (const FatalError &) {
      // a refused size is a stop, which is fine here
    }
  }
  // A cut space at either end is no space, and the rest is not read as one.
  EXPECT_EQ(parseTimeStamp("2016-12-12T10:30:05\xE3\x80"), std::nullopt);
  EXPECT_EQ(parseTimeStamp("\xE1\x9A"), std::nullopt);
  EXPECT_EQ(parseSize("\xE1\x9A\x80"
                      "5"),
            5);
}

TEST(ParseSize, ReadsIntegersAndSuffixedNumbers) {
  struct Case {
    const char *text;
    int64_t value;
  } cases[] = {
      {"12", 12},
      {"-5", -5},
      {" - 5 ", -5},
      {"1k", 1000},
      {"1K", 1000},
      {"3m", 3000000},
      {"2M", 2000000},
      {"1g", 1000000000},
      {"2G", 2000000000},
      {"1.5k", 1500},
      {"0.0015k", 2},
      {"0.0025k", 2},
      {"1.0005k", 1000},
      {"0.0005k", 0},
      {"10 k", 10000},
      {" 10k", 10000},
      {"-1.5k", -1500},
      {"1e3k", 1000000},
      {"1E-3K", 1},
      {"2.5e+1k", 25000},
      {"1e-400k", 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  // Suffixes are powers of 1000 and a tie rounds to the even number: 0.0015k is 1.5 and gives 2,
  // 0.0025k is 2.5 and also gives 2. A tiny exponent such as 1e-400 ends as 0 and is not refused.
  for (const auto &c : cases)
    EXPECT_EQ(parseSize(c.text), c.value) << c.text;
}

std::string fatalMessage(std::string_view text) {
  try {
    parseSize(text);
  } catch (const FatalError &e) {
    return e.message();
  }
  // Matches neither expected message, so a text that is wrongly accepted fails the tests below.
  return "(no stop)";
}

TEST(ParseSize, EmptyTextStopsWithNoInput) { EXPECT_EQ(fatalMessage(""), "No input for integer"); }

// A fraction needs a suffix, and space may stand before the suffix but not after it.
// 9223372036854775.808k is exactly 2^63, one past the largest value.
TEST(ParseSize, UnreadableTextStopsWithNoParse) {
  for (const char *text :
       {"1.5", "abc", "1x", "k", "10k ", " ", "1.k", ".5k", "1.5.5k", "1e", "1ek", "--5", "5-",
        "0x10", "(5)", "nank", "infk", "NaNk", "Infinityk", "1,000", "+5",
        // outside int64: refused rather than wrapped or cast
        "9223372036854775808", "-9223372036854775809", "99999999999999999999",
        "9223372036854775.808k", "1e300k", "1e400k", "-1e400g"}) {
    std::string m = fatalMessage(text);
    EXPECT_TRUE(m.ends_with("no parse")) << text << " -> " << m;
  }
}

// The sign takes no part in the grouping, so -123456 has no comma after the minus. The smallest
// int64_t has no positive counterpart, so its digits cannot be had by plain negation.
TEST(ShowNumberGrouped, GroupsDigitsFromTheRight) {
  struct Case {
    int64_t n;
    const char *text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {-1, "-1"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(showNumberGrouped(c.n), c.text) << c.n;
}

} // namespace
} // namespace gvm
