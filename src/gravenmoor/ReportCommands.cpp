// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/CommandContext.hpp"
#include "gravenmoor/Commands.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Info.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Show.hpp"

namespace gvm {

namespace {

// The context of a report over `knowledge`, with the database opened.
struct OpenedReport {
  CommandContext context;
  // `knowledge` is dereferenced while `context` is being built, so it must not be null. The body
  // then opens the database through the finished context, which is why a report can query ctx() as
  // soon as the constructor returns.
  OpenedReport(const CommandInputs &in, RealFS &real, KnowledgePtr knowledge)
      : context(real, in.conf.rc_ioLog, commandInitialState(in.conf, *knowledge)) {
    openDatabase(context.action(), in.cacheMode);
  }
  ActionContext &ctx() { return context.action(); }
};

} // namespace

CommandOutcome runDump(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *unitKnowledge()));
  ActionContext &ctx = c.action();
  // The log text goes straight from readOpsFile to dumpDB, with no openDatabase call here. A
  // failed read ends in dieOnIOFailure, so Done stands for a log that was read.
  dieOnIOFailure(readOpsFile(ctx, [&](std::string_view log) { dumpDB(ctx, log); }));
  return CommandOutcome::Done;
}

CommandOutcome runFacts(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *unitKnowledge()));
  ActionContext &ctx = c.action();
  // The cast drops what dumpFacts returns, so that result cannot change the outcome; only the
  // result of readOpsFile reaches dieOnIOFailure.
  dieOnIOFailure(readOpsFile(ctx, [&](std::string_view log) { (void)dumpFacts(ctx, log); }));
  return CommandOutcome::Done;
}

CommandOutcome runShowSessions(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  // Read on the real file system itself, never logged: only the headers
  // are decoded, each line printed as its header is reached.
  const Text &db = in.conf.rc_dbFile;
  Bytes log = dieOnIOFailure(readWholeFile(real, db));
  // Comes before the first header is printed, so a refused database yields no session lines.
  refuseIfNoDatabase(db, log);
  SessionSplitter sessions(log);
  while (auto s = sessions.next())
    real.putLine(formatSessionData(s->header));
  // Asked only once next() has come back empty, so the warning follows the lines of the headers
  // that were decoded. A count of zero prints nothing more.
  if (sessions.cutHeaderBytes() > 0)
    real.putLine(cutOffReadWarning(db, sessions.cutHeaderBytes()));
  return CommandOutcome::Done;
}

CommandOutcome runShowCoverage(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  OpenedReport r(in, real, knownDataKnowledge());
  for (const CoverageRow &row : showCoverage(r.ctx(), allFileRecords))
    r.ctx().putLine(OutputLine::printed(showCoverageRow(row)));
  return CommandOutcome::Done;
}

CommandOutcome runShowStats(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  OpenedReport r(in, real, statsKnowledge());
  for (const auto &[name, value] : statsReport(r.ctx()))
    r.ctx().putLine(name + ": " + value);
  return CommandOutcome::Done;
}

OutputLine storageLabelsLine(const Text &storageId, const std::vector<Text> &labels) {
  OutputLine line = storageId + ": [";
  // The comma goes before each label but the first: no labels give `id: []`, two give one comma
  // and no blank. Labels pass through OutputLine::quoted, while the identifier goes in as it is.
  for (size_t k = 0; k < labels.size(); ++k) {
    if (k > 0)
      line += ",";
    line += OutputLine::quoted(labels[k]);
  }
  line += "]";
  return line;
}

CommandOutcome runShowStorages(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  OpenedReport r(in, real, storagesKnowledge());
  // The return type is spelled out because a lambda without one would deduce a plain LabelMap and
  // hand back a copy.
  auto storages = listStorages(
      r.ctx().state(), [](const Knowledge &k) -> const LabelMap & { return seenStorages(k); });
  for (const auto &[id, labels] : storages)
    r.ctx().putLine(storageLabelsLine(id, labels));
  return CommandOutcome::Done;
}

CommandOutcome runListStorageContents(const CommandInputs &in, RealFS &real) {
  if (!noWordsLeft(in, real))
    return CommandOutcome::NotDone;
  CommandContext c(real, in.conf.rc_ioLog, commandInitialState(in.conf, *knownDataKnowledge()));
  ActionContext &ctx = c.action();
  // The argument is the storage identifier carried by the ListStorageContents command.
  for (const StorageFileEntry &e : listStorageContents(ctx, in.conf.rc_command.argument))
    ctx.putLine(showStorageFileEntry(e));
  return CommandOutcome::Done;
}

} // namespace gvm
