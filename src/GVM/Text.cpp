// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Text.hpp"

#include <algorithm>
#include <cstring>

namespace gvm {

// Encodes, decodes, counts and cuts text by code point, converts operating-system names to and
// from that text, and escapes it for a terminal. The decoder trusts its input, so bytes from
// outside must first pass through the strict check in fromOsBytes, which maps each invalid byte to
// a surrogate. That mapping is what lets toOsBytes restore the bytes and the escaping print them
// as octal. The escape functions share one routine and differ only in what they keep.
void appendCodePoint(std::string &out, char32_t c) {
  if (c <= 0x7F) {
    out += static_cast<char>(c);
  } else if (c <= 0x7FF) {
    out += static_cast<char>(0xC0 + (c >> 6));
    out += static_cast<char>(0x80 + (c & 0x3F));
  } else if (c <= 0xFFFF) {
    out += static_cast<char>(0xE0 + (c >> 12));
    out += static_cast<char>(0x80 + ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 + (c >> 18));
    out += static_cast<char>(0x80 + ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 + ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (c & 0x3F));
  }
}

// The lead byte alone decides the length, and i must be below s.size() on entry. E2 82 AC gives
// 0x2 << 12 | 0x02 << 6 | 0x2C = U+20AC. Continuation bytes past the end read as 0, yet i still
// advances by the full length and may then exceed s.size().
char32_t nextCodePoint(std::string_view s, size_t &i) {
  auto byte = [&](size_t k) -> char32_t {
    return k < s.size() ? static_cast<unsigned char>(s[k]) & 0x3F : 0;
  };
  char32_t b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 < 0xE0) {
    char32_t c = ((b0 & 0x1F) << 6) | byte(i + 1);
    i += 2;
    return c;
  }
  if (b0 < 0xF0) {
    char32_t c = ((b0 & 0x0F) << 12) | (byte(i + 1) << 6) | byte(i + 2);
    i += 3;
    return c;
  }
  char32_t c = ((b0 & 0x07) << 18) | (byte(i + 1) << 12) | (byte(i + 2) << 6) | byte(i + 3);
  i += 4;
  return c;
}

int64_t charCount(std::string_view s) {
  int64_t n = 0;
  // Every code point has exactly one byte that is not of the form 10xxxxxx, so counting those
  // bytes counts characters without decoding.
  for (unsigned char b : s)
    n += (b & 0xC0) != 0x80;
  return n;
}

size_t charOffset(std::string_view s, int64_t n) {
  size_t i = 0;
  for (; i < s.size() && n > 0; --n)
    nextCodePoint(s, i);
  // A sequence cut off at the end can carry i past the text; the clamp keeps the offset valid for
  // substr.
  return i < s.size() ? i : s.size();
}

// For n <= 0 the offset is 0, so takeChars gives an empty text and dropChars the whole one.
Text takeChars(std::string_view s, int64_t n) { return Text(s.substr(0, charOffset(s, n))); }
Text dropChars(std::string_view s, int64_t n) { return Text(s.substr(charOffset(s, n))); }

Text dropLastChars(std::string_view s, int64_t n) {
  if (n <= 0)
    return Text(s);
  int64_t len = charCount(s);
  return n >= len ? Text() : takeChars(s, len - n);
}

size_t lastCharsOffset(std::string_view s, int64_t n) {
  size_t i = s.size();
  while (n > 0 && i > 0) {
    // Paths are mostly ASCII: when the 8 bytes before i are, each is one
    // character, so up to 8 are passed at once.
    if (i >= 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + i - 8, 8);
      // A byte below 0x80 has its top bit clear, so a zero mask result means eight ASCII
      // characters, whatever the byte order. The memcpy allows an unaligned address. With n = 3
      // only 3 bytes are passed, and the loop ends.
      if ((word & 0x8080808080808080ULL) == 0) {
        size_t k = n < 8 ? static_cast<size_t>(n) : 8;
        i -= k;
        n -= static_cast<int64_t>(k);
        continue;
      }
    }
    // Steps onto the last byte, then back over continuation bytes to the lead byte, so a character
    // of several bytes counts as one.
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
      --i;
    --n;
  }
  return i;
}

std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();)
    out += nextCodePoint(s, i);
  return out;
}

Text fromCodePoints(std::u32string_view cps) {
  Text out;
  for (char32_t c : cps)
    appendCodePoint(out, c);
  return out;
}

