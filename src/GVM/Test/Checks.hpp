// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The assertions tests build their verdicts from, and the path-join test.

#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace gvm {

// Success when equal; else "Mismatch in <label>: expected <e>, got <a>".
TestResult checkEqual(std::string_view label, int64_t expected, int64_t actual);

using DirJoiner = std::function<Text(std::string_view base, std::string_view path)>;

// Success when join(base, path) is `expected`; else
// "<base> join <path> = <result> <> <expected>".
TestResult checkJoinDir(std::string_view base, std::string_view path, std::string_view expected,
                        const DirJoiner &join);

// The shell's path join on three fixed cases, stopping at the first wrong
// one; `join` is the shell's unless a test gives another.
TestResult testJoinDir(const DirJoiner &join = {});

} // namespace gvm
