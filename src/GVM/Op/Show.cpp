// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Show.hpp"

#include "GVM/Op/ShowForms.hpp"
#include "GVM/Show.hpp"
#include "GVM/Op/V0/Show.hpp"

namespace gvm {

namespace {

using showforms::Positional;

// Turns operations, versioned operations, facts and the environment into text appended to a
// caller's string. An operation goes through std::visit into ShowOp, which writes a bare name for
// a kind without fields and otherwise builds the form with a Positional. That temporary writes its
// closing parenthesis in its destructor, at the end of the statement, so the fields chained onto
// it land inside. Calls follow the declaration order of the struct's fields, as the form carries
// no field names. There is no catch-all overload, so a new alternative of Op needs one here before
// the visit compiles.
struct ShowOp {
  std::string &out;
  int prec;

  void operator()(const op::StartSession &o) {
    Positional(out, prec, "StartSession ")
        .version(o.version)
        .text(o.sessionId)
        .text(o.envId)
        .integer(o.timestamp)
        .integer(o.bodyLength);
  }
  void operator()(const op::EndSession &) { out += "EndSession"; }
  void operator()(const op::AddEnvironmentLabel &o) {
    Positional(out, prec, "AddEnvironmentLabel ").text(o.envId).text(o.label);
  }
  void operator()(const op::AddStorageLabel &o) {
    Positional(out, prec, "AddStorageLabel ").text(o.storageId).text(o.label);
  }
  void operator()(const op::WithStorage &o) {
    Positional(out, prec, "WithStorage ").text(o.storageId).text(o.rootPath);
  }
  void operator()(const op::WithTag &o) { Positional(out, prec, "WithTag ").text(o.tag); }
  void operator()(const op::WithPriority &o) {
    Positional(out, prec, "WithPriority ").priority(o.priority);
  }
  void operator()(const op::WithProperty &o) {
    Positional(out, prec, "WithProperty ").text(o.key).text(o.value);
  }
  void operator()(const op::RetailPath &o) {
    Positional(out, prec, "RetailPath ").integer(o.n).text(o.text);
  }
  void operator()(const op::PatchPath &o) {
    Positional(out, prec, "PatchPath ").integer(o.a).integer(o.b).text(o.text);
  }
  void operator()(const op::BackupPath &) { out += "BackupPath"; }
  void operator()(const op::WithFid &o) { Positional(out, prec, "WithFid ").fileId(o.fid); }
  void operator()(const op::WithKnownFid &o) {
    Positional(out, prec, "WithKnownFid ").bytes(o.key);
  }
  void operator()(const op::MarkPath &) { out += "MarkPath"; }
  void operator()(const op::Seen &) { out += "Seen"; }
  void operator()(const op::Mark &) { out += "Mark"; }
  void operator()(const op::SeenMark &) { out += "SeenMark"; }
  void operator()(const op::Missing &) { out += "Missing"; }
  void operator()(const op::Nop &) { out += "Nop"; }
};

} // namespace

void showsPrecOp(std::string &out, int prec, const Op &op) { std::visit(ShowOp{out, prec}, op); }

// Starts at precedence 0, so the outermost form gets no parentheses: a WithTag begins with its
// name, not with "(".
std::string showOp(const Op &op) {
  std::string out;
  showsPrecOp(out, 0, op);
  return out;
}

void showListOp(std::string &out, std::span<const Op> ops) {
  // Elements print at precedence 0 because the list's own punctuation separates them; precedence
  // 11 would wrap each operation that has fields in parentheses.
  showsList(out, ops, [](std::string &o, const Op &op) { showsPrecOp(o, 0, op); });
}

void showsPrecVOp(std::string &out, int prec, const VOp &v) {
  // The wrapped operation prints at kArgPrec whatever `prec` is, since it is the argument of the
  // version's constructor. At precedence 0 a wrapped Seen gives "VOp0_1 Seen", while an operation
  // with fields gets its own parentheses.
  if (const auto *x = std::get_if<VOp0>(&v))
    Positional(out, prec, "VOp0 ").with([&](std::string &o) { v0::showsPrecV0Op(o, kArgPrec, x->op); });
  else
    Positional(out, prec, "VOp0_1 ").with([&](std::string &o) {
      // Whatever is not a VOp0 arrives here, and std::get throws std::bad_variant_access for an
      // alternative other than VOp0_1. A further version in VOp therefore needs its own branch
      // above.
      showsPrecOp(o, kArgPrec, std::get<VOp0_1>(v).op);
    });
}

std::string showVOp(const VOp &v) {
  std::string out;
  showsPrecVOp(out, 0, v);
  return out;
}

void showListVOp(std::string &out, std::span<const VOp> vs) {
  showsList(out, vs, [](std::string &o, const VOp &v) { showsPrecVOp(o, 0, v); });
}

void showsPrecFact(std::string &out, int prec, const Fact &f) {
  // The generic lambda is instantiated for each alternative of Fact, so showsValue has to accept
  // every one of them.
  std::visit([&](const auto &x) { showsValue(out, prec, x); }, f);
}

std::string showFact(const Fact &f) {
  std::string out;
  showsPrecFact(out, 0, f);
  return out;
}

void showListFact(std::string &out, std::span<const Fact> facts) {
  showsList(out, facts, [](std::string &o, const Fact &f) { showsPrecFact(o, 0, f); });
}

void showsPrecOpEnv(std::string &out, int prec, const OpEnv &env) { showsValue(out, prec, env); }

std::string showOpEnv(const OpEnv &env) {
  std::string out;
  showsPrecOpEnv(out, 0, env);
  return out;
}

} // namespace gvm
