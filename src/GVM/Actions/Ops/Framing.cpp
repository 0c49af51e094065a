// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Framing.hpp"

#include "GVM/Error.hpp"
#include "GVM/Op/V0/Encoding.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace gvm {

namespace {

// Cuts the log into sessions by decoding just their headers, then decodes a session's operations
// one at a time on demand. SessionSplitter walks a complete log, while ArrivingSessionDigests does
// the same cutting and the hashing on growing prefixes and leaves the remainder to a splitter in
// finish. Both get their headers from getSessionHeader, and both depend on telling input that ran
// out from other decode failures, which is done by comparing the error's text with this constant.
// The slices are views, so the log's bytes must outlive them and any decoder built on them.
constexpr std::string_view kNotEnoughBytes = "not enough bytes";

} // namespace

std::optional<std::pair<SessionData, int64_t>> getSessionHeader(std::string_view bytes) {
  if (bytes.empty())
    return std::nullopt;
  BeReader r(bytes);
  Op op;
  try {
    getOpInto(r, op);
  } catch (const DecodeError &e) {
    if (e.message == kNotEnoughBytes)
      throw;
    damagedData(e.message);
  }
  auto *h = std::get_if<op::StartSession>(&op);
  if (!h)
    damagedData("StartSession expected");
  SessionData d{h->version, std::move(h->sessionId), std::move(h->envId), h->timestamp,
                h->bodyLength};
  // The reader started at 0, so its offset is now the header's length.
  return std::pair{std::move(d), static_cast<int64_t>(r.offset())};
}

bool isCutHeader(std::string_view tail) {
  if (static_cast<int64_t>(tail.size()) > kMaxCutHeaderBytes)
    return false;
  BeReader r(tail);
  try {
    if (r.getByte() != 'S')
      return false;
    (void)r.getByte(); // the version: the decoder refuses a wrong one itself
    for (int id = 0; id < 2; ++id) {
      int64_t n = r.getInt64();
      // The count is checked before the loop, so a damaged huge or negative count is refused at
      // once. The loop then reads by character, because the count is in characters and their UTF-8
      // width varies.
      if (n < 0 || n > kMaxIdentifierChars)
        return false;
      for (int64_t c = 0; c < n; ++c)
        (void)r.getChar();
    }
  } catch (const DecodeError &) {
    return true; // the bytes end before the header does
  }
  return true; // the time or the body length is cut
}

std::optional<SessionSlice> SessionSplitter::next() {
  std::optional<std::pair<SessionData, int64_t>> header;
  try {
    header = getSessionHeader(rest_);
  } catch (const DecodeError &e) {
    // The log ends inside this header: a cut append when the tail can
    // begin a header the tool writes, damage otherwise.
    if (!isCutHeader(rest_))
      damagedData(e.message);
    cutHeader_ = static_cast<int64_t>(rest_.size());
    // With nothing left, a further call finds no bytes and returns nothing again.
    rest_ = {};
    return std::nullopt;
  }
  if (!header)
    return std::nullopt;
  auto &[data, h] = *header;
  int64_t n = data.sdat_len;
  // The body is limited to what is left before h is added, so a huge stated length cannot overflow
  // the sum. With h = 98, n = 500 and 400 bytes left, total is 98 + 302 = 400 and the session is
  // cut off, since 500 > 302.
  int64_t size = static_cast<int64_t>(rest_.size());
  // A negative length (never written) takes only part of the header.
  int64_t total = n < 0 ? std::max<int64_t>(h + n, 0) : h + std::min(n, size - h);
  SessionSlice s;
  s.header = std::move(data);
  s.bytes = rest_.substr(0, static_cast<size_t>(total));
  s.headerLength = h;
  s.cutOff = n > size - h;
  // A negative length still moves past the whole header: h = 98 and n = -10 give an 88-byte slice
  // but advance 98. Advancing by total could be 0 and repeat the same header forever.
  rest_.remove_prefix(static_cast<size_t>(n < 0 ? h : total));
  return s;
}

SplitLog splitSessions(std::string_view log) {
  SplitLog out;
  SessionSplitter splitter(log);
  while (auto s = splitter.next())
    out.sessions.push_back(std::move(*s));
  out.cutHeaderBytes = splitter.cutHeaderBytes();
  return out;
}

std::vector<Bytes> sessionDigests(std::span<const SessionSlice> sessions, Sha1 &state) {
  std::vector<Bytes> out;
  out.reserve(sessions.size());
  for (const auto &s : sessions) {
    // The state is not reset between sessions, so digest i covers sessions 0 to i, and the order
    // of the span matters.
    state.update(s.bytes);
    out.push_back(state.digestSoFar());
  }
  return out;
}

