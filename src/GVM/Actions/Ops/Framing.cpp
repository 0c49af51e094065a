// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Framing.hpp"

#include "GVM/Error.hpp"
#include "GVM/V0/Op/Encoding.hpp"

#include <string>

namespace gvm {

namespace {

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
    fatalError(e.message);
  }
  auto *h = std::get_if<op::StartSession>(&op);
  if (!h)
    fatalError("StartSession expected");
  SessionData d{h->version, std::move(h->sessionId), std::move(h->envId), h->timestamp,
                h->bodyLength};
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
      fatalError(e.message);
    cutHeader_ = static_cast<int64_t>(rest_.size());
    rest_ = {};
    return std::nullopt;
  }
  if (!header)
    return std::nullopt;
  auto &[data, h] = *header;
  int64_t n = data.sdat_len;
  int64_t size = static_cast<int64_t>(rest_.size());
  // A negative length (never written) takes only part of the header.
  int64_t total = n < 0 ? std::max<int64_t>(h + n, 0) : h + std::min(n, size - h);
  SessionSlice s;
  s.header = std::move(data);
  s.bytes = rest_.substr(0, static_cast<size_t>(total));
  s.headerLength = h;
  s.cutOff = n > size - h;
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
    state.update(s.bytes);
    out.push_back(state.digestSoFar());
  }
  return out;
}

// ---------------------------------------------------------------- operations

SessionOpDecoder::SessionOpDecoder(SessionSlice s) : slice_(std::move(s)), reader_(slice_.bytes) {}

bool SessionOpDecoder::atRecord() { return !reader_.atEnd(); }

void SessionOpDecoder::checkNotSecondHeader(bool isStartSession) {
  if (!first_ && isStartSession && slice_.cutOff)
    fatalError("StartSession within a session");
  first_ = false;
}

namespace {

// Runs one decode; a record cut by the end of a cut-off session ends the
// session (the bytes left unread), any other failure stops the program.
template <class F> bool decodeOne(BeReader &r, const SessionSlice &s, int64_t &unread, F &&decode) {
  size_t start = r.offset();
  try {
    decode();
    return true;
  } catch (const DecodeError &e) {
    if (!s.cutOff || e.message != kNotEnoughBytes)
      fatalError(e.message);
    unread = static_cast<int64_t>(s.bytes.size() - start);
    return false;
  }
}

} // namespace

const Op *SessionOpDecoder::nextOp() {
  if (!atRecord() || unread_ > 0)
    return nullptr;
  if (slice_.header.sdat_ver == SessionVersion::V0) {
    v0::Op legacy;
    if (!decodeOne(reader_, slice_, unread_, [&] { legacy = v0::getV0Op(reader_); }))
      return nullptr;
    checkNotSecondHeader(std::holds_alternative<v0::StartSession>(legacy));
    consumed_ = static_cast<int64_t>(reader_.offset());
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

Text cutOffReadWarning(const Text &dbPath, int64_t unreadBytes) {
  return "Warning: " + dbPath + ": the last session is cut off; the last " +
         std::to_string(unreadBytes) + " bytes of the file were not read";
}

} // namespace gvm
