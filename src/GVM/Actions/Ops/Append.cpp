// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Append.hpp"

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/FS/IOException.hpp"

#include <string>

namespace gvm {

namespace {

// Where the last session of the file starts when the file cuts it off.
struct CutTail {
  int64_t start = 0;
  bool headerWhole = false;
};

// Walks the session headers of the locked file; the cut-off last session,
// if any. Reads only the headers.
std::optional<CutTail> findCutTail(LockedFile &f, int64_t size) {
  int64_t off = 0;
  while (off < size) {
    int64_t left = size - off;
    int64_t want = std::min<int64_t>(512, left);
    std::optional<std::pair<SessionData, int64_t>> header;
    for (;;) {
      Bytes window = f.readAt(off, want);
      try {
        header = getSessionHeader(window);
        break;
      } catch (const DecodeError &e) {
        if (want < left) {
          want = std::min(left, want * 2);
          continue;
        }
        if (left > kMaxCutHeaderBytes)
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

Result<void> appendSession(FileSystem &fs, VerboseMonad &say, const Text &dbPath,
                           std::string_view header, std::string_view body) {
  return fs.withLockedAppend(dbPath, [&](LockedFile &f) {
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
  });
}

} // namespace gvm
