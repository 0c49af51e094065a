// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Common.hpp"

#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

// Shows rich paths, joins and orders paths, and builds a command's first state. The two child
// makers extend a directory's relative and canonical paths by one name, one returning new texts
// and the other refilling the caller's, so both joining functions must keep giving equal results.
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
  // Keeps the root from doubling its slash: "/" and "a" give "/a".
  if (a.back() == '/')
    return a + b;
  return a + "/" + b;
}

RichPath richPathChild(const Text &name, const RichPath &rp) {
  return RichPath{rp.rp_sid, rp.rp_sPath, joinPosixPath(rp.rp_relPath, name),
                  joinPosixPath(rp.rp_canPath, name)};
}

namespace {

// joinPosixPath(a, b) into `out`.
void joinPosixPathInto(Text &out, const Text &a, const Text &b) {
  if ((!b.empty() && b.front() == '/') || a.empty()) {
    out.assign(b);
    return;
  }
  // Here out is overwritten before b is read, so out must not be the same text as b.
  out.assign(a);
  if (b.empty())
    return;
  if (a.back() != '/')
    out += '/';
  out += b;
}

} // namespace

void richPathChildInto(RichPath &out, const Text &name, const RichPath &rp) {
  out.rp_sid.assign(rp.rp_sid);
  out.rp_sPath.assign(rp.rp_sPath);
  joinPosixPathInto(out.rp_relPath, rp.rp_relPath, name);
  joinPosixPathInto(out.rp_canPath, rp.rp_canPath, name);
}

std::strong_ordering compareSidPath(const std::pair<Text, Text> &a,
                                    const std::pair<Text, Text> &b) {
  // Texts compare as unsigned bytes, which is code-point order.
  if (auto c = a.first.compare(b.first) <=> 0; c != 0)
    return c;
  // Comparing components rather than raw bytes gives "a", "a/b", "a-b"; as bytes "a-b" would come
  // before "a/b", because "-" sorts below "/".
  auto pa = splitPath(a.second), pb = splitPath(b.second);
  return std::lexicographical_compare_three_way(
      pa.begin(), pa.end(), pb.begin(), pb.end(),
      [](std::string_view x, std::string_view y) { return x.compare(y) <=> 0; });
}

GVMState initialGVMState(const Knowledge &prototype, MetaDB db, Verbosity verbosity,
                         Interactivity interactive, bool withExif, bool withRescan,
                         std::optional<ActiveSession> session) {
  // The prototype supplies just an empty knowledge of its own composition; none of its data enters
  // the state.
  return mkGVMState(std::move(db), verbosity, std::move(interactive), withExif, withRescan,
                    initialOpEnv(), std::move(session), {}, 0, prototype.emptyKnowledge());
}

} // namespace gvm
