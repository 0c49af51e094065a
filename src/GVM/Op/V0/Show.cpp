// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/V0/Show.hpp"

#include "GVM/Op/ShowForms.hpp"

namespace gvm::v0 {

namespace {

using showforms::Positional;

// Prints legacy operations and their requirements in the same positional form as the current ones,
// appending to a caller's string. showsPrecV0Op visits the variant with ShowV0, which writes kinds
// without fields as a bare name at any precedence and hands the others to Positional.
// StartSession, WithRequire and MTag are the legacy structs here; the remaining overloads take
// types shared with the current form.
struct ShowV0 {
  std::string &out;
  int prec;

  void operator()(const StartSession &o) {
    Positional(out, prec, "StartSession ")
        .version(o.version)
        .text(o.sessionId)
        .text(o.envId)
        .integer(o.timestamp)
        .integer(o.bodyLength);
  }
  void operator()(const EndSession &) { out += "EndSession"; }
  void operator()(const AddEnvironmentLabel &o) {
    Positional(out, prec, "AddEnvironmentLabel ").text(o.envId).text(o.label);
  }
  void operator()(const AddStorageLabel &o) {
    Positional(out, prec, "AddStorageLabel ").text(o.storageId).text(o.label);
  }
  void operator()(const WithStorage &o) {
    Positional(out, prec, "WithStorage ").text(o.storageId).text(o.rootPath);
  }
  void operator()(const WithRequire &o) {
    // Positional has no method for a requirement, so with() supplies the separator handling and
    // the callback appends the text. The callback runs at once, which keeps its captured reference
    // to `o` valid.
    Positional(out, prec, "WithRequire ").with([&](std::string &s) {
      showsPrecRequirement(s, kArgPrec, o.requirement);
    });
  }
  void operator()(const MTag &o) { Positional(out, prec, "MTag ").text(o.text); }
  void operator()(const RetailPath &o) {
    Positional(out, prec, "RetailPath ").integer(o.n).text(o.text);
  }
  void operator()(const PatchPath &o) {
    Positional(out, prec, "PatchPath ").integer(o.a).integer(o.b).text(o.text);
  }
  void operator()(const BackupPath &) { out += "BackupPath"; }
  void operator()(const WithFid &o) { Positional(out, prec, "WithFid ").fileId(o.fid); }
  void operator()(const WithKnownFid &o) { Positional(out, prec, "WithKnownFid ").bytes(o.key); }
  void operator()(const WithTag &o) { Positional(out, prec, "WithTag ").text(o.tag); }
  void operator()(const WithProperty &o) {
    Positional(out, prec, "WithProperty ").text(o.key).text(o.value);
  }
  void operator()(const Seen &) { out += "Seen"; }
  void operator()(const Mark &) { out += "Mark"; }
  void operator()(const SeenMark &) { out += "SeenMark"; }
  void operator()(const Missing &) { out += "Missing"; }
};

} // namespace

void showsPrecV0Op(std::string &out, int prec, const Op &op) { std::visit(ShowV0{out, prec}, op); }

// Precedence 0 leaves the outermost form bare; a caller that embeds the operation in another form
// passes kArgPrec to showsPrecV0Op instead.
std::string showV0Op(const Op &op) {
  std::string out;
  showsPrecV0Op(out, 0, op);
  return out;
}

// The kind changes only the constructor name. For an override of priority 3 at precedence 11,
// Positional opens the outer parenthesis and the priority, itself an argument, gets the inner
// pair: (OverridePriority (Priority 3)).
void showsPrecRequirement(std::string &out, int prec, const Requirement &r) {
  Positional(out, prec,
             r.kind == Requirement::Kind::MergePriority ? "MergePriority " : "OverridePriority ")
      .priority(r.priority);
}

} // namespace gvm::v0
