// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/Commands.hpp"

#include "GVM/Interactive/LineEditor.hpp"
#include "GVM/Interactive/Shell.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace gvm {

CommandOutcome runInteract(const CommandInputs &in, RealFS &real) {
  const Text environmentId = runEnvironmentId(in, real);
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *appKnowledge()));
  ActionContext &ctx = c.action();
  openDatabaseToRecord(ctx, in.cacheMode);
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<ShellActions>());
  InteractionStatus status = initialStatus(ctx);
  const RealFSConfig &io = real.config();
  // Questions and piped lines share one FILE*, so a question a command
  // asks takes the next line of a script.
  int endingSignal = 0;
  ShellEnd end = ShellEnd::Ended;
  if (isatty(fileno(io.in)) != 0) {
    LineEditor editor(io.in, io.out, shellCompletion(grammar, PathListings{}));
    end = interactive(environmentId, ctx, editor, grammar, std::move(status));
    endingSignal = editor.endingSignal();
  } else {
    StreamLineReader lines(io.in);
    end = interactive(environmentId, ctx, lines, grammar, std::move(status));
    endingSignal = lines.endingSignal();
  }
  if (endingSignal == SIGHUP)
    return CommandOutcome::HungUp;
  if (endingSignal == SIGTERM)
    return CommandOutcome::Terminated;
  // A command that the end of input failed at its question was not done.
  return outcomeOf(end == ShellEnd::Ended);
}

} // namespace gvm
