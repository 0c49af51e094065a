// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database file (the operation log) and its session framing.
//
// File layout: zero or more sessions back to back; no file header, no
// trailer, nothing between sessions. An empty file is a database with no
// sessions. A session is a header followed by a body:
//
//   offset  size  header field (big-endian, GVM/Op/Encoding.hpp)
//   0       1     0x53 'S' (a StartSession record)
//   1       1     version: 0x3A V0_1 (written), 0x30 V0 (legacy, read only)
//   2       8     session id: character count
//   10      n     ... the characters in UTF-8
//   10+n    8     environment id: character count, then the characters (m)
//   18+n+m  8     time, seconds
//   26+n+m  8     body length in bytes
//   34+n+m        body: the session's operations back to back, in the
//                 current encoding (V0_1) or the legacy one (V0); every body
//                 the tool writes ends with EndSession (0x45) and holds no
//                 StartSession.
// With two 32-character ids the header is 98 bytes.
//
// Reading. At each session boundary one record is decoded with the current
// decoder: another operation than StartSession stops the program with
// "StartSession expected", a record that does not decode stops it with the
// decoder's message. The body is the next `body length` bytes; bodies are
// cut by that length without being decoded. Operations are decoded on
// demand with the decoder of the session's version; the session's own
// header is the first operation of its stream.
//
// The end of the log. A run killed during its append leaves a last session
// that the file cuts off. When the file ends inside the last header, that
// header is left unread (SplitLog::cutHeaderBytes); when it ends inside the
// last body, the whole operations before the cut are read and the bytes of
// an operation cut in two are left unread (SessionOpDecoder::unreadBytes).
// Readers say so in one "Warning: " line (cutOffReadWarning). Damage
// anywhere else stops the program as above, and so does a cut-off session
// that holds a second StartSession (a damaged length that swallowed later
// sessions, not a cut append) or a cut header that no header the tool
// writes begins with (isCutHeader: a damaged count reads on to the end of
// the file just as a cut header does).

#include "GVM.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Op.hpp"
#include "GVM/Utils/Digest.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gvm {

// One session as stored: its header's data and its bytes (header and body,
// a view of the log's bytes).
struct SessionSlice {
  SessionData header;
  std::string_view bytes;
  int64_t headerLength = 0;
  // The log ends before the body's stated end.
  bool cutOff = false;
};

// The longest identifier a header holds, in characters (an environment id
// comes from a file of at most 1 MiB, a session id is a random id).
inline constexpr int64_t kMaxIdentifierChars = int64_t{1} << 20;

// The largest tail taken for a header cut off by the end of the file: two
// identifiers of kMaxIdentifierChars in their widest form, and the fixed fields.
inline constexpr int64_t kMaxCutHeaderBytes = 8 * kMaxIdentifierChars + 34;

// Whether `tail`, the end of a log that a header decode ran out of, is the
// start of a header the tool writes, cut by the end of the file: 'S', a
// version byte, identifier counts (as far as they are there) of 0 to
// kMaxIdentifierChars, and no more bytes than such a header takes.
bool isCutHeader(std::string_view tail);

// The header at the front of `bytes`: nothing when no byte is left, else its
// data and length. Fatal stops as above; a header cut off by the end of the
// bytes throws DecodeError "not enough bytes".
std::optional<std::pair<SessionData, int64_t>> getSessionHeader(std::string_view bytes);

// Cuts the log into sessions, one at a time as they are asked for.
class SessionSplitter {
public:
  explicit SessionSplitter(std::string_view log) : rest_(log) {}
  // The next session, nothing at the end of the log (also when the log ends
  // inside a header: see cutHeaderBytes).
  std::optional<SessionSlice> next();
  // The log bytes not yet cut.
  std::string_view rest() const { return rest_; }
  // After the end: the bytes of a last header that the log cuts off.
  int64_t cutHeaderBytes() const { return cutHeader_; }

private:
  std::string_view rest_;
  int64_t cutHeader_ = 0;
};

struct SplitLog {
  std::vector<SessionSlice> sessions;
  int64_t cutHeaderBytes = 0;
};

// Every session of the log, in log order (every header decoded).
SplitLog splitSessions(std::string_view log);

