// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes typed by the user: any bytes give a size or stop with the message
// parseSize names for them ("No input for integer" for the empty text, one
// ending in "no parse" for any other), and a size read reads back from its
// digits.

#include "Check.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  int64_t size = 0;
  try {
    size = parseSize(input);
  } catch (const FatalError &e) {
    bool named =
        input.empty() ? e.message() == "No input for integer" : e.message().ends_with("no parse");
    require(named, "parseSize stops with a message it does not name", e.message());
    return;
  }
  require(parseSize(std::to_string(size)) == size, "a size does not read back from its digits",
          showBytes(input));
}
