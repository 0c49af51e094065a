// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Show.hpp"

#include "GVM/Op/ShowForms.hpp"
#include "GVM/Show.hpp"
#include "GVM/V0/Op/Show.hpp"

namespace gvm {

namespace {

using showforms::Positional;
using showforms::Record;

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

struct ShowFact {
  std::string &out;
  int prec;

  void operator()(const FileSeen &f) {
    Record(out, prec, "FileSeen")
        .integer("fact_ts", f.fact_ts)
        .fileId("fact_file", f.fact_file)
        .text("fact_storage", f.fact_storage)
        .text("fact_path", f.fact_path);
  }
  void operator()(const FileMiss &f) {
    Record(out, prec, "FileMiss")
        .integer("fact_ts", f.fact_ts)
        .text("fact_storage", f.fact_storage)
        .text("fact_path", f.fact_path);
  }
  void operator()(const FileAttr &f) {
    Record(out, prec, "FileAttr")
        .integer("fact_ts", f.fact_ts)
        .fileId("fact_file", f.fact_file)
        .attrs("fact_file_attrs", f.fact_file_attrs);
  }
  void operator()(const PathAttr &f) {
    Record(out, prec, "PathAttr")
        .integer("fact_ts", f.fact_ts)
        .text("fact_storage", f.fact_storage)
        .text("fact_path", f.fact_path)
        .attrs("fact_path_attrs", f.fact_path_attrs);
  }
  void operator()(const StorageSeen &f) {
    Record(out, prec, "StorageSeen")
        .integer("fact_ts", f.fact_ts)
        .text("fact_env", f.fact_env)
        .text("fact_storage", f.fact_storage)
        .text("fact_path", f.fact_path);
  }
  void operator()(const LabelEnvironment &f) {
    Record(out, prec, "LabelEnvironment").text("fact_env", f.fact_env).text("fact_tag", f.fact_tag);
  }
  void operator()(const LabelStorage &f) {
    Record(out, prec, "LabelStorage")
        .text("fact_storage", f.fact_storage)
        .text("fact_tag", f.fact_tag);
  }
};

void showsQuoted(std::string &out, int, const Text &t) { showsText(out, t); }

} // namespace

void showsPrecOp(std::string &out, int prec, const Op &op) { std::visit(ShowOp{out, prec}, op); }

std::string showOp(const Op &op) {
  std::string out;
  showsPrecOp(out, 0, op);
  return out;
}

void showListOp(std::string &out, std::span<const Op> ops) {
  showsList(out, ops, [](std::string &o, const Op &op) { showsPrecOp(o, 0, op); });
}

void showsPrecVOp(std::string &out, int prec, const VOp &v) {
  if (const auto *x = std::get_if<VOp0>(&v))
    Positional(out, prec, "VOp0 ").with([&](std::string &o) { v0::showsPrecV0Op(o, kArgPrec, x->op); });
  else
    Positional(out, prec, "VOp0_1 ").with([&](std::string &o) {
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

void showsPrecFact(std::string &out, int prec, const Fact &f) { std::visit(ShowFact{out, prec}, f); }

std::string showFact(const Fact &f) {
  std::string out;
  showsPrecFact(out, 0, f);
  return out;
}

void showListFact(std::string &out, std::span<const Fact> facts) {
  showsList(out, facts, [](std::string &o, const Fact &f) { showsPrecFact(o, 0, f); });
}

void showsPrecOpEnv(std::string &out, int prec, const OpEnv &env) {
  Record(out, prec, "OpEnv")
      .field("_openv_envid",
             [&](std::string &o) { showsMaybe(o, 0, env._openv_envid, showsQuoted); })
      .field("_openv_ts",
             [&](std::string &o) {
               showsMaybe(o, 0, env._openv_ts,
                          [](std::string &o2, int p, TimeStamp t) { showsInt(o2, p, t); });
             })
      .field("_openv_storage",
             [&](std::string &o) {
               showsMaybe(o, 0, env._openv_storage,
                          [](std::string &o2, int, const std::pair<Text, Text> &s) {
                            o2 += '(';
                            showsText(o2, s.first);
                            o2 += ',';
                            showsText(o2, s.second);
                            o2 += ')';
                          });
             })
      .field("_openv_priority",
             [&](std::string &o) {
               showsMaybe(o, 0, env._openv_priority,
                          [](std::string &o2, int p, const Priority &pr) { showsPriority(o2, p, pr); });
             })
      .field("_openv_fid",
             [&](std::string &o) {
               showsMaybe(o, 0, env._openv_fid,
                          [](std::string &o2, int p, const FileId &f) { showsPrecFileId(o2, p, f); });
             })
      .text("_openv_path", env._openv_path)
      .field("_openv_tags",
             [&](std::string &o) {
               showsSet(o, 0, env._openv_tags, [](std::string &o2, const Text &t) { showsText(o2, t); });
             })
      .field("_openv_props",
             [&](std::string &o) {
               showsMap(
                   o, 0, env._openv_props, [](std::string &o2, const Text &k) { showsText(o2, k); },
                   [](std::string &o2, const Text &v) { showsText(o2, v); });
             })
      .field("_openv_fids", [&](std::string &o) { showsPrecFidStore(o, 0, env._openv_fids); });
}

std::string showOpEnv(const OpEnv &env) {
  std::string out;
  showsPrecOpEnv(out, 0, env);
  return out;
}

} // namespace gvm
