// SPDX-License-Identifier: GPL-3.0-or-later
// The printed form of the known data.
#include "GVM/Knowledge/KnownData.hpp"

#include "GVM/Show.hpp"

namespace gvm {

namespace {
// Appends known data to a string as one record, its four fields in the order the byte form uses.
// Every printer writes onto the end of the same string, so the order of the calls is the order of
// the text. The small adapters here fit the value printers to the signature the tree printers
// call.
void showsMaybePriority(std::string &out, int prec, const std::optional<Priority> &p) {
  showsMaybe(out, prec, p,
             [](std::string &o, int pr, const Priority &x) { showsPriority(o, pr, x); });
}
void showsIndex(std::string &out, int prec, FidIndex i) { showsInt(out, prec, i); }
} // namespace

void showsKnownData(std::string &out, int prec, const KnownData &kd) {
  // Parentheses enclose the whole record once prec reaches kArgPrec; the fields start again from
  // 0, as the braces and commas already set them apart.
  showParen(out, prec >= kArgPrec, [&] {
    out += "KnownData {_kd_files = ";
    showsVisitedMap(
        out, 0, [&](const auto &visit) { kd._kd_files.forEach(visit); },
        [](std::string &o, FidIndex i) { showsInt(o, 0, i); },
        [](std::string &o, const FileData &fd) { showsValue(o, 0, fd); });
    out += ", _kd_storages = ";
    showsValue(out, 0, kd._kd_storages);
    out += ", _kd_contents = ";
    showsMap(
        out, 0, kd._kd_contents, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const ContentTree &t) { showStoryTree(o, 0, t, showsIndex); });
    out += ", _kd_priorities = ";
    showsMap(
        out, 0, kd._kd_priorities, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const PriorityTrie &t) {
          showsPrecPathNode(o, showsMaybePriority, 0, t);
        });
    out += '}';
  });
}

std::string showKnownData(const KnownData &kd) {
  std::string out;
  showsKnownData(out, 0, kd);
  return out;
}

} // namespace gvm
