// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Shell.hpp"

#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/IOException.hpp"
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

OutputLine inputEndedAtQuestionLine(const Text &failure, const std::vector<Text> &madeIdentities) {
  Text line = "Error: the input ended at a question; the command recorded nothing";
  if (!madeIdentities.empty()) {
    const bool several = madeIdentities.size() > 1;
    line += several ? ", and the storage identity files" : ", and the storage identity file";
    for (size_t i = 0; i < madeIdentities.size(); ++i)
      line += (i == 0 ? " " : ", ") + madeIdentities[i];
    line += several ? " it set up are kept" : " it set up is kept";
    line += ", without the label";
  }
  return OutputLine(line + " (" + failure + ")");
}

namespace {

// Runs a line's action; false when the end of input at one of its
// questions failed it. A command asks its questions before it records
// anything: one that recorded something all the same has its end of input
// passed on as it came, its session lost, rather than appended half done.
bool runCommand(const ShellAction &action, InteractionStatus &status, ActionContext &ctx) {
  const int64_t recorded = ctx.bufferLength();
  const size_t made = ctx.state()._st_madeIdentities.size();
  try {
    action(status, ctx);
    return true;
  } catch (const IOException &e) {
    if (e.kind() != IOErrorKind::EOF_ || ctx.bufferLength() != recorded)
      throw;
    // Those it set up are still the session's: a stop at its end names them.
    const std::vector<Text> &all = ctx.state()._st_madeIdentities;
    const std::vector<Text> byIt(all.begin() + static_cast<std::ptrdiff_t>(made), all.end());
    ctx.putLine(inputEndedAtQuestionLine(e.text(), byIt));
    return false;
  }
}

} // namespace

ShellEnd shellLoop(InteractionStatus &status, ActionContext &ctx, LineReader &reader,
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
      else if (auto action = parseShellLine(grammar, status, ctx, r.line)) {
        if (!runCommand(*action, status, ctx)) {
          // Nothing more can be read: the shell ends as at the end of input.
          set_is_quit(status, true);
          return ShellEnd::InputEndedAtQuestion;
        }
      } else
        ctx.putLine(OutputLine::printed(unableToParseMessage(action.error())));
      break;
    }
    if (is_quit(status) || is_commit(status))
      return ShellEnd::Ended;
  }
}

ShellEnd interactive(const Text &envId, ActionContext &ctx, LineReader &reader,
                     const IParser<ShellAction> &grammar, InteractionStatus status) {
  ShellEnd end = ShellEnd::Ended;
  for (;;) {
    // A stop inside the loop leaves before the append, so an unfinished
    // shell session never reaches the database.
    HeldSession session(ctx, envId);
    const bool commitAtStart = is_commit(status);
    reader.beginSession();
    // A stop says which identity files the lost session set up.
    session_detail::guarded(ctx, [&] {
      for (;;) {
        end = shellLoop(status, ctx, reader, grammar);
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
      return end;
    set_is_quit(status, false);
    set_is_commit(status, true);
  }
}

} // namespace gvm
