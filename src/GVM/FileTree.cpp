// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FileTree.hpp"

#include <algorithm>

namespace gvm {

Text decodeTreeName(std::string_view name) {
  // Most names are ASCII, the same in every form.
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(name);
  return fromOsBytes(toOsBytes(name));
}

} // namespace gvm
