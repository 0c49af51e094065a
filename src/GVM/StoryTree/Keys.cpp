// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/Types.hpp"
#include "GVM/StoryTree/Views.hpp"

namespace gvm {

std::vector<std::string_view> splitPathElements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto skipSeparators = [&] {
    while (i < path.size() && path[i] == '/')
      ++i;
  };
  if (!path.empty() && path[0] == '/') {
    skipSeparators();
    out.push_back(path.substr(0, i));
  }
  while (i < path.size()) {
    size_t start = i;
    while (i < path.size() && path[i] != '/')
      ++i;
    skipSeparators();
    out.push_back(path.substr(start, i - start));
  }
  return out;
}

std::string_view trimPathElement(std::string_view element) {
  size_t end = element.find_last_not_of('/');
  if (end == std::string_view::npos)
    return element; // only separators: the leading element stays
  return element.substr(0, end + 1);
}

// Texts are held in their UTF-8 form already, so encoding is the identity.
std::string storyKey(std::string_view element) { return std::string(trimPathElement(element)); }

std::vector<std::string> storyKeys(std::string_view path) {
  std::vector<std::string> out;
  for (auto e : splitPathElements(path))
    out.push_back(storyKey(e));
  return out;
}

std::vector<Text> storyPathComponents(std::string_view path) {
  std::vector<Text> out;
  for (auto e : splitPathElements(path))
    out.emplace_back(trimPathElement(e));
  return out;
}

} // namespace gvm