void ArrivingSessionDigests::arrived(std::string_view soFar) {
  const auto size = static_cast<int64_t>(soFar.size());
  for (;;) {
    // found_ is as long as digests_ or one longer, and the extra entry is the session still being
    // fed. If it spans 0 to 600, a 400-byte prefix feeds 0 to 400 and returns; a 700-byte one
    // feeds 400 to 600, stores the digest and tries the header at 600.
    if (found_.size() > digests_.size()) { // the last session found is still arriving
      int64_t end = std::min(next_, size);
      // A prefix shorter than an earlier one could put end before fed_, and the negative count
      // would turn into a huge size.
      state_.update(soFar.substr(static_cast<size_t>(fed_), static_cast<size_t>(end - fed_)));
      fed_ = end;
      if (fed_ < next_)
        return;
      digests_.push_back(state_.digestSoFar());
    }
    // Past this test at least one byte follows next_, so getSessionHeader cannot return nothing
    // and the dereference below holds.
    if (waitForEnd_ || next_ >= size)
      return;
    std::optional<std::pair<SessionData, int64_t>> header;
    try {
      header = getSessionHeader(soFar.substr(static_cast<size_t>(next_)));
    } catch (const DecodeError &e) {
      waitForEnd_ = e.message != kNotEnoughBytes;
      return;
    } catch (const FatalError &) {
      // The stop is held back, not lost: next_ stays at this header, and finish decodes it again
      // from there.
      waitForEnd_ = true;
      return;
    }
    auto &[data, h] = *header;
    int64_t n = data.sdat_len;
    if (n < 0) { // never written: the splitter's own rule applies at the end
      waitForEnd_ = true;
      return;
    }
    // The new entry makes the next turn of the loop feed this session, header included.
    found_.push_back({std::move(data), next_, h});
    fed_ = next_;
    // The end is past the log's for a cut-off session (and never overflows).
    next_ = n > std::numeric_limits<int64_t>::max() - next_ - h
                ? std::numeric_limits<int64_t>::max()
                : next_ + h + n;
  }
}

SplitLog ArrivingSessionDigests::finish(std::string_view log, std::vector<Bytes> &digests) {
  SplitLog out;
  const auto size = static_cast<int64_t>(log.size());
  for (Found &f : found_) {
    int64_t n = f.header.sdat_len;
    // The header was decoded from bytes that had arrived, so room is not negative when log extends
    // those prefixes.
    int64_t room = size - f.start - f.headerLength;
    SessionSlice s;
    s.header = std::move(f.header);
    s.bytes = log.substr(static_cast<size_t>(f.start),
                         static_cast<size_t>(f.headerLength + std::min(n, room)));
    s.headerLength = f.headerLength;
    s.cutOff = n > room;
    out.sessions.push_back(std::move(s));
  }
  found_.clear();
  // next_ lies beyond the log after a cut-off session, where substr would throw; the empty view
  // yields no sessions.
  SessionSplitter splitter(next_ < size ? log.substr(static_cast<size_t>(next_)) : "");
  while (auto s = splitter.next())
    out.sessions.push_back(std::move(*s));
  out.cutHeaderBytes = splitter.cutHeaderBytes();
  // Every header decoded (or the program stopped as splitSessions stops
  // it): the bytes not fed yet go to the digest, from the session that was
  // still arriving on.
  digests = std::move(digests_);
  digests.reserve(out.sessions.size());
  for (size_t i = digests.size(); i < out.sessions.size(); ++i) {
    std::string_view bytes = out.sessions[i].bytes;
    // Skips what arrived already fed. For a session at 600 to 1000 with fed_ = 750, 150 bytes are
    // skipped and 250 fed; for the one at 1000, -250 is clamped to 0 and all of it is fed.
    auto done = static_cast<size_t>(std::clamp<int64_t>(fed_ - (bytes.data() - log.data()), 0,
                                                        static_cast<int64_t>(bytes.size())));
    state_.update(bytes.substr(done));
    digests.push_back(state_.digestSoFar());
  }
  return out;
}

// ---------------------------------------------------------------- operations

SessionOpDecoder::SessionOpDecoder(SessionSlice s) : slice_(std::move(s)), reader_(slice_.bytes) {}

bool SessionOpDecoder::atRecord() { return !reader_.atEnd(); }

void SessionOpDecoder::checkNotSecondHeader(bool isStartSession) {
  // first_ lets the session's own header through, so this must run once for each decoded
  // operation, starting with the first.
  if (!first_ && isStartSession && slice_.cutOff)
    damagedData("StartSession within a session");
  first_ = false;
}

