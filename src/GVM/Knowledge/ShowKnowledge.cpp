// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/ShowKnowledge.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Components.hpp"

namespace gvm {

namespace {
// Prints a knowledge tree by switching on the kind of each node and recursing through pairs. The
// downcast here is unchecked, so the R named in a case must be the value type of the component
// with that kind.
template <class R> const R &valueOf(const Knowledge &k) {
  return static_cast<const Component<R> &>(k).value;
}
} // namespace

void showsPrecKnowledge(std::string &out, int prec, const Knowledge &k) {
  switch (k.kind()) {
  case ComponentKind::Unit:
    out += "()";
    return;
  case ComponentKind::Pair: {
    const auto &p = static_cast<const KnowledgePair &>(k);
    out += '(';
    // The parentheses and comma already delimit both halves, so each restarts at precedence 0
    // whatever prec was; a unit paired with a pair of units prints as "((),((),()))".
    showsPrecKnowledge(out, 0, p.first());
    out += ',';
    showsPrecKnowledge(out, 0, p.second());
    out += ')';
    return;
  }
  case ComponentKind::KnownData:
    showsKnownData(out, prec, valueOf<KnownData>(k));
    return;
  case ComponentKind::SeenStorages:
    showsValue(out, prec, valueOf<SeenStorages>(k));
    return;
  case ComponentKind::SeenEnvironments:
    showsValue(out, prec, valueOf<SeenEnvironments>(k));
    return;
  case ComponentKind::FactCounter:
    showsValue(out, prec, valueOf<FactCounter>(k));
    return;
  case ComponentKind::FileSet:
    showsValue(out, prec, valueOf<FileSet>(k));
    return;
  case ComponentKind::Other:
    k.showsPrecOther(out, prec);
    return;
  }
  // Each case returns, so control gets here only when kind() yields a value none of them lists.
  fatalError("a knowledge component of unknown kind");
}

std::string showKnowledge(const Knowledge &k) {
  std::string out;
  showsPrecKnowledge(out, 0, k);
  return out;
}

} // namespace gvm
