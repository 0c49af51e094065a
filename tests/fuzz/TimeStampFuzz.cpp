// SPDX-License-Identifier: GPL-3.0-or-later
// Timestamps typed by the user: any bytes give a time or nothing, read
// nothing out of range, and a time read prints as a text that reads back
// as the same time.

#include "Check.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  std::optional<TimeStamp> t = parseTimeStamp(input);
  if (!t)
    return;
  Text shown = showTimeStamp(*t);
  require(parseTimeStamp(shown) == t, "a time read does not read back from its text",
          showText(shown));
  require(parseTimeStamp(" " + shown + "\t") == t, "white space around a time changes it",
          showText(shown));
}
