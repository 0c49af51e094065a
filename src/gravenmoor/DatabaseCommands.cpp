// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/Commands.hpp"

#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Ops/Maintenance.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

namespace gvm {

// Turns the leftover words into calls that scan, merge, slice or truncate a database. The scan
// opens the database in a full command context and records within a session; the other three run
// on a file-system side alone, merge and slice passing along an initial state built on the unit
// knowledge. Those three check their word count first and take the last word as the output.
CommandOutcome runScan(const CommandInputs &in, RealFS &real) {
  const std::optional<Priority> priority = runPriority(in.conf);
  const Text environmentId = runEnvironmentId(in, real);
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *scanKnowledge()));
  ActionContext &ctx = c.action();
  openDatabaseToRecord(ctx, in.cacheMode);
  return outcomeOf(
      withSession(ctx, environmentId, [&] { return addFiles(ctx, priority, in.leftover); }));
}

CommandOutcome runMerge(const CommandInputs &in, RealFS &real) {
  // The range below ends one before the last word, so the list must not be empty. A single word
  // gives a destination and no inputs.
  if (in.leftover.empty())
    fatalError("Usage: merge DBfile ... destDB");
  std::vector<Text> inputs(in.leftover.begin(), in.leftover.end() - 1);
  FileSystemSide side(real, in.conf.rc_ioLog);
  mergeDBs(side.fs(), inputs, in.leftover.back(), commandInitialState(in.conf, *unitKnowledge()));
  return CommandOutcome::Done;
}

// The returned function owns its prefixes, so it may outlive the caller's words. The prefix "ab"
// picks the id "abc" but not "cab"; with no prefixes it picks no session, as when slice is given
// only an output file.
std::function<bool(const SessionData &)> sessionsWithIdPrefixes(std::vector<Text> prefixes) {
  return [prefixes = std::move(prefixes)](const SessionData &h) {
    for (const Text &p : prefixes)
      if (h.sdat_id.starts_with(p))
        return true;
    return false;
  };
}

CommandOutcome runSlice(const CommandInputs &in, RealFS &real) {
  if (in.leftover.empty())
    fatalError("Arguments: session1 ... outputFile");
  auto chosen =
      sessionsWithIdPrefixes(std::vector<Text>(in.leftover.begin(), in.leftover.end() - 1));
  FileSystemSide side(real, in.conf.rc_ioLog);
  sliceSessions(side.fs(), chosen, in.conf.rc_dbFile, in.leftover.back(),
                commandInitialState(in.conf, *unitKnowledge()));
  return CommandOutcome::Done;
}

CommandOutcome runTruncate(const CommandInputs &in, RealFS &real) {
  const std::vector<Text> &w = in.leftover;
  if (w.size() != 2 && w.size() != 3)
    fatalError("Arguments: n [ inputFile ] outputFile");
  const Text &input = w.size() == 3 ? w[1] : in.conf.rc_dbFile;
  const Text &output = w.back();
  FileSystemSide side(real, in.conf.rc_ioLog);
  // The count is read before the output is made, so a count that does not
  // read leaves no empty output behind; an existing output is refused first.
  truncateDB(side.fs(), [&] { return readIntegerOrStop(w[0]); }, input, output);
  return CommandOutcome::Done;
}

} // namespace gvm
