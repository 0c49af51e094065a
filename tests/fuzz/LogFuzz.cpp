// SPDX-License-Identifier: GPL-3.0-or-later
// The database file: cut into sessions by their headers, given running
// digests, each session's operations decoded with the decoder of its
// version, a last session that the file cuts off read through its last
// whole operation; then a session appended to it (in memory). Checks:
//  - the sessions and their operations lie back to back as the headers
//    say; only the documented stops;
//  - the converting walk of the loader reads the same operations;
//  - session k's digest is the SHA-1 of the slices 1..k;
//  - the log re-encodes session by session to the same bytes (to the bytes
//    before the cut for a cut-off last session) when it is in the writer's
//    form, and in any case to a log that reads back the same;
//  - a log in the writer's form cut anywhere reads as the cut-off rule says;
//  - an append repairs a cut-off last session (closed with an EndSession,
//    or dropped when it holds no other whole operation) and leaves a log
//    whose every session reads whole, holding what was read before and the
//    new session;
//  - an append that knows where a whole session lies (the run read or
//    wrote it), even when the file has since been cut shorter, writes and
//    says what one walking the headers from the start does.

#include "LogChecks.hpp"

#include "GVM/Actions/Ops/Append.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/GVMMonad/Context.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/Utils/Digest.hpp"

#include <algorithm>
#include <vector>

