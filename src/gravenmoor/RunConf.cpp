// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/RunConf.hpp"

#include "GVM/Error.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

#include <vector>

namespace gvm {

namespace {

// Steps by whole code points, so a white space character of several bytes is skipped entirely or
// not at all. Returns s.size() when nothing else follows.
size_t skipSpaces(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t next = i;
    if (!isSpaceChar(nextCodePoint(s, next)))
      break;
    i = next;
  }
  return i;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // Above every base in use, so the one test `digitValue(c) < base` also rejects characters that
  // are no digit.
  return 99;
}

// The digits of a literal, in their base.
struct Digits {
  // A view into the text being read, which must outlive it.
  std::string_view text;
  int base = 10;
};

// The digits at s[i..] in `base`, at least one.
std::optional<Digits> readDigits(std::string_view s, size_t &i, int base) {
  size_t start = i;
  while (i < s.size() && digitValue(s[i]) < base)
    ++i;
  if (i == start)
    return std::nullopt;
  return Digits{s.substr(start, i - start), base};
}

// A decimal, "0x" hexadecimal or "0o" octal literal at s[i..]. A prefix
// without a digit after it is not one: "0x" reads as 0 followed by "x".
std::optional<Digits> readLiteral(std::string_view s, size_t &i) {
  if (i + 2 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    int base = (p == 'x' || p == 'X') ? 16 : (p == 'o' || p == 'O') ? 8 : 0;
    // Requires a digit valid in the new base before the prefix is consumed. "0o8" fails here,
    // reads as decimal 0 and leaves "o8", which readIntegerWord then rejects as trailing text.
    if (base != 0 && digitValue(s[i + 2]) < base) {
      i += 2;
      return readDigits(s, i, base);
    }
  }
  return readDigits(s, i, 10);
}

// The magnitude, when it is at most `limit`.
std::optional<uint64_t> magnitudeUpTo(const Digits &d, uint64_t limit) {
  const auto base = static_cast<uint64_t>(d.base);
  uint64_t v = 0;
  for (char c : d.text) {
    auto digit = static_cast<uint64_t>(digitValue(c));
    // Tests before multiplying, so `v` cannot overflow. With limit 127 and base 10, "128" reaches
    // v = 12, digit 8: (127 - 8) / 10 is 11, so it is refused; for "127" the bound is 12 and it
    // passes.
    if (v > (limit - digit) / base)
      return std::nullopt;
    v = v * base + digit;
  }
  return v;
}

// The magnitude in decimal, however long.
std::string decimalOf(const Digits &d) {
  constexpr uint64_t kLimb = 1000000000;
  std::vector<uint64_t> limbs; // base 10^9, the lowest first
  for (char c : d.text) {
    auto carry = static_cast<uint64_t>(digitValue(c));
    // Multiplies the whole number by the base and adds the digit, carrying from limb to limb. A
    // limb is below 10^9 and the base at most 16, so `x` fits easily.
    for (auto &limb : limbs) {
      uint64_t x = limb * static_cast<uint64_t>(d.base) + carry;
      limb = x % kLimb;
      carry = x / kLimb;
    }
    for (; carry > 0; carry /= kLimb)
      limbs.push_back(carry % kLimb);
  }
  // Zero digits never push a limb, so a number of zeros alone ends up here.
  if (limbs.empty())
    return "0";
  std::string out = std::to_string(limbs.back());
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    std::string part = std::to_string(limbs[k]);
    // Lower limbs need their leading zeros: limbs {5, 1} stand for 1000000005, not "15".
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

} // namespace

RunConf defaultRunConf(const Text &appDir) {
  RunConf c;
  c.rc_dbFile = appDir + "/db.gvm";
  return c;
}

IntegerWord readIntegerWord(std::string_view s) {
  IntegerWord out;
  size_t i = skipSpaces(s, 0);
  size_t parens = 0;
  while (i < s.size() && s[i] == '(') {
    ++parens;
    i = skipSpaces(s, i + 1);
  }
  // The sign is looked for after the parentheses, so "(-5)" reads while "-(5)" is NoParse.
  bool negative = i < s.size() && s[i] == '-';
  if (negative)
    i = skipSpaces(s, i + 1);
  auto digits = readLiteral(s, i);
  if (!digits)
    return out;
  for (; parens > 0; --parens) {
    i = skipSpaces(s, i);
    if (i >= s.size() || s[i] != ')')
      return out;
    ++i;
  }
  if (skipSpaces(s, i) != s.size())
    return out;
  // The negative side reaches one further: -9223372036854775808 is a Value, 9223372036854775808 is
  // OutOfRange.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (auto v = magnitudeUpTo(*digits, limit)) {
    out.kind = IntegerWord::Kind::Value;
    // Negates in unsigned arithmetic, where 2^63 wraps to itself and converts to the lowest
    // int64_t; negating a signed value could not reach it.
    out.value = static_cast<int64_t>(negative ? 0 - *v : *v);
    out.decimal = std::to_string(out.value);
  } else {
    out.kind = IntegerWord::Kind::OutOfRange;
    out.decimal = (negative ? "-" : "") + decimalOf(*digits);
  }
  return out;
}

std::optional<int64_t> readIntegerLiteral(std::string_view text) {
  IntegerWord w = readIntegerWord(text);
  if (w.kind != IntegerWord::Kind::Value)
    return std::nullopt;
  return w.value;
}

namespace {

[[noreturn]] void noParse(std::string_view text) {
  fatalError("cannot read " + OutputLine::quoted(text) + " as a number: no parse");
}

} // namespace

int64_t readIntegerOrStop(std::string_view text) {
  auto n = readIntegerLiteral(text);
  if (!n)
    noParse(text);
  return *n;
}

std::optional<Priority> runPriority(const RunConf &c) {
  if (!c.rc_priority)
    return std::nullopt;
  return Priority::numbered(readIntegerOrStop(*c.rc_priority));
}

std::optional<int64_t> runMaxSize(const RunConf &c) {
  if (!c.rc_maxSize)
    return std::nullopt;
  return parseSize(*c.rc_maxSize);
}

std::optional<IntegerWord> runMonitorPort(const RunConf &c) {
  if (!c.rc_monitorPort)
    return std::nullopt;
  IntegerWord port = readIntegerWord(*c.rc_monitorPort);
  if (port.kind == IntegerWord::Kind::NoParse)
    noParse(*c.rc_monitorPort);
  // May be OutOfRange, with `value` still 0, so callers must look at `kind` first.
  return port;
}

} // namespace gvm
