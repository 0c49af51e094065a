// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets of the database file share: the stops that reading
// a damaged log may make, and a reading of a log that keeps where each
// session and each of its operations lies, walked with the framing's own
// splitter and per-session decoder (GVM/Actions/Ops/Framing.hpp).

#include "Check.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/V0/Encoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace gvm::fuzz {

// The framing's stops and the operation decoders' (current and legacy):
// the log readers turn every decode failure into a stop with its message.
inline const FatalPatterns kLogStops = {"StartSession expected",
                                        "StartSession within a session",
                                        "not enough bytes",
                                        "Not a valid Unicode code point!",
                                        "Error unserializing SessionVersion: unknown version: *",
                                        "Wrong tag: (code *",
                                        "Wrong requirement code: (code *",
                                        "*Non-exhaustive patterns in case"};

struct LoggedSession {
  SessionData header;
  size_t start = 0; // where the session's bytes begin in the log
  size_t size = 0;  // the bytes of its slice
  int64_t headerLength = 0;
  bool cutOff = false;
  std::vector<VOp> ops;
  std::vector<size_t> ends; // where each operation ends, from the session's start
  int64_t unread = 0;

  // How far the splitter moved past this session.
  size_t advance() const { return header.sdat_len < 0 ? static_cast<size_t>(headerLength) : size; }
};

struct LogReading {
  std::vector<LoggedSession> sessions;
  int64_t cutHeaderBytes = 0;
  std::optional<std::string> stop; // the message of a stop
  bool stopInBody = false;         // the last session was being decoded when it came
};

// Reads every session and every operation of `log` as they were stored; a
// stop that kLogStops does not name is a fault.
inline LogReading readLog(std::string_view log) {
  LogReading out;
  try {
    SessionSplitter split(log);
    while (auto slice = split.next()) {
      LoggedSession &s = out.sessions.emplace_back();
      s.header = slice->header;
      s.start = static_cast<size_t>(slice->bytes.data() - log.data());
      s.size = slice->bytes.size();
      s.headerLength = slice->headerLength;
      s.cutOff = slice->cutOff;
      out.stopInBody = true;
      SessionOpDecoder ops(*slice);
      while (auto op = ops.nextVOp()) {
        s.ops.push_back(std::move(*op));
        s.ends.push_back(static_cast<size_t>(ops.consumed()));
      }
      s.unread = ops.unreadBytes();
      out.stopInBody = false;
    }
    out.cutHeaderBytes = split.cutHeaderBytes();
  } catch (const FatalError &e) {
    if (!matchesFatal(e.message(), kLogStops))
      fault("a stop that reading a log does not name", e.message());
    out.stop = e.message();
  }
  return out;
}

inline bool sameHeader(const SessionData &a, const SessionData &b) {
  return a.sdat_ver == b.sdat_ver && a.sdat_id == b.sdat_id && a.sdat_env == b.sdat_env &&
         a.sdat_ts == b.sdat_ts && a.sdat_len == b.sdat_len;
}

inline bool isStartSession(const VOp &v) {
  if (const auto *c = std::get_if<VOp0_1>(&v))
    return std::holds_alternative<op::StartSession>(c->op);
  return std::holds_alternative<v0::StartSession>(std::get<VOp0>(v).op);
}

inline bool isEndSession(const VOp &v) {
  if (const auto *c = std::get_if<VOp0_1>(&v))
    return std::holds_alternative<op::EndSession>(c->op);
  return std::holds_alternative<v0::EndSession>(std::get<VOp0>(v).op);
}

// The operation with its StartSession's body length set to n (others as they are).
inline VOp withBodyLength(VOp v, int64_t n) {
  if (auto *c = std::get_if<VOp0_1>(&v)) {
    if (auto *s = std::get_if<op::StartSession>(&c->op))
      s->bodyLength = n;
  } else if (auto *s = std::get_if<v0::StartSession>(&std::get<VOp0>(v).op)) {
    s->bodyLength = n;
  }
  return v;
}

inline void putVOp(BeWriter &w, const VOp &v) {
  if (const auto *c = std::get_if<VOp0_1>(&v))
    putOp(w, c->op);
  else
    v0::putV0Op(w, std::get<VOp0>(v).op);
}

} // namespace gvm::fuzz
