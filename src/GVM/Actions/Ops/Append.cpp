// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Append.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/IOException.hpp"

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

// Walks the session headers of the locked file; the cut-off last session,
// if any. Reads only the headers (bodies are skipped by their lengths).
std::optional<CutTail> findCutTail(LockedFile &f, int64_t size) {
  FileWindow window(f, size);
  int64_t off = 0;
  while (off < size) {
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
          fatalError(e.message);
        return CutTail{off, false};
      }
    }
    auto &[data, h] = *header;
    if (data.sdat_len < 0) {
      off += h; // as the readers cut such a session
      continue;
    }
    if (data.sdat_len > left - h)
      return CutTail{off, true};
    off += h + data.sdat_len;
  }
  return std::nullopt;
}

// The cut session's header and whole operations as a whole session: the
// header's body length (its last 8 bytes) set to what they take.
Bytes closedSession(std::string_view tail) {
  SessionSplitter splitter(tail);
  std::optional<SessionSlice> s = splitter.next();
  SessionOpDecoder ops(*s);
  while (ops.nextOp()) {
  }
  Bytes out(tail.substr(0, static_cast<size_t>(ops.consumed())));
  uint64_t body = static_cast<uint64_t>(ops.consumed() - s->headerLength);
  for (int k = 0; k < 8; ++k)
    out[static_cast<size_t>(s->headerLength - 1 - k)] = static_cast<char>(body >> (8 * k));
  return out;
}

} // namespace

Text cutOffAppendWarning(const Text &dbPath, int64_t droppedBytes) {
  return "Warning: " + dbPath +
         ": the last session was cut off; it was closed after its last whole operation and the "
         "last " +
         std::to_string(droppedBytes) + " bytes of the file were dropped before appending";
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
    if (auto cut = findCutTail(f, size)) {
      Bytes closed;
      if (cut->headerWhole)
        closed = closedSession(f.readAt(cut->start, size - cut->start));
      f.truncate(cut->start);
      if (!closed.empty()) {
        std::string_view again[] = {closed};
        f.append(again);
      }
      say.sayAtLevel(
          VerbosityLevel::Quiet,
          cutOffAppendWarning(dbPath, size - cut->start - static_cast<int64_t>(closed.size())));
    }
    int64_t before = f.size();
    done.fullIdentities = position._lp_detached || before != position._lp_length;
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
    } catch (const IOException &) {
      try {
        f.truncate(before);
      } catch (const IOException &) {
        // The write's own failure is the one to report.
      }
      throw;
    }
    done.fileLength = f.size();
  });
  if (!r)
    return std::unexpected(std::move(r.error()));
  return done;
}

} // namespace gvm
