// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the operation log back: the whole database file as bytes
// (readOpsFile), and those bytes as sessions whose operations are decoded on
// demand with the decoder of each session's version (SessionStream). The
// framing, its fatal stops and the rule for a last session that the file
// cuts off are GVM/Actions/Ops/Framing.hpp's.

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/GVMMonad.hpp"

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace gvm {

// The file's bytes, as many as its size when it was opened, read through
// processLengthAndBLFromFilePrime (the reads of operation logs). Fails with
// the file system's message (missing, unreadable, a directory).
[[nodiscard]] Result<Bytes> readWholeFile(FileSystem &fs, const Text &path);
// The same, shown to `arrived` as it is read (FileSystem::readExactlyAsItArrives).
[[nodiscard]] Result<Bytes> readWholeFileAsItArrives(FileSystem &fs, const Text &path,
                                                     const FileSystem::ArrivalStep &arrived);
// The same through processLengthAndBLFromFile (the read of a cache file).
// Its content may be a mapping of the file (FileSystem::readUnchangingFile).
[[nodiscard]] Result<WholeFile> readWholeStream(FileSystem &fs, const Text &path);

// A file named as a database that does not begin as a session header does
// (StartSession's tag 'S', then a version byte the tool reads: the wrong
// file was named) is refused as the user's mistake, in one line as an I/O
// failure is (IOFailureStop): "<path>: not a gravenmoor database (<the
// decoder's message on its first record>)". A file that begins so and is
// damaged later, its first header included, stays a damaged database
// (GVM/Actions/Ops/Framing.hpp); an empty file is the empty database.
[[noreturn]] void refuseAsNoDatabase(const Text &path, const std::string &why);
void refuseIfNoDatabase(const Text &path, std::string_view log);

// Reads the state's database file whole and gives consumer(bytes)'s value;
// when the file cannot be read, the file system's message, and the consumer
// does not run; a file that is no database is refused (refuseIfNoDatabase).
// Changes nothing itself.
template <class F>
auto readOpsFile(ActionContext &ctx, F &&consumer)
    -> Result<std::invoke_result_t<F &, std::string_view>> {
  Result<Bytes> log = readWholeFile(ctx, ctx.state()._conf_db.mdb_file);
  if (!log)
    return std::unexpected(std::move(log.error()));
  refuseIfNoDatabase(ctx.state()._conf_db.mdb_file, *log);
  if constexpr (std::is_void_v<std::invoke_result_t<F &, std::string_view>>) {
    consumer(std::string_view(*log));
    return {};
  } else {
    return consumer(std::string_view(*log));
  }
}

// The sessions of log bytes (starting at a session boundary), in file order,
// one at a time: each session's header is decoded when it is reached, its
// operations only as they are asked for. The bytes must outlive the stream.
class SessionStream {
public:
  explicit SessionStream(std::string_view log) : splitter_(log) {}

  // The next session's operations (its own StartSession first): walk them
  // with nextOp() (the current form, legacy sessions converted) or nextVOp()
  // (as read, tagged by version). Null at the end. The previous session's
  // decoder is no longer valid.
  SessionOpDecoder *next();
  // The header of the session next() gave last.
  const SessionData &header() const { return header_; }

  // After the end, once every operation was walked: the bytes at the end of
  // the log that were not read because its last session is cut off inside
  // an operation or inside its header (0 for a whole log, and for a cut
  // between two operations).
  int64_t unreadBytes() const;
  // After the end: whether the log's last session holds fewer bytes than
  // its header says, or the log ends inside a header. Readers warn of it
  // (cutOffReadWarning) whatever unreadBytes is, 0 included: the session's
  // later operations are missing even when the cut fell between two.
  bool cutOff() const { return lastCutOff_ || splitter_.cutHeaderBytes() > 0; }

private:
  SessionSplitter splitter_;
  std::optional<SessionOpDecoder> current_;
  SessionData header_;
  bool lastCutOff_ = false;
};

// The reader's warning at the end of `sessions` (cutOffReadWarning of the
// database path), at Quiet, when its last session is cut off.
void warnIfLastSessionCutOff(VerboseMonad &say, const Text &dbPath, const SessionStream &sessions);

} // namespace gvm
