// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/StoryTree/Draw.hpp"

namespace gvm {

namespace {
// Depth-first: firstPrefix carries the branch mark for the label's own line, restPrefix the
// columns every line below it starts with.
void render(Text &out, const LabelledTree &n, const Text &firstPrefix, const Text &restPrefix) {
  out += firstPrefix;
  out += n.label;
  out += '\n';
  for (size_t i = 0; i < n.children.size(); ++i) {
    const bool last = i + 1 == n.children.size();
    out += restPrefix;
    out += "|\n";
    // Both parts are three wide so columns align; after the last child blanks replace the bar,
    // ending that vertical line.
    render(out, n.children[i], restPrefix + (last ? "`- " : "+- "),
           restPrefix + (last ? "   " : "|  "));
  }
}
} // namespace

Text renderLabelledTree(const LabelledTree &n) {
  Text out;
  render(out, n, "", "");
  return out;
}

} // namespace gvm
