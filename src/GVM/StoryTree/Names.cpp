// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/Names.hpp"

namespace gvm::story_detail {

// Each pass of the outer loop consumes at least one byte and appends one character, so malformed
// input cannot stall it and an empty name gives an empty text.
Text decodeNameLenient(std::string_view name) {
  constexpr char32_t kReplacement = 0xFFFD;
  Text out;
  size_t i = 0;
  while (i < name.size()) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int more;
    char32_t c;
    if (b < 0xC0 || b >= 0xFE) {
      appendCodePoint(out, kReplacement);
      ++i;
      continue;
    } else if (b < 0xE0) {
      // The lead byte's low bits start the value: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      more = 1, c = b & 0x1F;
    } else if (b < 0xF0) {
      more = 2, c = b & 0x0F;
    } else if (b < 0xF8) {
      more = 3, c = b & 0x07;
    } else if (b < 0xFC) {
      more = 4, c = b & 0x03;
    } else {
      more = 5, c = b & 0x01;
    }
    ++i;
    int got = 0;
    for (; got < more && i < name.size(); ++got, ++i) {
      auto cb = static_cast<unsigned char>(name[i]);
      if ((cb & 0xC0) != 0x80)
        break;
      c = (c << 6) | (cb & 0x3F);  // at most 31 bits: no overflow
    }
    // The byte that broke the sequence is not consumed: E2 82 41 gives one U+FFFD, then 'A'.
    if (got < more) {
      appendCodePoint(out, kReplacement);
      continue;
    }
    // Indexed by the continuation count, the least value needing that length: C0 80 decodes to 0,
    // below 0x80, so it is replaced.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    bool bad = c < kMinimum[more] || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
               c > 0x10FFFF;
    appendCodePoint(out, bad ? kReplacement : c);
  }
  return out;
}

namespace {
struct Civil {
  int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 to the proleptic Gregorian date.
Civil civilFromDays(int64_t z) {
  // Counts from 0000-03-01, so that a leap day falls at the end of its year.
  z += 719468;
  // Rounds down for negative days too: -1 gives era -1 and doe 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0; day 0 gives doy 306, mp 10, hence January 1, and the year moves
  // up by one.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  return {y, m, d};
}

// Requires v below 100.
void twoDigits(Text &out, unsigned v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}
} // namespace

Text versionStamp(StoryTime t) {
  int64_t day = t / 86400, secs = t % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1, second
  // 86399, or 1969-12-31T23:59:59.
  if (secs < 0) {
    secs += 86400;
    --day;
  }
  Civil c = civilFromDays(day);
  Text out = ".";
  std::string year = std::to_string(c.year < 0 ? -c.year : c.year);
  if (c.year < 0)
    out += '-';
  // The sign is already written, so zeros pad only the digits: year -5 gives "-0005".
  if (year.size() < 4)
    out.append(4 - year.size(), '0');
  out += year;
  out += '-';
  twoDigits(out, c.month);
  out += '-';
  twoDigits(out, c.day);
  out += 'T';
  twoDigits(out, static_cast<unsigned>(secs / 3600));
  out += ':';
  twoDigits(out, static_cast<unsigned>(secs % 3600 / 60));
  out += ':';
  twoDigits(out, static_cast<unsigned>(secs % 60));
  return out;
}

} // namespace gvm::story_detail
