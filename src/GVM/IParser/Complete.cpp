// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Complete.hpp"

#include "GVM/Show.hpp"

namespace gvm {

namespace {
// Appends completion hints to one output string in a form that reads like constructor syntax. A
// hint prints its column, offset and kind, and the kind prints its bare name or, for
// CompleteFixed, its name and word list. The table is indexed by the enum's numeric value, so its
// order must follow CompleteKind.
constexpr const char *kKindNames[] = {
    "CompletePath", "CompleteLocalPath", "CompleteDir",   "CompleteLocalDir",  "CompleteSid",
    "CompleteFid",  "CompleteEnvid",     "CompleteFixed", "CompleteTimeStamp",
};
} // namespace

void showsComplete(std::string &out, int prec, const Complete &c) {
  if (c.kind != CompleteFixed) {
    out += kKindNames[static_cast<int>(c.kind)];
    return;
  }
  showParen(out, prec > kAppPrec, [&] {
    out += "CompleteFixed ";
    showsList(out, c.fixed, [](std::string &o, const FixedWord &w) {
      o += '(';
      showsText(o, w.word);
      o += ',';
      showsMaybe(o, 0, w.help, [](std::string &o2, int, const Text &h) { showsText(o2, h); });
      o += ')';
    });
  });
}

std::string showComplete(const Complete &c) {
  std::string out;
  showsComplete(out, 0, c);
  return out;
}

void showsCompletionHint(std::string &out, const CompletionHint &h) {
  out += '(';
  showsInt(out, h.column);
  out += ',';
  showsInt(out, h.offset);
  out += ',';
  // Precedence 0 leaves a CompleteFixed without parentheses, since the commas already delimit it.
  showsComplete(out, 0, h.kind);
  out += ')';
}

std::string showCompletionHint(const CompletionHint &h) {
  std::string out;
  showsCompletionHint(out, h);
  return out;
}

} // namespace gvm