namespace {

using namespace gvm;
using gvm::fuzz::LoggedSession;
using gvm::fuzz::LogReading;
using gvm::fuzz::readLog;
using gvm::fuzz::require;

std::string at(size_t session, size_t op = 0) {
  return "session " + std::to_string(session) + ", operation " + std::to_string(op);
}

// The sessions and operations tile the log as the headers say.
void checkLayout(std::string_view log, const LogReading &read) {
  size_t pos = 0;
  for (size_t k = 0; k < read.sessions.size(); ++k) {
    const LoggedSession &s = read.sessions[k];
    bool partial = read.stop && read.stopInBody && k + 1 == read.sessions.size();
    require(s.start == pos, "a session does not start where the one before it ends", at(k));
    int64_t rest = static_cast<int64_t>(log.size() - pos);
    int64_t h = s.headerLength, n = s.header.sdat_len;
    require(h > 0 && h <= rest, "a header length outside the log", at(k));
    int64_t want = n < 0 ? std::max<int64_t>(h + n, 0) : h + std::min(n, rest - h);
    require(static_cast<int64_t>(s.size) == want, "a slice of another length than its header's",
            at(k));
    require(s.cutOff == (n >= 0 && n > rest - h), "a cut-off session misjudged", at(k));
    require(!s.cutOff || k + 1 == read.sessions.size(), "a cut-off session before the last", at(k));
    for (size_t i = 0; i < s.ops.size(); ++i) {
      bool legacy = s.header.sdat_ver == SessionVersion::V0;
      require(std::holds_alternative<VOp0>(s.ops[i]) == legacy,
              "an operation decoded with the other version's decoder", at(k, i));
      require(s.ends[i] > (i == 0 ? 0 : s.ends[i - 1]) && s.ends[i] <= s.size,
              "operations that do not follow each other inside the slice", at(k, i));
      if (i > 0 && s.cutOff)
        require(!gvm::fuzz::isStartSession(s.ops[i]),
                "a cut-off session read on past a second StartSession", at(k, i));
    }
    if (!s.ops.empty()) {
      Op first = vopToOp(s.ops[0]);
      const auto *start = std::get_if<op::StartSession>(&first);
      require(start && s.ends[0] == static_cast<size_t>(h),
              "a session whose operations do not begin with its header", at(k));
      require(start->sessionId == s.header.sdat_id && start->envId == s.header.sdat_env &&
                  start->timestamp == s.header.sdat_ts,
              "a header operation that differs from the header read", at(k));
    }
    if (!partial) {
      size_t end = s.ops.empty() ? 0 : s.ends.back();
      require(end + static_cast<size_t>(s.unread) == s.size,
              "a session's operations do not fill its slice", at(k));
      require(s.unread == 0 || s.cutOff, "bytes left unread in a whole session", at(k));
      require(!s.ops.empty() || s.size == 0, "a session with bytes but no operation", at(k));
    }
    pos += s.advance();
  }
  if (!read.stop)
    require(pos + static_cast<size_t>(read.cutHeaderBytes) == log.size(),
            "the sessions and a cut header do not fill the log");
  require(read.cutHeaderBytes == 0 || read.sessions.empty() || !read.sessions.back().cutOff,
          "a cut header after a cut-off session");
}

// The loader's walk (the current form, legacy sessions converted) reads the
// same operations and stops the same way.
void checkConvertedWalk(std::string_view log, const LogReading &read) {
  std::optional<std::string> stop;
  size_t k = 0;
  int64_t unread = 0;
  try {
    SessionStream stream(log);
    for (; SessionOpDecoder *ops = stream.next(); ++k) {
      require(k < read.sessions.size(), "the loader's walk finds more sessions");
      const LoggedSession &s = read.sessions[k];
      require(gvm::fuzz::sameHeader(stream.header(), s.header),
              "the loader's walk reads another header", at(k));
      size_t i = 0;
      for (; const Op *op = ops->nextOp(); ++i) {
        require(i < s.ops.size(), "the loader's walk reads more operations", at(k, i));
        require(*op == vopToOp(s.ops[i]), "the loader's walk reads another operation",
                at(k, i) + ": " + showOp(*op));
      }
      require(i == s.ops.size(), "the loader's walk reads fewer operations", at(k, i));
    }
    unread = stream.unreadBytes();
  } catch (const FatalError &e) {
    stop = e.message();
  }
  require(stop == read.stop, "the loader's walk stops otherwise",
          stop.value_or("no stop") + " / " + read.stop.value_or("no stop"));
  if (!stop) {
    require(k == read.sessions.size(), "the loader's walk finds fewer sessions");
    int64_t lastUnread = read.sessions.empty() ? 0 : read.sessions.back().unread;
    require(unread == lastUnread + read.cutHeaderBytes,
            "the loader's walk counts other unread bytes");
  }
}

void checkDigests(const LogReading &read, std::string_view log) {
  SplitLog split = splitSessions(log);
  require(split.sessions.size() == read.sessions.size() &&
              split.cutHeaderBytes == read.cutHeaderBytes,
          "splitSessions cuts otherwise than the splitter");
  Sha1 running;
  std::vector<Bytes> digests = sessionDigests(split.sessions, running);
  require(digests.size() == split.sessions.size(), "not one digest per session");
  std::string fed;
  for (size_t k = 0; k < digests.size(); ++k) {
    fed += split.sessions[k].bytes;
    require(digests[k] == sha1ShortStrict(fed), "a running digest that is not of the slices so far",
            at(k));
  }
}

// The log in the writer's form: each session's header with the length of
// the re-encoded body (a cut-off one keeping the bytes it lacks), then the
// body's operations. Sessions without an operation are left out.
std::string reencode(const LogReading &read) {
  std::string out;
  BeWriter w(out);
  for (const LoggedSession &s : read.sessions) {
    if (s.ops.empty())
      continue;
    std::string body = beEncode([&](BeWriter &b) {
      for (size_t i = 1; i < s.ops.size(); ++i)
        gvm::fuzz::putVOp(b, s.ops[i]);
    });
    int64_t bodyRead = static_cast<int64_t>(s.ends.back()) - s.headerLength;
    int64_t n = static_cast<int64_t>(body.size()) + (s.cutOff ? s.header.sdat_len - bodyRead : 0);
    putOp(w, op::StartSession{s.header.sdat_ver, s.header.sdat_id, s.header.sdat_env,
                              s.header.sdat_ts, n});
    w.putRaw(body);
  }
  return out;
}

// Whether two readings hold the same sessions and operations, the body
// lengths aside.
bool sameContent(const LogReading &a, const LogReading &b, std::string &why) {
  std::vector<const LoggedSession *> x, y;
  for (const auto &s : a.sessions)
    if (!s.ops.empty())
      x.push_back(&s);
  for (const auto &s : b.sessions)
    if (!s.ops.empty())
      y.push_back(&s);
  if (x.size() != y.size()) {
    why = std::to_string(x.size()) + " / " + std::to_string(y.size()) + " sessions";
    return false;
  }
  for (size_t k = 0; k < x.size(); ++k) {
    SessionData hx = x[k]->header, hy = y[k]->header;
    hx.sdat_len = hy.sdat_len = 0;
    if (!gvm::fuzz::sameHeader(hx, hy) || x[k]->cutOff != y[k]->cutOff ||
        x[k]->ops.size() != y[k]->ops.size()) {
      why = at(k) + ": another header or operation count";
      return false;
    }
    for (size_t i = 0; i < x[k]->ops.size(); ++i)
      if (gvm::fuzz::withBodyLength(x[k]->ops[i], 0) !=
          gvm::fuzz::withBodyLength(y[k]->ops[i], 0)) {
        why = at(k, i) + ": " + showVOp(x[k]->ops[i]) + " / " + showVOp(y[k]->ops[i]);
        return false;
      }
  }
  return true;
}

// The log's bytes that were read: all but those of a cut header and of an
// operation cut in two.
std::string_view readPart(std::string_view log, const LogReading &read) {
  int64_t unread = read.cutHeaderBytes + (read.sessions.empty() ? 0 : read.sessions.back().unread);
  return log.substr(0, log.size() - static_cast<size_t>(unread));
}

// Re-encodes the reading; true when the log was in the writer's form.
bool checkReencoding(std::string_view log, const LogReading &read) {
  std::string once = reencode(read);
  LogReading back = readLog(once);
  require(!back.stop, "a re-encoded log does not read back", back.stop.value_or(""));
  require(back.cutHeaderBytes == 0 && (back.sessions.empty() || back.sessions.back().unread == 0),
          "a re-encoded log ends inside an operation");
  std::string why;
  require(sameContent(read, back, why), "a re-encoded log reads back different", why);
  require(reencode(back) == once, "a re-encoded log encodes to other bytes the second time");
  return once == readPart(log, read);
}

// What reading the first c bytes of a log in the writer's form gives: the
// sessions that end by then as they were, the one cut there through its
// last whole operation (a cut header left unread).
LogReading expectedCut(const LogReading &read, size_t c) {
  LogReading out;
  size_t end = 0;
  for (const LoggedSession &s : read.sessions) {
    end = s.start + s.advance();
    if (end <= c) {
      out.sessions.push_back(s);
      continue;
    }
    size_t inside = c - s.start;
    if (static_cast<int64_t>(inside) < s.headerLength) {
      out.cutHeaderBytes = static_cast<int64_t>(inside);
      return out;
    }
    LoggedSession cut = s;
    cut.size = inside;
    cut.cutOff = true;
    cut.ops.clear();
    cut.ends.clear();
    for (size_t i = 0; i < s.ops.size() && s.ends[i] <= inside; ++i) {
      if (i > 0 && gvm::fuzz::isStartSession(s.ops[i])) {
        out.stop = "StartSession within a session";
        out.stopInBody = true;
        break;
      }
      cut.ops.push_back(s.ops[i]);
      cut.ends.push_back(s.ends[i]);
    }
    cut.unread = out.stop ? 0 : static_cast<int64_t>(inside - cut.ends.back());
    out.sessions.push_back(std::move(cut));
    return out;
  }
  out.cutHeaderBytes = static_cast<int64_t>(c - end);
  return out;
}

bool sameReading(const LogReading &a, const LogReading &b) {
  if (a.stop != b.stop || a.cutHeaderBytes != b.cutHeaderBytes ||
      a.sessions.size() != b.sessions.size())
    return false;
  for (size_t k = 0; k < a.sessions.size(); ++k) {
    const LoggedSession &x = a.sessions[k], &y = b.sessions[k];
    if (!gvm::fuzz::sameHeader(x.header, y.header) || x.start != y.start || x.size != y.size ||
        x.cutOff != y.cutOff || x.ops != y.ops || x.ends != y.ends ||
        (!a.stop && x.unread != y.unread))
      return false;
  }
  return true;
}

uint64_t hashOf(std::string_view s, uint64_t seed) {
  uint64_t h = 1469598103934665603u ^ seed;
  for (unsigned char c : s)
    h = (h ^ c) * 1099511628211u;
  return h;
}

// Cuts a log in the writer's form at a few places: inside the last
// header, right after it, one byte before the end, and some chosen from its
// bytes (each cut costs a decode failure, which the sanitizers make dear).
void checkCuts(std::string_view log, const LogReading &read) {
  if (log.size() < 2)
    return;
  std::vector<size_t> cuts = {log.size() - 1};
  if (!read.sessions.empty()) {
    const LoggedSession &last = read.sessions.back();
    for (size_t c : {last.start + 1, last.start + static_cast<size_t>(last.headerLength) - 1,
                     last.start + static_cast<size_t>(last.headerLength)})
      if (c > 0 && c < log.size())
        cuts.push_back(c);
  }
  for (uint64_t j = 0; j < 4; ++j)
    cuts.push_back(1 + hashOf(log, j) % (log.size() - 1));
  for (size_t c : cuts) {
    LogReading got = readLog(log.substr(0, c));
    LogReading want = expectedCut(read, c);
    require(sameReading(got, want), "a log cut short reads otherwise than the cut-off rule says",
            "cut at " + std::to_string(c) + ": " + got.stop.value_or("no stop") + ", " +
                std::to_string(got.sessions.size()) + " sessions");
  }
}

// ---------------------------------------------------------------- append

class MemoryFile final : public LockedFile {
public:
  explicit MemoryFile(Bytes &bytes) : bytes_(bytes) {}
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  Bytes readAt(int64_t offset, int64_t length) override {
    require(offset >= 0 && length >= 0 && offset <= size(), "a read outside the locked file");
    return bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  void truncate(int64_t length) override {
    require(length >= 0 && length <= size(), "a locked file cut to a length it does not have");
    bytes_.resize(static_cast<size_t>(length));
  }
  void append(std::span<const std::string_view> chunks) override {
    for (std::string_view c : chunks)
      bytes_ += c;
  }
  void sync() override {}

private:
  Bytes &bytes_;
};

// The real file system, but the locked append works on bytes in memory.
class MemoryLogFS final : public RealFS {
public:
  explicit MemoryLogFS(std::string_view log) : log_(log) {}
  Result<void> withLockedAppend(const Text &, const LockedFileBody &body) override {
    MemoryFile f(log_);
    body(f);
    return {};
  }
  const Bytes &log() const { return log_; }

private:
  Bytes log_;
};

class Lines final : public VerboseMonad {
public:
  void sayAtLevel(VerbosityLevel, const OutputLine &message) override {
    lines.push_back(message.pipeForm());
  }
  void sayStatus(const Text &) override {}
  void clearStatusLine() override {}
  std::vector<Text> lines;
};

const Bytes kNewBody = beEncode([](BeWriter &w) {
  putOp(w, op::WithTag{"appended"});
  putOp(w, op::EndSession{});
});
const Bytes kNewHeader =
    sessionHeader("fuzz-session", "fuzz-env", 1700000000, static_cast<int64_t>(kNewBody.size()));

// What an append made: the log and the lines said, or the stop.
struct Appended {
  Bytes log;
  std::vector<Text> lines;
  std::optional<std::string> stop;
  bool operator==(const Appended &) const = default;
};

// Appends a session to the log from what the run knows of it (nothing, by
// default).
Appended appendTo(std::string_view log, const LogPosition &position = LogPosition{0, true}) {
  MemoryLogFS fs(log);
  Lines say;
  Result<AppendedSession> r;
  // A detached run writes its body as it stands (it holds no registry keys)
  // and says nothing about it, whatever the file's length.
  const SessionToAppend session{"fuzz-session", "fuzz-env", 1700000000, kNewBody,
                                [] { return kNewBody; }};
  try {
    r = appendSession(fs, say, "db.gvm", session, position);
  } catch (const FatalError &e) {
    if (!gvm::fuzz::matchesFatal(e.message(), gvm::fuzz::kLogStops))
      gvm::fuzz::fault("a stop that appending to a log does not name", e.message());
    return Appended{{}, {}, e.message()};
  }
  require(r.has_value(), "an append in memory fails", r ? std::string() : r.error().text());
  return Appended{fs.log(), std::move(say.lines), std::nullopt};
}

// Where whole session k of the reading lies, as a run that read or wrote it
// knows it.
LogPosition knownPosition(const LogReading &read, size_t k) {
  const LoggedSession &s = read.sessions[k];
  return LogPosition{0, true, static_cast<int64_t>(s.start),
                     static_cast<int64_t>(s.start + s.advance())};
}

// An append that walks from a session the run knows (the last one, one
// chosen by the input, one of a longer file that this one is a cut of)
// writes and says what one that walks from the start does.
void checkKnownPositions(std::string_view log, const LogReading &read, const Appended &fromStart) {
  std::vector<size_t> whole;
  for (size_t k = 0; k < read.sessions.size(); ++k)
    if (!read.sessions[k].cutOff && !(read.stop && k + 1 == read.sessions.size()))
      whole.push_back(k);
  if (whole.empty())
    return;
  std::vector<size_t> known = {whole.back()};
  if (whole.size() > 1)
    known.push_back(whole[hashOf(log, 7) % (whole.size() - 1)]);
  for (size_t k : known)
    require(appendTo(log, knownPosition(read, k)) == fromStart,
            "an append from a known session differs from one walking from the start", at(k));
  // The file is shorter than the run knew it: cut inside the known session
  // or after its header.
  const LogPosition last = knownPosition(read, whole.back());
  for (int64_t c : {last._lp_lastEnd - 1, last._lp_lastStart + 1}) {
    if (c <= 0 || c >= static_cast<int64_t>(log.size()))
      continue;
    std::string_view shorter = log.substr(0, static_cast<size_t>(c));
    require(appendTo(shorter, last) == appendTo(shorter),
            "an append from a session beyond the file's end differs from one from the start",
            "cut at " + std::to_string(c));
  }
}

void checkAppend(std::string_view log, const LogReading &read) {
  const Appended appended = appendTo(log);
  checkKnownPositions(log, read, appended);
  if (read.stop) {
    if (!appended.stop)
      require(std::string_view(appended.log).ends_with(kNewHeader + kNewBody),
              "an append that does not end with the new session");
    return;
  }
  require(!appended.stop, "an append stops on a log that reads whole", appended.stop.value_or(""));
  const Bytes &after = appended.log;
  const std::vector<Text> &lines = appended.lines;
  bool cut = read.cutHeaderBytes > 0 || (!read.sessions.empty() && read.sessions.back().cutOff);
  require(lines.size() == (cut ? 1u : 0u) && (lines.empty() || lines[0].starts_with("Warning: ")),
          "an append says otherwise whether it repaired a cut-off session");
  size_t kept = log.size() - static_cast<size_t>(read.cutHeaderBytes);
  if (cut && read.cutHeaderBytes == 0)
    kept = read.sessions.back().start;
  require(after.size() >= kept + kNewHeader.size() + kNewBody.size() &&
              std::string_view(after).substr(0, kept) == log.substr(0, kept) &&
              std::string_view(after).ends_with(kNewHeader + kNewBody),
          "an append changes the sessions before a cut or misplaces the new one");

  LogReading back = readLog(after);
  require(!back.stop, "a log does not read after an append", back.stop.value_or(""));
  require(back.cutHeaderBytes == 0, "a cut header left by an append");
  // A cut-off session is closed with an EndSession after its whole
  // operations, or dropped when they are EndSessions or none.
  bool closing = cut && read.cutHeaderBytes == 0;
  require(!closing || !read.sessions.back().ops.empty(), "a cut-off session without its header");
  bool dropped = closing && std::all_of(read.sessions.back().ops.begin() + 1,
                                        read.sessions.back().ops.end(), gvm::fuzz::isEndSession);
  size_t sessionsKept = read.sessions.size() - (dropped ? 1 : 0);
  require(back.sessions.size() == sessionsKept + 1, "an append leaves another number of sessions");
  for (size_t k = 0; k < back.sessions.size(); ++k)
    require(!back.sessions[k].cutOff && back.sessions[k].unread == 0,
            "a session that an append leaves cut off", at(k));
  for (size_t k = 0; k < sessionsKept; ++k) {
    const LoggedSession &was = read.sessions[k], &now = back.sessions[k];
    std::vector<VOp> want = was.ops;
    bool closed = closing && !dropped && k + 1 == sessionsKept;
    if (closed && !gvm::fuzz::isEndSession(want.back())) {
      require(now.ops.size() == want.size() + 1 && gvm::fuzz::isEndSession(now.ops.back()),
              "a closed session that does not end with an EndSession", at(k));
      want.push_back(now.ops.back());
    }
    if (closed)
      require(now.header.sdat_len >= 2, "a closed session whose body is shorter than 2 bytes",
              at(k));
    require(now.ops.size() == want.size(), "an append changes a session's operations", at(k));
    for (size_t i = 0; i < want.size(); ++i)
      require(gvm::fuzz::withBodyLength(now.ops[i], 0) == gvm::fuzz::withBodyLength(want[i], 0),
              "an append changes a session's operations", at(k, i));
  }
  std::vector<VOp> added = {
      VOp0_1{op::StartSession{SessionVersion::V0_1, "fuzz-session", "fuzz-env", 1700000000,
                              static_cast<int64_t>(kNewBody.size())}},
      VOp0_1{op::WithTag{"appended"}}, VOp0_1{op::EndSession{}}};
  require(back.sessions.back().ops == added, "the appended session reads otherwise");
}

} // namespace

GVM_FUZZ_TARGET(input) {
  LogReading read = readLog(input);
  checkLayout(input, read);
  checkConvertedWalk(input, read);
  if (!read.stop) {
    checkDigests(read, input);
    if (checkReencoding(input, read))
      checkCuts(input, read);
  }
  checkAppend(input, read);
}
