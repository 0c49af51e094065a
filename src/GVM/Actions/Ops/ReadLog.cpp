// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/ReadLog.hpp"

namespace gvm {

Result<Bytes> readWholeFile(FileSystem &fs, const Text &path) { return fs.readExactly(path); }

Result<Bytes> readWholeFileAsItArrives(FileSystem &fs, const Text &path,
                                       const FileSystem::ArrivalStep &arrived) {
  return fs.readExactlyAsItArrives(path, arrived);
}

Result<WholeFile> readWholeStream(FileSystem &fs, const Text &path) {
  return fs.readUnchangingFile(path);
}

void refuseAsNoDatabase(const Text &path, const std::string &why) {
  ioFailureStop(path + ": not a gravenmoor database (" + why + ")");
}

namespace {

// The first two bytes of every header: StartSession's tag and a version the
// tool reads (0x30 V0, 0x3A V0_1), as far as the file has them.
bool beginsAsHeader(std::string_view log) {
  return !log.empty() && log[0] == 'S' && (log.size() < 2 || log[1] == 0x30 || log[1] == 0x3A);
}

} // namespace

void refuseIfNoDatabase(const Text &path, std::string_view log) {
  // A database damaged further on is the readers' to report.
  if (log.empty() || beginsAsHeader(log))
    return;
  try {
    (void)getSessionHeader(log);
  } catch (const DecodeError &e) {
    refuseAsNoDatabase(path, e.message);
  } catch (const DamagedData &e) {
    refuseAsNoDatabase(path, e.message());
  }
  refuseAsNoDatabase(path, "StartSession expected");
}

SessionOpDecoder *SessionStream::next() {
  std::optional<SessionSlice> slice = splitter_.next();
  if (!slice)
    return nullptr; // the last decoder stays, for unreadBytes()
  header_ = slice->header;
  lastCutOff_ = slice->cutOff;
  current_.emplace(std::move(*slice));
  return &*current_;
}

int64_t SessionStream::unreadBytes() const {
  return (current_ ? current_->unreadBytes() : 0) + splitter_.cutHeaderBytes();
}

void warnIfLastSessionCutOff(VerboseMonad &say, const Text &dbPath, const SessionStream &sessions) {
  if (sessions.cutOff())
    say.sayAtLevel(VerbosityLevel::Quiet, cutOffReadWarning(dbPath, sessions.unreadBytes()));
}

} // namespace gvm
