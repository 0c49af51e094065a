// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/PathSplit.hpp"

namespace gvm {

// Both functions gather what forEachPathComponent yields into a new vector, so they cut a path
// identically.
std::vector<std::string_view> splitPath(std::string_view path, PathSplit rule) {
  std::vector<std::string_view> out;
  splitPathInto(path, out, rule);
  return out;
}

std::vector<Text> splitPathTexts(std::string_view path, PathSplit rule) {
  std::vector<Text> out;
  // Builds a Text from each view, so the result may outlive `path`.
  forEachPathComponent(path, rule, [&](std::string_view c) { out.emplace_back(c); });
  return out;
}

} // namespace gvm
