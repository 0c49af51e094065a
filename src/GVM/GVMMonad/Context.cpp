// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/GVMMonad/Context.hpp"

namespace gvm {

// Passes what an action tells or asks the user through the settings in the carried state: messages
// are filtered by level, and the status line is drawn or cleared only while tracing is on.
void ActionContext::sayAtLevel(VerbosityLevel level, const OutputLine &message) {
  const Verbosity &v = state()._st_verbosity;
  if (level > v._verb_level)
    return;
  if (v._verb_tracing)
    clearStatus();
  putLine(message);
}

void ActionContext::sayStatus(const Text &message) {
  if (state()._st_verbosity._verb_tracing)
    putStatus(message);
}

void ActionContext::clearStatusLine() {
  if (state()._st_verbosity._verb_tracing)
    clearStatus();
}

// The cast is checked, so a file system of another type ends in a fatal stop.
ActionContext &actionContextOf(FileSystem &fs) {
  auto *ctx = dynamic_cast<ActionContext *>(&fs);
  if (!ctx)
    fatalError("the task was not started from an action context");
  return *ctx;
}

Text askUser(ActionContext &ctx, const Text &defaultAnswer, const Text &question) {
  return askUser(ctx, ctx.state()._st_interactive, defaultAnswer, question);
}

} // namespace gvm
