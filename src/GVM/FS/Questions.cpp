// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/Questions.hpp"

namespace gvm {

Text askUser(FileSystem &fs, Interactivity &mode, const Text &defaultAnswer,
             const Text &question) {
  if (std::holds_alternative<Ask>(mode))
    return fs.askLine(question);
  if (std::holds_alternative<UseDefault>(mode))
    return defaultAnswer;
  // Copied out before the mode changes: setUseDefault destroys the Use held in the variant, and a
  // reference to its answer would dangle.
  Text given = std::get<Use>(mode).answer;
  setUseDefault(mode);
  return given;
}

} // namespace gvm
