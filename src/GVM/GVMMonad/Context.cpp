// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/GVMMonad/Context.hpp"

namespace gvm {

void ActionContext::sayAtLevel(VerbosityLevel level, const Text &message) {
  const Verbosity &v = state()._st_verbosity;
  if (level > v._verb_level)
    return;
  if (v._verb_tracing)
    clearStatus();
  // On a pipe the line is passed on as it is, never copied.
  if (outputIsTerminal())
    putLine(escapeForTerminal(message));
  else
    putLine(message);
}

void ActionContext::sayStatus(const Text &message) {
  if (state()._st_verbosity._verb_tracing)
    putStatus(statusIsTerminal() ? escapeStatusForTerminal(message) : message);
}

void ActionContext::clearStatusLine() {
  if (state()._st_verbosity._verb_tracing)
    clearStatus();
}

ActionContext &actionContextOf(FileSystem &fs) {
  auto *ctx = dynamic_cast<ActionContext *>(&fs);
  if (!ctx)
    fatalError("the task was not started from an action context");
  return *ctx;
}

Text askUser(ActionContext &ctx, const Text &defaultAnswer, const Text &question) {
  if (!ctx.outputIsTerminal())
    return askUser(ctx, ctx.state()._st_interactive, defaultAnswer, question);
  // A question of several lines keeps its line breaks; what each line
  // names is escaped.
  Text shown;
  size_t from = 0;
  for (size_t nl; (nl = question.find('\n', from)) != Text::npos; from = nl + 1)
    shown += escapeForTerminal(std::string_view(question).substr(from, nl - from)) + "\n";
  shown += escapeForTerminal(std::string_view(question).substr(from));
  return askUser(ctx, ctx.state()._st_interactive, defaultAnswer, shown);
}

} // namespace gvm
