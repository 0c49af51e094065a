// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Walking a log session by session with a step run on every operation
// (traverseSessionOps). The caller's state lives in the step (a closure) and
// so runs through every operation it is given, in log order.
//
// Sessions are cut one at a time; a session's operations are decoded only
// when its run() is called, with the decoder of its version, the session's
// own StartSession first. Failures are those of the framing
// (GVM/Actions/Ops/Framing.hpp), cut-off last sessions included: run() ends
// at the last whole operation and unreadBytes() tells how many bytes were
// left.

#include "GVM/Actions/Ops/Framing.hpp"

#include <type_traits>
#include <vector>

namespace gvm {

class TraversedSession {
public:
  explicit TraversedSession(SessionSlice s) : slice_(std::move(s)) {}
  const SessionData &header() const { return slice_.header; }
  const SessionSlice &slice() const { return slice_; }

  // step(vop) on each operation in order; the results in order.
  template <class Step>
  auto run(Step &&step) -> std::vector<std::invoke_result_t<Step &, const VOp &>> {
    std::vector<std::invoke_result_t<Step &, const VOp &>> out;
    SessionOpDecoder ops(slice_);
    while (auto v = ops.nextVOp())
      out.push_back(step(*v));
    unread_ = ops.unreadBytes();
    return out;
  }
  int64_t unreadBytes() const { return unread_; }

private:
  SessionSlice slice_;
  int64_t unread_ = 0;
};

// The sessions of a log in order, each cut when it is asked for.
class SessionTraversal {
public:
  explicit SessionTraversal(std::string_view log) : splitter_(log) {}
  std::optional<TraversedSession> next() {
    if (auto s = splitter_.next())
      return TraversedSession(std::move(*s));
    return std::nullopt;
  }
  int64_t cutHeaderBytes() const { return splitter_.cutHeaderBytes(); }

private:
  SessionSplitter splitter_;
};

inline SessionTraversal traverseSessionOps(std::string_view log) { return SessionTraversal(log); }

} // namespace gvm
