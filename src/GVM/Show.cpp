// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Show.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace gvm {

void showsInt(std::string &out, int prec, int64_t n) {
  showParen(out, n < 0 && prec > 6, [&] { out += std::to_string(n); });
}

namespace {
constexpr const char *kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",   "t",  "n",
    "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Escapes the characters of `cps` (code points) into out, without quotes.
template <class Next> void escapeInto(std::string &out, Next &&next) {
  // `pending` records what the previous escape requires of the next
  // character: a numeric escape cannot be followed by a digit, "\SO" not by
  // an 'H', without the empty escape "\&" in between.
  enum { None, AfterNumeric, AfterSO } pending = None;
  char32_t c;
  while (next(c)) {
    if (pending == AfterNumeric && c >= '0' && c <= '9')
      out += "\\&";
    else if (pending == AfterSO && c == 'H')
      out += "\\&";
    pending = None;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c < 32) {
      out += '\\';
      out += kControlNames[c];
      if (c == 14)
        pending = AfterSO;
    } else if (c == 127) {
      out += "\\DEL";
    } else {
      out += '\\';
      out += std::to_string(static_cast<uint32_t>(c));
      pending = AfterNumeric;
    }
  }
}
} // namespace

void showsText(std::string &out, std::string_view text) {
  out += '"';
  size_t i = 0;
  escapeInto(out, [&](char32_t &c) {
    if (i >= text.size())
      return false;
    c = nextCodePoint(text, i);
    return true;
  });
  out += '"';
}

std::string showText(std::string_view text) {
  std::string out;
  showsText(out, text);
  return out;
}

void showsChar(std::string &out, char32_t c) {
  out += '\'';
  if (c == '\'')
    out += "\\'";
  else if (c == '"')
    out += '"';
  else {
    bool given = false;
    escapeInto(out, [&](char32_t &next) {
      if (given)
        return false;
      next = c;
      given = true;
      return true;
    });
  }
  out += '\'';
}

std::string showChar(char32_t c) {
  std::string out;
  showsChar(out, c);
  return out;
}

void showsBytes(std::string &out, std::string_view bytes) {
  out += '"';
  size_t i = 0;
  escapeInto(out, [&](char32_t &c) {
    if (i >= bytes.size())
      return false;
    c = static_cast<unsigned char>(bytes[i++]);
    return true;
  });
  out += '"';
}

std::string showBytes(std::string_view bytes) {
  std::string out;
  showsBytes(out, bytes);
  return out;
}

void showsBool(std::string &out, bool b) { out += b ? "True" : "False"; }

namespace {
// A finite positive value in its shortest digits that read back as the same
// value: 0.1 <= x < 10^7 in positional notation with at least one fractional
// digit ("0.1", "1234567.0"), any other in scientific notation with one digit
// before the point, at least one after it and the exponent in decimal
// ("5.0e-2", "1.2345678e7").
template <class F> void showsPositive(std::string &out, F x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t ePos = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, ePos))
    if (ch != '.')
      digits += ch;
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  int exp10 = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  // x = 0.d1d2... * 10^e
  int e = exp10 + 1;
  if (e < 0 || e > 7) {
    out += digits[0];
    out += '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    out += 'e';
    out += std::to_string(e - 1);
    return;
  }
  if (static_cast<int>(digits.size()) <= e) {
    out += digits;
    out.append(static_cast<size_t>(e) - digits.size(), '0');
    out += ".0";
  } else {
    out += e == 0 ? std::string("0") : digits.substr(0, static_cast<size_t>(e));
    out += '.';
    out += digits.substr(static_cast<size_t>(e));
  }
}

template <class F> void showsFloating(std::string &out, int prec, F x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  bool neg = std::signbit(x);
  showParen(out, neg && prec > 6, [&] {
    if (neg)
      out += '-';
    F a = std::fabs(x);
    if (std::isinf(a))
      out += "Infinity";
    else if (a == 0)
      out += "0.0";
    else
      showsPositive(out, a);
  });
}
} // namespace

void showsDouble(std::string &out, int prec, double d) { showsFloating(out, prec, d); }
void showsFloat(std::string &out, int prec, float f) { showsFloating(out, prec, f); }

std::string showDouble(double d) {
  std::string out;
  showsDouble(out, 0, d);
  return out;
}
std::string showFloat(float f) {
  std::string out;
  showsFloat(out, 0, f);
  return out;
}

} // namespace gvm
