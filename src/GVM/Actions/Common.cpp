// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Common.hpp"

#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

std::string showRichPaths(const std::vector<RichPath> &rps) {
  std::string out;
  showsValue(out, 0, rps);
  return out;
}

Text joinPosixPath(const Text &a, const Text &b) {
  if (!b.empty() && b.front() == '/')
    return b;
  if (a.empty())
    return b;
  if (b.empty())
    return a;
  if (a.back() == '/')
    return a + b;
  return a + "/" + b;
}

std::vector<Text> splitPathComponents(const Text &path) {
  std::vector<Text> out;
  size_t i = 0;
  while (i < path.size() && path[i] == '/')
    ++i;
  if (i > 0)
    out.push_back(path.substr(0, i));
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == Text::npos)
      end = path.size();
    out.push_back(path.substr(i, end - i));
    i = end;
    while (i < path.size() && path[i] == '/')
      ++i;
  }
  return out;
}

RichPath richPathChild(const Text &name, const RichPath &rp) {
  return RichPath{rp.rp_sid, rp.rp_sPath, joinPosixPath(rp.rp_relPath, name),
                  joinPosixPath(rp.rp_canPath, name)};
}

std::strong_ordering compareSidPath(const std::pair<Text, Text> &a,
                                    const std::pair<Text, Text> &b) {
  // Texts compare as unsigned bytes, which is code-point order.
  if (auto c = a.first.compare(b.first) <=> 0; c != 0)
    return c;
  auto pa = splitPathComponents(a.second), pb = splitPathComponents(b.second);
  return std::lexicographical_compare_three_way(
      pa.begin(), pa.end(), pb.begin(), pb.end(),
      [](const Text &x, const Text &y) { return x.compare(y) <=> 0; });
}

GVMState initialGVMState(const Knowledge &prototype, MetaDB db, Verbosity verbosity,
                         Interactivity interactive, bool withExif, bool withRescan,
                         std::optional<ActiveSession> session) {
  return mkGVMState(std::move(db), verbosity, std::move(interactive), withExif, withRescan,
                    initialOpEnv(), std::move(session), {}, 0, prototype.emptyKnowledge());
}

} // namespace gvm
