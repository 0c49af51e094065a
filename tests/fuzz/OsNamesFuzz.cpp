// SPDX-License-Identifier: GPL-3.0-or-later
// Raw bytes as the operating system or a foreign disk gives them: names
// (every byte must round-trip), keys shown for display, hexadecimal digests
// typed by the user.

#include "TextChecks.hpp"

#include "GVM/Utils/Hex.hpp"
#include "GVM/Utils/Keys.hpp"

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  Text name = fromOsBytes(input);
  gvm::fuzz::checkText(name, static_cast<int64_t>(input.size() % 5));
  require(toOsBytes(name) == input, "a name from the system does not give its bytes back",
          showBytes(input));
  require(gvm::fuzz::isStrictUtf8(shortToString(input)), "a shown key is not UTF-8",
          showBytes(input));
  if (auto bytes = hexToShortBS(name))
    require(hexOfBytes(*bytes) == name, "hexadecimal digits read back otherwise", showText(name));
  require(hexToShortBS(hexOfBytes(input)) == Bytes(input), "bytes do not come back from hex");
}