namespace {

// Runs one decode; a record cut by the end of a cut-off session ends the
// session (the bytes left unread), any other failure stops the program.
template <class F> bool decodeOne(BeReader &r, const SessionSlice &s, int64_t &unread, F &&decode) {
  // Taken before decoding, since a failed decode may leave the reader inside the record. In a
  // 400-byte slice, a cut record starting at 390 leaves 10 bytes unread.
  size_t start = r.offset();
  try {
    decode();
    return true;
  } catch (const DecodeError &e) {
    if (!s.cutOff || e.message != kNotEnoughBytes)
      damagedData(e.message);
    unread = static_cast<int64_t>(s.bytes.size() - start);
    return false;
  }
}

} // namespace

const Op *SessionOpDecoder::nextOp() {
  // After a cut record the reader may not be at its end, so unread_ is what keeps later calls from
  // decoding the middle of that record.
  if (!atRecord() || unread_ > 0)
    return nullptr;
  if (slice_.header.sdat_ver == SessionVersion::V0) {
    v0::Op legacy;
    if (!decodeOne(reader_, slice_, unread_, [&] { legacy = v0::getV0Op(reader_); }))
      return nullptr;
    checkNotSecondHeader(std::holds_alternative<v0::StartSession>(legacy));
    consumed_ = static_cast<int64_t>(reader_.offset());
    // Kept in a member because the returned pointer must outlive this call.
    legacy_ = v0OpToOp(legacy);
    return &legacy_;
  }
  const Op *op = nullptr;
  if (!decodeOne(reader_, slice_, unread_, [&] { op = &decoder_.next(reader_); }))
    return nullptr;
  checkNotSecondHeader(std::holds_alternative<op::StartSession>(*op));
  consumed_ = static_cast<int64_t>(reader_.offset());
  return op;
}

// Shares the reader and counters with nextOp, so calls to either advance the same stream.
std::optional<VOp> SessionOpDecoder::nextVOp() {
  if (!atRecord() || unread_ > 0)
    return std::nullopt;
  if (slice_.header.sdat_ver == SessionVersion::V0) {
    v0::Op legacy;
    if (!decodeOne(reader_, slice_, unread_, [&] { legacy = v0::getV0Op(reader_); }))
      return std::nullopt;
    checkNotSecondHeader(std::holds_alternative<v0::StartSession>(legacy));
    consumed_ = static_cast<int64_t>(reader_.offset());
    return VOp{VOp0{std::move(legacy)}};
  }
  const Op *op = nullptr;
  if (!decodeOne(reader_, slice_, unread_, [&] { op = &decoder_.next(reader_); }))
    return std::nullopt;
  checkNotSecondHeader(std::holds_alternative<op::StartSession>(*op));
  consumed_ = static_cast<int64_t>(reader_.offset());
  return VOp{VOp0_1{*op}};
}

bool keepsCutSession(std::string_view wholeBody) {
  // Leading 'E' bytes are whole records, so the first other byte is another operation's tag. An
  // empty body or "EE" gives false.
  return wholeBody.find_first_not_of('E') != std::string_view::npos;
}

LogEnd logEnd(std::string_view log, const SplitLog &split) {
  LogEnd end;
  end.size = static_cast<int64_t>(log.size());
  if (split.sessions.empty() || !split.sessions.back().cutOff)
    return end;
  const SessionSlice &last = split.sessions.back();
  std::string_view body = last.bytes.substr(static_cast<size_t>(last.headerLength));
  // The subtraction needs split to have been made from this very log.
  end.cutStart = static_cast<int64_t>(last.bytes.data() - log.data());
  end.cutHeaderLength = last.headerLength;
  // A body of nothing but 'E' gives npos, which the minimum turns into the body's size.
  end.cutLeadingEnds = static_cast<int64_t>(std::min(body.find_first_not_of('E'), body.size()));
  return end;
}

int64_t reflectedLength(const LogEnd &end, int64_t unreadBytes) {
  if (end.cutStart >= 0) {
    // Applies the test of keepsCutSession by counts alone. With size 1000, cutStart 700, a 98-byte
    // header and 12 unread, wholeBody is 190; 3 leading ends give 988, while 190 or more give 700.
    int64_t wholeBody = end.size - end.cutStart - end.cutHeaderLength - unreadBytes;
    if (wholeBody <= end.cutLeadingEnds) // nothing but EndSessions: dropped
      return end.cutStart;
  }
  return end.size - unreadBytes;
}

Text cutOffReadWarning(const Text &dbPath, int64_t unreadBytes) {
  return "Warning: " + dbPath + ": the last session is cut off; the last " +
         std::to_string(unreadBytes) + " bytes of the file were not read";
}

} // namespace gvm
