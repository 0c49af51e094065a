// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Questions with a proposed default, answered by the question mode: asked on
// the terminal (Ask), answered with the default (UseDefault), or answered
// once with a given text (Use), after which every question takes its default.

#include "GVM/FS/FileSystem.hpp"

#include <variant>

namespace gvm {

struct Ask {
  bool operator==(const Ask &) const = default;
};
struct UseDefault {
  bool operator==(const UseDefault &) const = default;
};
struct Use {
  Text answer;
  bool operator==(const Use &) const = default;
};
using Interactivity = std::variant<Ask, UseDefault, Use>;

inline void setUseDefault(Interactivity &mode) { mode = UseDefault{}; }

// The answer to `question`: the line askLine reads (unchanged, an empty line
// staying empty), the default, or the given answer (the mode then becomes
// UseDefault). Only Ask prints or reads anything.
Text askUser(FileSystem &fs, Interactivity &mode, const Text &defaultAnswer, const Text &question);

} // namespace gvm
