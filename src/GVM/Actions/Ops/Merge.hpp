// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving sessions from one database into another (slice and merge). They
// are decoded and written again, never copied: a WithKnownFid names an
// identity by its key in the registry of its own database (rebuilt from that
// log's first session on), and the same key can mean another identity, or
// none, in the destination. So:
//  - on the source side every operation runs through the source's own
//    operation environment, and a WithKnownFid becomes the WithFid of the
//    identity it names there (expandKnownFid);
//  - on the destination side a session is written as a new session with
//    the same id, environment and time, its WithFids shortened again to the
//    destination registry's keys where it holds them, its EndSessions left
//    to the session writer (importSession);
//  - several sources are interleaved by the times of their next sessions,
//    a session that several of them start with written once
//    (mergeSessionStreams).

#include "GVM/Actions/Ops/Traverse.hpp"
#include "GVM/GVMMonad.hpp"

#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace gvm {

// The current form of `v` (vopToOp) after it was interpreted in `env`
// (changed in place), a WithKnownFid replaced by the WithFid of the identity
// its key names there. An unknown key stops the program (the interpreter's
// "No known fid with prefix ...").
Op expandKnownFid(const VOp &v, OpEnv &env);

// Writes `ops` (a session's operations, its own StartSession first) to the
// destination's database as a new session with the header's id, environment
// and time. A further StartSession stops the program with "StartSession
// within a session". A session that writes no operation appends nothing.
void importSession(ActionContext &dest, const SessionData &header, std::span<const Op> ops);

// The sessions of one source database, in file order, each expanded when it
// is taken; the source environment runs through every session, taken or
// dropped.
// Runs `f`; damage it finds (DamagedData) stops the program with the
// message after the name of the file it was found in ("<path>: ..."), at
// the place it was found: the commands that read logs by name (merge,
// slice, truncate) may read several.
template <class F> decltype(auto) namingDamageIn(const Text &path, F &&f) {
  try {
    return std::forward<F>(f)();
  } catch (const DamagedData &e) {
    damagedData(path + ": " + e.message(), e.where());
  }
}

// The sessions of a source log, read in order; damage found in it names the
// file (namingDamageIn).
class SourceSessions {
public:
  SourceSessions(Text path, Bytes log);

  bool empty() const { return !front_; }
  // REQUIRES: !empty().
  const SessionData &frontHeader() const { return front_->header(); }
  // The front session's expanded operations; the stream moves on.
  std::vector<Op> takeFront();
  // Passes the front session by (its operations still run through the
  // source environment).
  void dropFront();
  // The bytes at the end of the source that were not read because its last
  // session is cut off inside an operation (known once the stream is empty).
  int64_t unreadBytes() const { return unread_; }
  // Whether its last session is cut off (inside its header, inside an
  // operation or between two; known once the stream is empty).
  bool cutOff() const { return cutOff_; }
  const Text &path() const { return path_; }

private:
  void advance();

  Text path_;
  std::unique_ptr<const Bytes> log_; // the sessions are views of it
  SessionTraversal traversal_;
  std::optional<TraversedSession> front_;
  OpEnv env_;
  int64_t unread_ = 0;
  bool cutOff_ = false;
};

// Writes the sessions of all streams to the destination, by the times of
// the streams' next sessions (a stable choice: ties go to the stream written
// from last, then to the earlier stream), dropping from the other streams
// the sessions at their fronts with the id just written.
void mergeSessionStreams(ActionContext &dest,
                         std::vector<std::unique_ptr<SourceSessions>> &streams);

} // namespace gvm
