// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FileTree.hpp"

#include "GVM/Utils/Keys.hpp"

namespace gvm {

Text decodeTreeName(std::string_view name) { return shortToString(name); }

std::vector<Text> splitDirectories(std::string_view path) {
  std::vector<Text> out;
  size_t i = 0;
  while (i < path.size() && path[i] == '/')
    ++i;
  if (i > 0)
    out.emplace_back(path.substr(0, i));
  while (i < path.size()) {
    size_t start = i;
    while (i < path.size() && path[i] != '/')
      ++i;
    out.emplace_back(path.substr(start, i - start));
    while (i < path.size() && path[i] == '/')
      ++i;
  }
  return out;
}

} // namespace gvm
