// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printed forms of operations, versioned operations, facts and the
// operation environment: one line of printable ASCII each, appended to
// `out` at a precedence (0 at the top level, 11 as a constructor's argument).
//
//   WithTag "picture"            (WithTag "picture") at 11;  Seen at any
//   VOp0_1 (WithTag "picture")   the dump command's lines
//   FileSeen {fact_ts = 1, fact_file = FileId(3, "..."), ...}
//   OpEnv {_openv_envid = Nothing, ..., _openv_fids = FidStore {...}}

#include "GVM/Op/Op.hpp"

#include <span>
#include <string>

namespace gvm {

void showsPrecOp(std::string &out, int prec, const Op &op);
std::string showOp(const Op &op);
void showListOp(std::string &out, std::span<const Op> ops);

void showsPrecVOp(std::string &out, int prec, const VOp &v);
std::string showVOp(const VOp &v);
void showListVOp(std::string &out, std::span<const VOp> vs);

void showsPrecFact(std::string &out, int prec, const Fact &f);
std::string showFact(const Fact &f);
void showListFact(std::string &out, std::span<const Fact> facts);

void showsPrecOpEnv(std::string &out, int prec, const OpEnv &env);
std::string showOpEnv(const OpEnv &env);

} // namespace gvm
