// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Paths.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Utils/PathSplit.hpp"

namespace gvm {

std::vector<Text> pathComponents(std::string_view path) {
  return splitPathTexts(path, {.rootAsSlash = true, .dropDot = true});
}

std::vector<Text> simplifyComponents(std::vector<Text> components) {
  // A stack holds what the scan from the left has kept so far: a ".."
  // meets the component kept last, which is all the rewriting can see.
  std::vector<Text> kept;
  kept.reserve(components.size());
  for (Text &c : components) {
    if (c == "..") {
      if (!kept.empty() && isRootComponent(kept.back()))
        continue;
      if (!kept.empty()) {
        kept.pop_back();
        continue;
      }
    }
    kept.push_back(std::move(c));
  }
  return kept;
}

Text joinComponents(const std::vector<Text> &components) {
  Text acc;
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    const Text &a = *it;
    if (!acc.empty() && acc.front() == '/')
      continue; // an absolute tail discards everything before it
    if (a.empty() || acc.empty())
      acc = a.empty() ? acc : a + acc;
    else if (a.back() == '/')
      acc = a + acc;
    else
      acc = a + "/" + acc;
  }
  return acc;
}

Text joinDir(std::string_view base, std::string_view path) {
  std::vector<Text> all = pathComponents(base);
  for (Text &c : pathComponents(path))
    all.push_back(std::move(c));
  return joinComponents(simplifyComponents(std::move(all)));
}

std::string_view dropLeadingSlashes(std::string_view path) {
  size_t i = 0;
  while (i < path.size() && path[i] == '/')
    ++i;
  return path.substr(i);
}

Text resolveShellPath(const InteractionStatus &s, std::string_view path) {
  return Text(dropLeadingSlashes(joinDir(contextDir(s), path)));
}

Text joinLocalPath(const Text &dir, const Text &path) { return joinPosixPath(dir, path); }

} // namespace gvm
