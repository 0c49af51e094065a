// SPDX-License-Identifier: GPL-3.0-or-later
// Raw bytes as the operating system or a foreign disk gives them: names
// (every byte must round-trip, a stored name shown as the disk's), hexadecimal
// digests typed by the user.

#include "TextChecks.hpp"

#include "GVM/FileTree.hpp"
#include "GVM/Utils/Hex.hpp"

using namespace gvm;
using gvm::fuzz::require;

GVM_FUZZ_TARGET(input) {
  Text name = fromOsBytes(input);
  gvm::fuzz::checkText(name, static_cast<int64_t>(input.size() % 5));
  require(toOsBytes(name) == input, "a name from the system does not give its bytes back",
          showBytes(input));
  require(decodeTreeName(name) == name, "a stored name shows otherwise than the disk's",
          showBytes(input));
  if (auto bytes = hexToShortBS(name))
    require(hexOfBytes(*bytes) == name, "hexadecimal digits read back otherwise", showText(name));
  require(hexToShortBS(hexOfBytes(input)) == Bytes(input), "bytes do not come back from hex");
}