namespace {
// Length of the valid UTF-8 form starting at raw[i] (strict: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when it is invalid.
size_t validUtf8Length(std::string_view raw, size_t i) {
  auto at = [&](size_t k) -> unsigned { return static_cast<unsigned char>(raw[k]); };
  unsigned b0 = at(i);
  size_t n;
  // The range allowed for the second byte, narrowed below for four lead bytes: E0 and F0 raise the
  // lower bound to exclude overlong forms, ED lowers the upper one to exclude surrogates, and F4
  // lowers it to stop at U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 < 0x80)
    return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0)
      lo = 0xA0;
    if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0)
      lo = 0x90;
    if (b0 == 0xF4)
      hi = 0x8F;
  } else
    return 0;
  if (i + n > raw.size())
    return 0;
  if (at(i + 1) < lo || at(i + 1) > hi)
    return 0;
  for (size_t k = 2; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80)
      return 0;
  return n;
}
} // namespace

Text fromOsBytes(std::string_view raw) {
  // Plain ASCII, most names, is valid as it is.
  if (std::all_of(raw.begin(), raw.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(raw);
  Text out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    size_t n = validUtf8Length(raw, i);
    if (n == 0) {
      // Only bytes from 0x80 up reach this point, so the result lies in U+DC80..U+DCFF; 0xFF
      // becomes U+DCFF. Advancing by one byte lets a valid form that starts at the next byte still
      // be recognised.
      appendCodePoint(out, 0xDC00 + static_cast<unsigned char>(raw[i]));
      i += 1;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string toOsBytes(std::string_view text) {
  // Only U+DC80..U+DCFF stand for raw bytes, and each begins with 0xED.
  if (text.find('\xED') == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = nextCodePoint(text, i);
    // Only this range turns back into single bytes; any other code point that begins with 0xED,
    // such as U+D55C, is copied unchanged.
    if (c >= 0xDC80 && c <= 0xDCFF)
      out += static_cast<char>(c - 0xDC00);
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

namespace {

// Always writes three digits, so a digit that follows in the text cannot be read as part of the
// escape. 0x1B is 0, 3, 3 and gives \033.
void appendOctalByte(Text &out, unsigned char b) {
  out += '\\';
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

bool shownEscaped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
}

// What is kept as it is besides the printable characters: nothing; the tab;
// the tab, the line break and the backslash (a printed form's own escapes).
enum class Kept { Nothing, Tab, Layout };

void appendEscaped(Text &out, std::string_view text, Kept kept, bool quoted) {
  // The kept characters override the escaping rule, so a tab counts as plain under Tab and Layout
  // although it is a control character.
  auto plain = [&](char32_t c) {
    return !(c == '\\' || shownEscaped(c) || (quoted && c == '"')) ||
           (kept != Kept::Nothing && c == '\t') ||
           (kept == Kept::Layout && (c == '\n' || c == '\\'));
  };
  // Most names have nothing to escape and are copied as they are.
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // i has already moved past the character that needs escaping, so it is set back for the second
    // loop to handle it.
    if (!plain(nextCodePoint(text, i))) {
      i = start;
      break;
    }
  }
  out.append(text.substr(0, i));
  while (i < text.size()) {
    size_t start = i;
    char32_t c = nextCodePoint(text, i);
    static constexpr char kNamed[] = "abtnvfr"; // U+0007..U+000D
    if (plain(c)) {
      out.append(text.substr(start, i - start));
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x07 && c <= 0x0D) {
      out += '\\';
      out += kNamed[c - 0x07];
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      appendOctalByte(out, static_cast<unsigned char>(c - 0xDC00));
    } else {
      // The remaining characters are escaped byte by byte from their encoded form: DEL gives \177,
      // and U+009B, stored as C2 9B, gives \302\233.
      for (size_t k = start; k < i; ++k)
        appendOctalByte(out, static_cast<unsigned char>(text[k]));
    }
  }
}

} // namespace

Text escapeForTerminal(std::string_view text) {
  Text out;
  appendEscaped(out, text, Kept::Nothing, false);
  return out;
}

Text escapeStatusForTerminal(std::string_view text) {
  Text out;
  appendEscaped(out, text, Kept::Tab, false);
  return out;
}

Text escapeLinesForTerminal(std::string_view text) {
  Text out;
  size_t from = 0;
  // Each line is escaped without its break, which is then added raw. The part after the last
  // break, possibly empty, is handled after the loop, so a trailing break is neither lost nor
  // doubled.
  for (size_t nl; (nl = text.find('\n', from)) != std::string_view::npos; from = nl + 1) {
    appendEscaped(out, text.substr(from, nl - from), Kept::Nothing, false);
    out += '\n';
  }
  appendEscaped(out, text.substr(from), Kept::Nothing, false);
  return out;
}

Text escapeLayoutForTerminal(std::string_view text) {
  Text out;
  appendEscaped(out, text, Kept::Layout, false);
  return out;
}

Text quoteForTerminal(std::string_view text) {
  Text out = "\"";
  appendEscaped(out, text, Kept::Nothing, true);
  out += '"';
  return out;
}

} // namespace gvm
