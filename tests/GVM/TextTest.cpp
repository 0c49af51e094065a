// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace gvm {
namespace {

// One code point back at a time.
size_t slowLastCharsOffset(std::string_view s, int64_t n) {
  size_t i = s.size();
  for (; n > 0 && i > 0; --n) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
      --i;
  }
  return i;
}

// Texts whose ASCII runs are shorter than, as long as and longer than the
// 8 bytes taken at once, with characters of 2 to 4 bytes at every distance
// from the end.
TEST(Text, LastCharsOffsetWalksCodePoints) {
  const std::string pieces[] = {"a",        "abcdefg",      "abcdefgh",         "abcdefghijklmnopq",
                                "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x93\xB7", "\xED\xA0\x80"};
  std::vector<std::string> texts = {""};
  for (const std::string &a : pieces)
    for (const std::string &b : pieces)
      for (const std::string &c : pieces)
        texts.push_back(a + b + c);
  for (const std::string &t : texts) {
    int64_t chars = charCount(t);
    for (int64_t n = -1; n <= chars + 2; ++n)
      ASSERT_EQ(lastCharsOffset(t, n), slowLastCharsOffset(t, n)) << t << " " << n;
    EXPECT_EQ(lastCharsOffset(t, chars), 0u) << t;
  }
}

TEST(Text, EscapeForTerminal) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"plain name.jpg", "plain name.jpg"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      // The screen-clearing, recolouring name: every ESC escaped.
      {"\x1b[2J\x1b[31m", "\\033[2J\\033[31m"},
      {"two\nlines", "two\\nlines"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {std::string("\0x", 2), "\\000x"},
      {"\x01\x06\x0e\x1f", "\\001\\006\\016\\037"},
      {"\x7f", "\\177"},
      // C1 controls are code points: their two bytes.
      {"\xC2\x80\xC2\x85\xC2\x9F", "\\302\\200\\302\\205\\302\\237"},
      // U+00A0 follows C1 and is kept.
      {"\xC2\xA0", "\xC2\xA0"},
      // A raw byte (U+DC80..U+DCFF) is shown as that byte; another
      // surrogate as its three bytes.
      {"\xED\xB3\xBF", "\\377"},
      {"a\xED\xB2\x80" "b", "a\\200b"},
      {"\xED\xA0\x80", "\\355\\240\\200"},
      // The backslash, so that every escape reads one way.
      {"a\\b", "a\\\\b"},
      {"\\033", "\\\\033"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(escapeForTerminal(c.text), c.shown) << c.text;
}

namespace {

// The bytes the escapes stand for.
std::string readEscapes(std::string_view shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    char e = shown.at(++i);
    static const std::string named = "abtnvfr";
    if (e == '\\' || e == '"')
      out += e;
    else if (auto k = named.find(e); k != std::string::npos)
      out += static_cast<char>(7 + k);
    else {
      out +=
          static_cast<char>((e - '0') * 64 + (shown.at(i + 1) - '0') * 8 + (shown.at(i + 2) - '0'));
      i += 2;
    }
  }
  return out;
}

} // namespace

// Random names of raw bytes, weighted to controls, backslashes and the
// lead bytes of several-byte characters: what a terminal is shown holds
// no control character and no invalid UTF-8, and reads back to the bytes.
TEST(Text, EscapeForTerminalReadsBackToTheBytes) {
  std::mt19937 rng(20261227);
  const std::string common = "\\\x1b\x7f\n\xC2\x85\x9F\xA0\xE2\x82\xAC\xED\xA0\xB3\xF0\x9F\xFF" "az";
  for (int round = 0; round < 5000; ++round) {
    std::string raw(rng() % 12, '\0');
    for (char &b : raw)
      b = rng() % 2 ? common[rng() % common.size()] : static_cast<char>(rng() % 256);
    const Text text = fromOsBytes(raw);
    const Text shown = escapeForTerminal(text);
    ASSERT_EQ(fromOsBytes(shown), shown) << raw;
    for (size_t i = 0; i < shown.size();) {
      char32_t c = nextCodePoint(shown, i);
      ASSERT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) << raw;
    }
    ASSERT_EQ(readEscapes(shown), raw) << raw;
    // Quoted: the same escapes, and no double quote inside unescaped.
    const Text quoted = quoteForTerminal(text + "\"");
    ASSERT_TRUE(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') << raw;
    const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i)
      if (inner[i] == '\\')
        ++i;
      else
        ASSERT_NE(inner[i], '"') << raw;
    ASSERT_EQ(readEscapes(inner), raw + "\"") << raw;
  }
}

// The status line keeps its tabs (its columns); a line of the quoted form
// escapes a quote, so a label reads back whole inside a list.
TEST(Text, StatusAndQuotedForms) {
  EXPECT_EQ(escapeStatusForTerminal("1 4,096\tCopying a\x1b]0;t\a\tb\n"),
            "1 4,096\tCopying a\\033]0;t\\a\tb\\n");
  EXPECT_EQ(escapeStatusForTerminal("plain\\"), "plain\\\\");
  EXPECT_EQ(quoteForTerminal(""), "\"\"");
  EXPECT_EQ(quoteForTerminal("say \"hi\"\\\x1b[2J\tcaf\xC3\xA9"),
            "\"say \\\"hi\\\"\\\\\\033[2J\\tcaf\xC3\xA9\"");
}

} // namespace
} // namespace gvm
