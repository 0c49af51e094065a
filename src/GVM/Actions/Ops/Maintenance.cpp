// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Maintenance.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Merge.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace gvm {

namespace {

void refuseIfExists(FileSystem &fs, const Text &path) {
  if (fs.doesFileExist(path))
    refuseExistingFile(path);
}

// The output as the destination of the written sessions, created empty.
GVMState destinationState(FileSystem &fs, GVMState state, const Text &output) {
  state._conf_db = MetaDB{output};
  dieOnIOFailure(runAndTouchResult(fs, state));
  return state;
}

// "<output name>.tmp-<32 hex digits>": the name an output is written
// under until it is whole.
bool isTemporaryOf(const Text &name, const Text &outputName) {
  constexpr std::string_view kTmp = ".tmp-";
  if (name.size() != outputName.size() + kTmp.size() + 32 || !name.starts_with(outputName) ||
      std::string_view(name).substr(outputName.size(), kTmp.size()) != kTmp)
    return false;
  return std::all_of(name.end() - 32, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes what stopped runs left for the output in its directory: the
// regular files named as its temporaries are (a link or a directory of
// that form is someone else's). A directory that cannot be listed keeps
// them.
void removeLeftoversOf(FileSystem &fs, const Text &dir, const Text &output, const Text &name) {
  auto entries = fs.getDirectoryEntries(dir);
  if (!entries)
    return;
  for (const DirectoryEntry &e : *entries) {
    if (!isTemporaryOf(e.name, name))
      continue;
    const bool regular =
        e.kind == EntryKind::RegularFile ||
        (e.kind == EntryKind::Unknown &&
         fs.statBelow(PlaceBelow{dir, {e.name}}).kind == PlaceStatus::Kind::RegularFile);
    if (regular)
      (void)fs.deleteFile(output + e.name.substr(name.size()));
  }
}

// Runs `write` on a name of the output's own beside it ("<output>.tmp-<id>",
// which `write` creates; nothing is at the output: refused otherwise) and
// gives the output its name once the write is whole and flushed, never
// replacing what came to be at that name meanwhile (refused so too), so a
// run stopped on the way, a killed one too, leaves no output that would
// refuse its retry; a write that fails takes its file away again. Runs into
// one directory take turns on its lock, under which the temporaries that
// stopped runs left for this output are removed first: a running one holds
// the lock. Where the directory cannot be locked, or not even opened (one
// that may be written but not read), those are left alone and the run goes
// on.
template <class F> void writingOutputWhole(FileSystem &fs, const Text &output, F &&write) {
  const size_t slash = output.rfind('/');
  const Text dir = slash == Text::npos ? Text(".")
                   : slash == 0        ? Text("/")
                                       : output.substr(0, slash);
  const Text name = slash == Text::npos ? output : output.substr(slash + 1);
  auto body = [&](const Result<void> &locked) {
    if (locked && !name.empty())
      removeLeftoversOf(fs, dir, output, name);
    const Text temporary = output + ".tmp-" + fs.newRandomId();
    try {
      std::forward<F>(write)(temporary);
      if (fs.doesFileExist(output))
        refuseExistingFile(output);
      // Its bytes on the disk before its name.
      dieOnIOFailure(fs.syncFile(temporary));
      Result<void> named = fs.renameFileNoReplace(temporary, output);
      if (!named && named.error().errnum() == EEXIST)
        refuseExistingFile(output);
      dieOnIOFailure(std::move(named));
    } catch (...) {
      (void)fs.deleteFile(temporary);
      throw;
    }
  };
  if (Result<void> opened = fs.withDirectoryLock(dir, body); !opened) {
    // No directory there is the failure; one that cannot be opened is no
    // place for a clean-up, and takes the output still.
    if (!fs.doesDirectoryExist(dir))
      dieOnIOFailure(std::move(opened));
    body(opened);
  }
}

void warnIfCutOff(VerboseMonad &say, const SourceSessions &source) {
  if (source.cutOff())
    say.sayAtLevel(VerbosityLevel::Quiet, cutOffReadWarning(source.path(), source.unreadBytes()));
}

} // namespace

void refuseExistingFile(const Text &path) {
  fatalError("Not proceeding: file " + path + " already exists");
}

Result<void> runAndTouchResult(FileSystem &fs, const GVMState &state) {
  return fs.appendToFile(state._conf_db.mdb_file, "");
}

void truncateDB(FileSystem &fs, int64_t n, const Text &input, const Text &output) {
  truncateDB(
      fs, [n] { return n; }, input, output);
}

void truncateDB(FileSystem &fs, const std::function<int64_t()> &count, const Text &input,
                const Text &output) {
  refuseIfExists(fs, output);
  const int64_t n = count();
  Bytes log = dieOnIOFailure(readWholeFile(fs, input));
  std::vector<std::string_view> kept;
  int64_t cutHeader = 0;
  if (n > 0) {
    SessionSplitter split(log);
    while (static_cast<int64_t>(kept.size()) < n) {
      auto s = namingDamageIn(input, [&] { return split.next(); });
      if (!s) {
        cutHeader = split.cutHeaderBytes();
        break;
      }
      kept.push_back(s->bytes);
    }
  }
  writingOutputWhole(fs, output, [&](const Text &temporary) {
    dieOnIOFailure(fs.appendBLsToFile(temporary, kept));
  });
  // A header cut off by the end of the input is not copied.
  if (cutHeader > 0)
    fs.putLine(cutOffReadWarning(input, cutHeader));
}

SessionSelection sessionsWithIds(std::vector<Text> ids) {
  return [ids = std::move(ids)](const SessionData &h) {
    return std::find(ids.begin(), ids.end(), h.sdat_id) != ids.end();
  };
}

void sliceSessions(FileSystem &fs, const SessionSelection &chosen, const Text &input,
                   const Text &output, GVMState state) {
  refuseIfExists(fs, output);
  Bytes log = dieOnIOFailure(readWholeFile(fs, input));
  // The output's file exists before the first header is decoded; damage
  // anywhere takes it away again.
  writingOutputWhole(fs, output, [&](const Text &temporary) {
    ActionContext dest(fs, destinationState(fs, std::move(state), temporary));
    SourceSessions source(input, std::move(log));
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
    warnIfCutOff(dest, source);
    dest.sayStatus(std::to_string(count) + " sessions loaded into " + output);
  });
}

void mergeDBs(FileSystem &fs, const std::vector<Text> &inputs, const Text &destination,
              GVMState state) {
  refuseIfExists(fs, destination);
  std::vector<Bytes> logs;
  for (const Text &in : inputs)
    logs.push_back(dieOnIOFailure(readWholeFile(fs, in)));
  // As for slice: the destination exists before any header is decoded, and
  // a failure takes it away again.
  writingOutputWhole(fs, destination, [&](const Text &temporary) {
    ActionContext dest(fs, destinationState(fs, std::move(state), temporary));
    std::vector<std::unique_ptr<SourceSessions>> streams;
    for (size_t k = 0; k < inputs.size(); ++k)
      streams.push_back(std::make_unique<SourceSessions>(inputs[k], std::move(logs[k])));
    mergeSessionStreams(dest, streams);
    for (const auto &s : streams)
      warnIfCutOff(dest, *s);
  });
}

} // namespace gvm
