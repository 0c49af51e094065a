// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names a line can quote in their printed form, one of each kind a
// terminal must tell apart, with what a pipe and a terminal get of each:
// a pipe its printed form (showText) byte for byte, a terminal its UTF-8 as
// characters and every other byte escaped once (no backslash doubled).

#include "GVM/Text.hpp"

#include <string>
#include <vector>

namespace gvm::testsupport {

struct QuotedName {
  const char *kind;
  Text name;
  Text pipe;     // the quoted printed form
  Text terminal; // as a terminal shows it quoted
};

inline const std::vector<QuotedName> &quotedNames() {
  static const std::vector<QuotedName> rows = {
      {"ASCII", "abc-x", "\"abc-x\"", "\"abc-x\""},
      {"UTF-8", "caf\xc3\xa9-x", "\"caf\\233-x\"", "\"caf\xc3\xa9-x\""},
      {"Latin-1", fromOsBytes("caf\xe9-x"), "\"caf\\56553-x\"", "\"caf\\351-x\""},
      {"controls", "a\x1b[2J\a\n", "\"a\\ESC[2J\\a\\n\"", "\"a\\033[2J\\a\\n\""},
      {"backslash", "a\\b", "\"a\\\\b\"", "\"a\\\\b\""},
      {"double quote", "a\"b", "\"a\\\"b\"", "\"a\\\"b\""},
  };
  return rows;
}

} // namespace gvm::testsupport
