// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Shell.hpp"

#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Utils/Time.hpp"

namespace gvm {

Text shellPrompt(const std::optional<Text> &storage, const Text &directory, const TimeSpec &time) {
  if (!storage)
    return directory + " > ";
  Text mark;
  if (time.isMerged())
    mark = "*";
  else if (time.at() != latestStoryTime)
    mark = "@" + showTimeStamp(time.at());
  return "[" + shortenText(*storage, 6) + mark + "] " + directory + " > ";
}

void shellLoop(InteractionStatus &status, ActionContext &ctx, LineReader &reader,
               const IParser<ShellAction> &grammar) {
  for (;;) {
    // The directory's name comes from a disk: at a terminal it is shown
    // escaped, as every name is.
    ReadLine r = reader.readLine(
        displayText(ctx, shellPrompt(currentStorage(status), contextDir(status), status._is_time)),
        status, ctx);
    switch (r.kind) {
    case ReadLine::Kind::EndOfInput:
      set_is_quit(status, true);
      break;
    case ReadLine::Kind::Interrupted:
      ctx.putLine(kCtrlCMessage);
      break;
    case ReadLine::Kind::Line:
      if (r.line.empty())
        break;
      if (auto refused = lineTooLong(r.line))
        ctx.putLine(*refused);
      else if (auto action = parseShellLine(grammar, status, ctx, r.line))
        (*action)(status, ctx);
      else
        ctx.putLine(OutputLine::printed(unableToParseMessage(action.error())));
      break;
    }
    if (is_quit(status) || is_commit(status))
      return;
  }
}

void interactive(const Text &envId, ActionContext &ctx, LineReader &reader,
                 const IParser<ShellAction> &grammar, InteractionStatus status) {
  for (;;) {
    // A stop inside the loop leaves before the append, so an unfinished
    // shell session never reaches the database.
    HeldSession session(ctx, envId);
    const bool commitAtStart = is_commit(status);
    reader.beginSession();
    // A stop says which identity files the lost session set up.
    session_detail::guarded(ctx, [&] {
      for (;;) {
        shellLoop(status, ctx, reader, grammar);
        if (!is_quit(status) && !is_commit(status))
          fatalError("Abnormal exit");
        Result<void> appended = session.end();
        if (appended)
          break;
        if (is_quit(status))
          ioFailureStop(appended.error().text());
        // The user may make room and commit again: the session goes on with
        // all it holds, and it ends as it would have without the commit.
        ctx.putLine(appended.error().text());
        set_is_commit(status, commitAtStart);
      }
    });
    reader.endSession();
    if (is_quit(status))
      return;
    set_is_quit(status, false);
    set_is_commit(status, true);
  }
}

} // namespace gvm
