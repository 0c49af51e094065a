// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Time.hpp"

#include "GVM/Error.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

#include <charconv>
#include <cmath>

namespace gvm {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// civil-date algorithms; exact for every int64 day count used here).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - era * 400;                                  // 0..399
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1; // 0..365
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // 0..146096
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

void appendTwoDigits(std::string &out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// The byte length of the white-space character at s[i], 0 when there is
// none. The readers take any bytes, so a character counts only when all of
// its bytes are there in their shortest form: a text that ends inside one
// has no character there, and nothing past its end is read.
size_t spaceLengthAt(std::string_view s, size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80)
    return isSpaceChar(b0) ? 1 : 0;
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (b0 < 0xC2 || s.size() - i < len)
    return 0;
  size_t next = i;
  char32_t c = nextCodePoint(s, next);
  if (!isSpaceChar(c))
    return 0;
  std::string shortest;
  appendCodePoint(shortest, c);
  return s.substr(i, len) == shortest ? len : 0;
}

// The index after the white space that starts at s[i] (i <= s.size()).
size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t len = spaceLengthAt(s, i);
    if (len == 0)
      break;
    i += len;
  }
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at s[i], advancing i.
std::optional<int> fixedDigits(std::string_view s, size_t &i, size_t width) {
  if (s.size() - i < width)
    return std::nullopt;
  int v = 0;
  for (size_t k = 0; k < width; ++k) {
    char c = s[i + k];
    if (!isDigit(c))
      return std::nullopt;
    v = v * 10 + (c - '0');
  }
  i += width;
  return v;
}

bool literal(std::string_view s, size_t &i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// ---- the number readers of parseSize

[[noreturn]] void noParse(std::string_view text) {
  fatalError("cannot read " + OutputLine::quoted(text) + " as a number: no parse");
}

// [ws] ["-"] [ws] digits [ws], the whole text; absent when it is not that or
// does not fit in 64 bits.
std::optional<int64_t> readInteger(std::string_view s) {
  size_t i = skipSpace(s, 0);
  bool negative = literal(s, i, '-');
  if (negative)
    i = skipSpace(s, i);
  size_t start = i;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    auto digit = static_cast<uint64_t>(s[i] - '0');
    if (v > (limit - digit) / 10)
      return std::nullopt;
    v = v * 10 + digit;
  }
  if (i == start || skipSpace(s, i) != s.size())
    return std::nullopt;
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// [ws] ["-"] digits ["." digits] [("e"|"E") ["+"|"-"] digits] [ws], the whole
// text, correctly rounded to a double. No "inf", "nan", hexadecimal forms.
std::optional<double> readDouble(std::string_view s) {
  size_t i = skipSpace(s, 0);
  size_t start = i;
  literal(s, i, '-');
  size_t intStart = i;
  while (i < s.size() && isDigit(s[i]))
    ++i;
  size_t intDigits = i - intStart;
  if (intDigits == 0)
    return std::nullopt;
  if (literal(s, i, '.')) {
    size_t fracStart = i;
    while (i < s.size() && isDigit(s[i]))
      ++i;
    if (i == fracStart)
      return std::nullopt;
  }
  size_t mantissaEnd = i;
  int64_t exponent = 0; // saturated; only its sign matters on range errors
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (!literal(s, i, '+'))
      negExp = literal(s, i, '-');
    size_t expStart = i;
    for (; i < s.size() && isDigit(s[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (i == expStart)
      return std::nullopt;
    if (negExp)
      exponent = -exponent;
  }
  size_t end = i;
  if (skipSpace(s, end) != s.size())
    return std::nullopt;

  double x = 0;
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, x);
  if (ec == std::errc::result_out_of_range) {
    // Too large is refused; too small is a zero (its product rounds to 0).
    // The decimal magnitude is that of the first non-zero digit.
    int64_t place = static_cast<int64_t>(intDigits);
    for (size_t k = intStart; k < mantissaEnd; ++k) {
      if (s[k] == '.')
        continue;
      --place;
      if (s[k] != '0')
        break;
    }
    int64_t magnitude = exponent + place;
    if (magnitude >= 0)
      return std::nullopt;
    return 0.0;
  }
  if (ec != std::errc() || ptr != s.data() + end)
    return std::nullopt;
  return x;
}

} // namespace

bool isSpaceChar(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

Text showTimeStamp(TimeStamp t) {
  int64_t day = floorDiv(t, 86400);
  int64_t secs = t % 86400; // not t - day * 86400, which overflows at the minimum
  if (secs < 0)
    secs += 86400;
  Civil c = civilFromDays(day);

  Text out;
  uint64_t year = c.year < 0 ? 0 - static_cast<uint64_t>(c.year) : static_cast<uint64_t>(c.year);
  std::string digits = std::to_string(year);
  if (c.year < 0)
    out += '-';
  if (digits.size() < 4)
    out.append(4 - digits.size(), '0');
  out += digits;
  out += '-';
  appendTwoDigits(out, c.month);
  out += '-';
  appendTwoDigits(out, c.day);
  out += 'T';
  appendTwoDigits(out, static_cast<int>(secs / 3600));
  out += ':';
  appendTwoDigits(out, static_cast<int>(secs % 3600 / 60));
  out += ':';
  appendTwoDigits(out, static_cast<int>(secs % 60));
  return out;
}

std::optional<TimeStamp> parseTimeStamp(std::string_view s) {
  size_t i = skipSpace(s, 0);
  auto year = fixedDigits(s, i, 4);
  if (!year || !literal(s, i, '-'))
    return std::nullopt;
  auto month = fixedDigits(s, i, 2);
  if (!month || !literal(s, i, '-'))
    return std::nullopt;
  auto day = fixedDigits(s, i, 2);
  if (!day || !(literal(s, i, 'T') || literal(s, i, 't')))
    return std::nullopt;
  auto hour = fixedDigits(s, i, 2);
  if (!hour || !literal(s, i, ':'))
    return std::nullopt;
  auto minute = fixedDigits(s, i, 2);
  if (!minute || !literal(s, i, ':'))
    return std::nullopt;
  auto second = fixedDigits(s, i, 2);
  if (!second || skipSpace(s, i) != s.size())
    return std::nullopt;
  // Out-of-range fields are refused rather than carried into the next unit.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59)
    return std::nullopt;
  return daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<int64_t> readSize(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  int64_t multiplier = 0;
  switch (text.back()) {
  case 'k':
  case 'K':
    multiplier = 1000;
    break;
  case 'm':
  case 'M':
    multiplier = 1000000;
    break;
  case 'g':
  case 'G':
    multiplier = 1000000000;
    break;
  default:
    break;
  }
  if (multiplier == 0)
    return readInteger(text);
  auto x = readDouble(text.substr(0, text.size() - 1));
  if (!x)
    return std::nullopt;
  // Round half to even (the default rounding mode); refuse what int64 cannot
  // hold instead of casting it.
  double r = std::nearbyint(*x * static_cast<double>(multiplier));
  if (!(r >= -0x1p63 && r < 0x1p63))
    return std::nullopt;
  return static_cast<int64_t>(r);
}

int64_t parseSize(std::string_view text) {
  if (text.empty())
    fatalError("No input for integer");
  if (auto n = readSize(text))
    return *n;
  noParse(text);
}

Text showNumberGrouped(int64_t n) {
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  Text out;
  if (n < 0)
    out += '-';
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0)
      out += ',';
    out += digits[k];
  }
  return out;
}

} // namespace gvm