// The running digest of each session: the SHA-1 of everything `state` was
// fed before, then of the bytes of this session and of every one before it.
// `state` goes on holding all the bytes fed.
std::vector<Bytes> sessionDigests(std::span<const SessionSlice> sessions, Sha1 &state);

// splitSessions and sessionDigests over a log that is still being read:
// shown longer and longer prefixes of the log, it finds the sessions whose
// headers have arrived and feeds their bytes to the running state as they
// come, so that most of the digest is done when the last byte arrives.
// Headers that do not decode yet (cut by what has arrived, or damaged) wait
// for finish, which gives the very sessions, digests and fatal stops of the
// two in order over the whole log.
class ArrivingSessionDigests {
public:
  explicit ArrivingSessionDigests(Sha1 &state) : state_(state) {}
  // The log read so far: a prefix of the log, longer than (or as long as)
  // the one before.
  void arrived(std::string_view soFar);
  // The whole log (its every prefix given to arrived before was one of it):
  // splitSessions(log), with the digests of sessionDigests in `digests`.
  // `state` then holds every byte fed, as after sessionDigests.
  SplitLog finish(std::string_view log, std::vector<Bytes> &digests);

private:
  struct Found {
    SessionData header;
    int64_t start = 0;
    int64_t headerLength = 0;
  };
  Sha1 &state_;
  std::vector<Found> found_;
  std::vector<Bytes> digests_; // of the sessions found whose bytes have all arrived
  int64_t next_ = 0;           // where the header after the last session found starts
  int64_t fed_ = 0;            // where the bytes fed so far end
  bool waitForEnd_ = false;    // a header that the end decides (damage, a negative length)
};

// The operations of one session's bytes (its header first), decoded one at a
// time with the decoder of its version.
class SessionOpDecoder {
public:
  explicit SessionOpDecoder(SessionSlice s);
  // The next operation in the current form (a legacy one converted as
  // vopToOp does), valid until the next call; null at the end.
  const Op *nextOp();
  // The next operation as read, tagged with its session's version.
  std::optional<VOp> nextVOp();
  // At the end of a cut-off session: the bytes after its last whole
  // operation (0 for a session cut between two operations and for every
  // whole session).
  int64_t unreadBytes() const { return unread_; }
  // The bytes of the whole operations read so far, the header included.
  int64_t consumed() const { return consumed_; }

private:
  // Whether a record starts here; false at the end (also at a cut).
  bool atRecord();
  void checkNotSecondHeader(bool isStartSession);

  SessionSlice slice_; // its bytes are a view of the log
  BeReader reader_;
  OpDecoder decoder_;
  Op legacy_;
  bool first_ = true;
  int64_t unread_ = 0;
  int64_t consumed_ = 0;
};

// Whether the whole operations of a cut-off last session hold one that is
// not an EndSession: `wholeBody` is its body up to the operation cut in two
// (every operation's first byte is its tag, and EndSession is the one-byte
// record 'E' in both versions). An append closes such a session and drops
// any other (GVM/Actions/Ops/Append.hpp), which no body the tool writes
// could hold.
bool keepsCutSession(std::string_view wholeBody);

// What the length of the log that a reader's registry reflects
// (LogPosition) depends on, taken from the log and its sessions before its
// bytes go.
struct LogEnd {
  int64_t size = 0;
  // A cut-off last session: where it starts (-1: none), its header's
  // length, and how many bytes of its body are EndSessions from the start.
  int64_t cutStart = -1;
  int64_t cutHeaderLength = 0;
  int64_t cutLeadingEnds = 0;
};
LogEnd logEnd(std::string_view log, const SplitLog &split);

// That length, once a replay left `unreadBytes` unread at the end: the
// bytes of the log's whole operations, without a cut-off last session that
// an append drops.
int64_t reflectedLength(const LogEnd &end, int64_t unreadBytes);

// The one line a reader prints for a log whose last session is cut off.
Text cutOffReadWarning(const Text &dbPath, int64_t unreadBytes);

inline bool hasSessions(std::span<const SessionSlice> sessions) { return !sessions.empty(); }

// Non-empty session lists ordered by the time of their first sessions.
template <class List> std::strong_ordering byFirstSessionTime(const List &a, const List &b) {
  return a.front().header.sdat_ts <=> b.front().header.sdat_ts;
}

} // namespace gvm
