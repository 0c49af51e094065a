// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/PathNode.hpp"

#include "GVM/Utils/PathSplit.hpp"

namespace gvm {

// Turns a path text into trie keys: forEachPathComponent cuts it into pieces, and each loses its
// trailing slashes unless it holds nothing else, so "/" remains a key.
Bytes pathComponentKey(std::string_view piece) {
  size_t end = piece.find_last_not_of('/');
  if (end == std::string_view::npos)
    return Bytes(piece); // only slashes (or empty): kept whole
  return Bytes(piece.substr(0, end + 1));
}

std::vector<Bytes> pathNodeKeys(std::string_view path) {
  std::vector<Bytes> keys;
  forEachPathComponent(path, {}, [&](std::string_view c) { keys.push_back(pathComponentKey(c)); });
  return keys;
}

} // namespace gvm
