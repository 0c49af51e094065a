// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/PathNode.hpp"

namespace gvm {

Bytes pathComponentKey(std::string_view piece) {
  size_t end = piece.find_last_not_of('/');
  if (end == std::string_view::npos)
    return Bytes(piece); // only slashes (or empty): kept whole
  return Bytes(piece.substr(0, end + 1));
}

// The pieces are a leading run of "/" and then runs of other characters
// each with the slashes after it; their keys are the path's components.
std::vector<Bytes> pathNodeKeys(std::string_view path) {
  std::vector<Bytes> keys;
  size_t i = 0;
  while (i < path.size() && path[i] == '/')
    ++i;
  if (i > 0)
    keys.push_back(pathComponentKey(path.substr(0, i)));
  while (i < path.size()) {
    size_t start = i;
    while (i < path.size() && path[i] != '/')
      ++i;
    while (i < path.size() && path[i] == '/')
      ++i;
    keys.push_back(pathComponentKey(path.substr(start, i - start)));
  }
  return keys;
}

} // namespace gvm
