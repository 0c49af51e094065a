// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Append.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/IOException.hpp"

#include <expected>
#include <string>

namespace gvm {

namespace {

// Where the last session of the file starts when the file cuts it off.
struct CutTail {
  int64_t start = 0;
  bool headerWhole = false;
};

// A window of the locked file, read in large pieces: the headers of many
// small sessions come from one read.
class FileWindow {
public:
  FileWindow(LockedFile &f, int64_t size) : f_(f), size_(size) {}

  // At least `want` bytes from `off` (fewer only at the end of the file).
  std::string_view at(int64_t off, int64_t want) {
    want = std::min(want, size_ - off);
    if (off < start_ || off + want > start_ + static_cast<int64_t>(bytes_.size())) {
      start_ = off;
      bytes_ = f_.readAt(off, std::min(size_ - off, std::max<int64_t>(want, kPiece)));
    }
    return std::string_view(bytes_).substr(static_cast<size_t>(off - start_));
  }

private:
  static constexpr int64_t kPiece = 1 << 16;
  LockedFile &f_;
  int64_t size_;
  int64_t start_ = 0;
  Bytes bytes_;
};

// One step of the header walk at `off`, a session's start before `size`:
// where the next session starts, the cut-off last session, or the
// decoder's message at damage.
struct Step {
  int64_t next = 0;
  std::optional<CutTail> cut;
  std::optional<std::string> damage;
};

Step stepAt(FileWindow &window, int64_t off, int64_t size) {
  int64_t left = size - off;
  int64_t want = 512;
  std::optional<std::pair<SessionData, int64_t>> header;
  for (;;) {
    std::string_view bytes = window.at(off, want);
    try {
      header = getSessionHeader(bytes);
      break;
    } catch (const DecodeError &e) {
      if (static_cast<int64_t>(bytes.size()) < left) {
        want = std::min(left, 2 * static_cast<int64_t>(bytes.size()));
        continue;
      }
      if (!isCutHeader(bytes))
        return Step{0, std::nullopt, e.message};
      return Step{0, CutTail{off, false}, std::nullopt};
    }
  }
  auto &[data, h] = *header;
  if (data.sdat_len < 0)
    return Step{off + h, std::nullopt, std::nullopt}; // as the readers cut such a session
  if (data.sdat_len > left - h)
    return Step{0, CutTail{off, true}, std::nullopt};
  return Step{off + h + data.sdat_len, std::nullopt, std::nullopt};
}

// Walks the session headers from `off` to the end of the file. Reads only
// the headers (bodies are skipped by their lengths).
std::expected<std::optional<CutTail>, std::string> walkFrom(FileWindow &window, int64_t off,
                                                             int64_t size) {
  while (off < size) {
    Step step = stepAt(window, off, size);
    if (step.damage)
      return std::unexpected(std::move(*step.damage));
    if (step.cut)
      return step.cut;
    off = step.next;
  }
  return std::nullopt;
}

// The cut-off last session of the locked file, if any. The walk starts at
// the last whole session the run knows of when its header is still there
// and still ends where it did; otherwise, and whenever the walk from there
// meets damage, the headers are walked from the start of the file, which
// gives the stop.
std::optional<CutTail> findCutTail(LockedFile &f, int64_t size, const LogPosition &position) {
  FileWindow window(f, size);
  int64_t start = position._lp_lastStart;
  if (start >= 0 && start < position._lp_lastEnd && position._lp_lastEnd <= size) {
    Step first = stepAt(window, start, size);
    if (!first.damage && !first.cut && first.next == position._lp_lastEnd)
      if (auto walked = walkFrom(window, first.next, size))
        return *walked;
  }
  auto walked = walkFrom(window, 0, size);
  if (!walked)
    damagedData(walked.error());
  return *walked;
}

// What step 1 makes of a cut-off last session whose header is whole.
struct Closing {
  Bytes session;        // the session written again; empty when it is dropped
  int64_t wholeOps = 0; // its header and whole operations, as readers took them
};

// The cut session's header and whole operations as a whole session: an
// EndSession after them (unless the last one is one), the header's body
// length (its last 8 bytes) set to what they take. Dropped when no whole
// operation but EndSessions is left (keepsCutSession).
Closing closedSession(std::string_view tail) {
  SessionSplitter splitter(tail);
  std::optional<SessionSlice> s = splitter.next();
  SessionOpDecoder ops(*s);
  bool endsClosed = false;
  while (const Op *op = ops.nextOp())
    endsClosed = std::holds_alternative<op::EndSession>(*op);
  Closing c;
  c.wholeOps = ops.consumed();
  std::string_view whole = tail.substr(0, static_cast<size_t>(ops.consumed()));
  if (!keepsCutSession(whole.substr(static_cast<size_t>(s->headerLength))))
    return c;
  c.session = Bytes(whole);
  if (!endsClosed)
    c.session += beEncode([](BeWriter &w) { putOp(w, op::EndSession{}); });
  uint64_t body = c.session.size() - static_cast<uint64_t>(s->headerLength);
  for (int k = 0; k < 8; ++k)
    c.session[static_cast<size_t>(s->headerLength - 1 - k)] = static_cast<char>(body >> (8 * k));
  return c;
}

} // namespace

Text cutOffAppendWarning(const Text &dbPath, CutRepair repair, int64_t droppedBytes) {
  Text head = "Warning: " + dbPath + ": the last session was cut off";
  Text dropped = std::to_string(droppedBytes);
  switch (repair) {
  case CutRepair::HeaderDropped:
    return head + " inside its header; its " + dropped + " bytes were dropped before appending";
  case CutRepair::SessionDropped:
    return head + " before its first whole operation; its " + dropped +
           " bytes were dropped before appending";
  case CutRepair::Closed:
    break;
  }
  if (droppedBytes == 0)
    return head + "; it was closed after its last whole operation before appending";
  return head + "; it was closed after its last whole operation and the last " + dropped +
         " bytes of the file were dropped before appending";
}

Text fullIdentitiesNote(const Text &dbPath) {
  return dbPath + " has changed since this run read it: this run now writes its sessions with "
                  "full file identities";
}

Result<AppendedSession> appendSession(FileSystem &fs, VerboseMonad &say, const Text &dbPath,
                                      const SessionToAppend &s, const LogPosition &position) {
  AppendedSession done;
  Result<void> r = fs.withLockedAppend(dbPath, [&](LockedFile &f) {
    int64_t size = f.size();
    // The length of the log that a run's registry reflects when it read the
    // file as it is now (LogPosition).
    int64_t reflected = size;
    if (auto cut = findCutTail(f, size, position)) {
      Bytes tail = f.readAt(cut->start, size - cut->start);
      Closing closing;
      if (cut->headerWhole)
        closing = closedSession(tail);
      bool kept = !closing.session.empty();
      reflected = cut->start + (kept ? closing.wholeOps : 0);
      f.truncate(cut->start);
      if (kept) {
        try {
          std::string_view again[] = {closing.session};
          f.append(again);
        } catch (const IOException &) {
          // The session's whole operations stay readable as they were.
          try {
            f.truncate(cut->start);
            std::string_view was[] = {tail};
            f.append(was);
          } catch (const IOException &) {
            // The write's own failure is the one to report.
          }
          throw;
        }
      }
      CutRepair repair = kept               ? CutRepair::Closed
                         : cut->headerWhole ? CutRepair::SessionDropped
                                            : CutRepair::HeaderDropped;
      say.sayAtLevel(
          VerbosityLevel::Quiet,
          cutOffAppendWarning(dbPath, repair, size - cut->start - (kept ? closing.wholeOps : 0)));
    }
    int64_t before = f.size();
    done.fullIdentities = position._lp_detached || reflected != position._lp_length;
    if (done.fullIdentities && !position._lp_detached)
      say.sayAtLevel(VerbosityLevel::Timid, fullIdentitiesNote(dbPath));
    Bytes full;
    std::string_view body = s.body;
    if (done.fullIdentities) {
      full = s.fullBody();
      body = full;
    }
    Bytes header = sessionHeader(s.sessionId, s.envId, s.time, static_cast<int64_t>(body.size()));
    std::string_view parts[] = {header, body};
    try {
      f.append(parts);
      // The run reports the session done only once it is on the disk.
      f.sync();
    } catch (const IOException &) {
      try {
        f.truncate(before);
      } catch (const IOException &) {
        // The write's own failure is the one to report.
      }
      throw;
    }
    done.sessionStart = before;
    done.fileLength = f.size();
  });
  if (!r)
    return std::unexpected(std::move(r.error()));
  return done;
}

} // namespace gvm
