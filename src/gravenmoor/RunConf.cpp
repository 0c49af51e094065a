// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/RunConf.hpp"

#include "GVM/Error.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

#include <array>

namespace gvm {

namespace {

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
  return 99;
}

// The digits at s[i..] in `base`, at least one; the value wraps modulo 2^64.
std::optional<uint64_t> readDigits(std::string_view s, size_t &i, int base) {
  size_t start = i;
  uint64_t v = 0;
  for (; i < s.size() && digitValue(s[i]) < base; ++i)
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(s[i]));
  if (i == start)
    return std::nullopt;
  return v;
}

// A decimal, "0x" hexadecimal or "0o" octal literal at s[i..]. A prefix
// without a digit after it is not one: "0x" reads as 0 followed by "x".
std::optional<uint64_t> readLiteral(std::string_view s, size_t &i) {
  if (i + 2 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    int base = (p == 'x' || p == 'X') ? 16 : (p == 'o' || p == 'O') ? 8 : 0;
    if (base != 0 && digitValue(s[i + 2]) < base) {
      i += 2;
      return readDigits(s, i, base);
    }
  }
  return readDigits(s, i, 10);
}

} // namespace

std::string_view runCommandName(RunCommand::Kind k) {
  static constexpr std::array<std::string_view, RunCommand::kCount> names = {
      "Usage",        "ScanFiles",    "Dump",
      "Facts",        "ShowCoverage", "ShowStats",
      "ShowStorages", "ShowSessions", "SliceSessions",
      "TruncateDB",   "Merge",        "Query",
      "Backup",       "Restore",      "CheckBackup",
      "Interact",     "Test",         "ListStorageContents"};
  return names[static_cast<size_t>(k)];
}

RunConf defaultRunConf(const Text &appDir) {
  RunConf c;
  c.rc_dbFile = appDir + "/db.gvm";
  return c;
}

std::optional<int64_t> readIntegerLiteral(std::string_view s) {
  size_t i = skipSpaces(s, 0);
  size_t parens = 0;
  while (i < s.size() && s[i] == '(') {
    ++parens;
    i = skipSpaces(s, i + 1);
  }
  bool negative = i < s.size() && s[i] == '-';
  if (negative)
    i = skipSpaces(s, i + 1);
  auto v = readLiteral(s, i);
  if (!v)
    return std::nullopt;
  for (; parens > 0; --parens) {
    i = skipSpaces(s, i);
    if (i >= s.size() || s[i] != ')')
      return std::nullopt;
    ++i;
  }
  if (skipSpaces(s, i) != s.size())
    return std::nullopt;
  return static_cast<int64_t>(negative ? 0 - *v : *v);
}

int64_t readIntegerOrStop(std::string_view text) {
  auto n = readIntegerLiteral(text);
  if (!n)
    fatalError("cannot read " + showText(text) + " as a number: no parse");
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

std::optional<int64_t> runMonitorPort(const RunConf &c) {
  if (!c.rc_monitorPort)
    return std::nullopt;
  return readIntegerOrStop(*c.rc_monitorPort);
}

} // namespace gvm
