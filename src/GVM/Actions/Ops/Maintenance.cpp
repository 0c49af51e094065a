// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Maintenance.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Merge.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"

#include <algorithm>

namespace gvm {

namespace {

void refuseIfExists(FileSystem &fs, const Text &path) {
  if (fs.doesFileExist(path))
    refuseExistingFile(path);
}

// The output as the destination of the written sessions, created empty.
GVMState destinationState(FileSystem &fs, GVMState state, const Text &output) {
  state._conf_db = MetaDB{output};
  dieOnLeft(runAndTouchResult(fs, state));
  return state;
}

void warnIfCutOff(VerboseMonad &say, const Text &path, int64_t unread) {
  if (unread > 0)
    say.sayAtLevel(VerbosityLevel::Quiet, cutOffReadWarning(path, unread));
}

} // namespace

void refuseExistingFile(const Text &path) {
  fatalError("Not proceeding: file " + path + " already exists");
}

Result<void> runAndTouchResult(FileSystem &fs, const GVMState &state) {
  return fs.appendToFile(state._conf_db.mdb_file, "");
}

void truncateDB(FileSystem &fs, int64_t n, const Text &input, const Text &output) {
  refuseIfExists(fs, output);
  Bytes log = dieOnLeft(readWholeFile(fs, input));
  std::vector<std::string_view> kept;
  if (n > 0) {
    SessionSplitter split(log);
    while (static_cast<int64_t>(kept.size()) < n) {
      auto s = split.next();
      if (!s)
        break;
      kept.push_back(s->bytes);
    }
  }
  dieOnLeft(fs.appendBLsToFile(output, kept));
}

SessionSelection sessionsWithIds(std::vector<Text> ids) {
  return [ids = std::move(ids)](const SessionData &h) {
    return std::find(ids.begin(), ids.end(), h.sdat_id) != ids.end();
  };
}

void sliceSessions(FileSystem &fs, const SessionSelection &chosen, const Text &input,
                   const Text &output, GVMState state) {
  refuseIfExists(fs, output);
  SourceSessions source(input, dieOnLeft(readWholeFile(fs, input)));
  ActionContext dest(fs, destinationState(fs, std::move(state), output));
  int64_t count = 0;
  while (!source.empty()) {
    const SessionData &h = source.frontHeader();
    if (chosen(h)) {
      dest.sayStatus("Importing session " + h.sdat_id);
      SessionData header = h;
      std::vector<Op> ops = source.takeFront();
      importSession(dest, header, ops);
      ++count;
    } else {
      dest.sayStatus("Skipping session " + h.sdat_id);
      source.dropFront();
    }
  }
  warnIfCutOff(dest, input, source.unreadBytes());
  dest.sayStatus(std::to_string(count) + " sessions loaded into " + output);
}

void mergeDBs(FileSystem &fs, const std::vector<Text> &inputs, const Text &destination,
              GVMState state) {
  refuseIfExists(fs, destination);
  std::vector<std::unique_ptr<SourceSessions>> streams;
  for (const Text &in : inputs)
    streams.push_back(std::make_unique<SourceSessions>(in, dieOnLeft(readWholeFile(fs, in))));
  ActionContext dest(fs, destinationState(fs, std::move(state), destination));
  mergeSessionStreams(dest, streams);
  for (const auto &s : streams)
    warnIfCutOff(dest, s->path(), s->unreadBytes());
}

} // namespace gvm
