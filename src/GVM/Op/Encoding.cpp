// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Encoding.hpp"

#include "GVM/Error.hpp"
#include "GVM/Op/Abbreviations.hpp"

#include <limits>
#include <string>

namespace gvm {

namespace {

constexpr int64_t kMaxNarrowSize = std::numeric_limits<uint32_t>::max();
constexpr size_t kDigestBytes = 20;

void putCountByte(BeWriter &w, int64_t n, const char *what) {
  if (n < 0 || n > 255)
    fatalError(std::string(what) + " count does not fit one byte: " + std::to_string(n));
  w.putByte(static_cast<uint8_t>(n));
}

struct Put {
  BeWriter &w;

  void operator()(const op::StartSession &o) {
    w.putByte('S');
    putSessionVersion(w, o.version);
    w.putText(o.sessionId);
    w.putText(o.envId);
    w.putInt64(o.timestamp);
    w.putInt64(o.bodyLength);
  }
  void operator()(const op::EndSession &) { w.putByte('E'); }
  void operator()(const op::AddEnvironmentLabel &o) { twoTexts('L', o.envId, o.label); }
  void operator()(const op::AddStorageLabel &o) { twoTexts('l', o.storageId, o.label); }
  void operator()(const op::WithStorage &o) { twoTexts('s', o.storageId, o.rootPath); }
  void operator()(const op::WithTag &o) {
    if (auto c = lookupAbbreviation(o.tag, tagAbbreviationsByText())) {
      w.putByte('_');
      w.putChar(*c);
    } else {
      w.putByte('t');
      w.putText(o.tag);
    }
  }
  void operator()(const op::WithPriority &o) {
    w.putByte('r');
    putPriority(w, o.priority);
  }
  void operator()(const op::WithProperty &o) {
    if (auto c = lookupAbbreviation(o.key, propertyKeyAbbreviationsByText())) {
      w.putByte('^');
      w.putChar(*c);
    } else {
      w.putByte('a');
      w.putText(o.key);
    }
    w.putText(o.value);
  }
  void operator()(const op::RetailPath &o) {
    w.putByte('p');
    putCountByte(w, o.n, "RetailPath");
    w.putText(o.text);
  }
  void operator()(const op::PatchPath &o) {
    w.putByte('P');
    putCountByte(w, o.a, "PatchPath");
    putCountByte(w, o.b, "PatchPath");
    w.putText(o.text);
  }
  void operator()(const op::BackupPath &) { w.putByte('b'); }
  void operator()(const op::WithFid &o) {
    if (o.fid.size >= 0 && o.fid.size <= kMaxNarrowSize) {
      w.putByte('i');
      putFileId(w, o.fid);
    } else {
      // Like 'i', a digest of another length would misalign every later
      // record.
      if (o.fid.digest.size() != kDigestBytes)
        fatalError("WithFid: the digest of " + showFileId(o.fid) + " is not 20 bytes long");
      w.putByte('j');
      w.putInt64(o.fid.size);
      w.putRaw(o.fid.digest);
    }
  }
  void operator()(const op::WithKnownFid &o) {
    w.putByte('I');
    w.putBytes(o.key);
  }
  void operator()(const op::MarkPath &) { w.putByte('R'); }
  void operator()(const op::Seen &) { w.putByte('1'); }
  void operator()(const op::Mark &) { w.putByte('m'); }
  void operator()(const op::SeenMark &) { w.putByte('M'); }
  void operator()(const op::Missing &) { w.putByte('0'); }
  void operator()(const op::Nop &) {}

  void twoTexts(char tag, std::string_view a, std::string_view b) {
    w.putByte(static_cast<uint8_t>(tag));
    w.putText(a);
    w.putText(b);
  }
};

// The alternative T of `out`, keeping it (and its capacity) when it is
// already there.
template <class T> T &reuse(Op &out) {
  if (auto *p = std::get_if<T>(&out))
    return *p;
  return out.emplace<T>();
}

// A digest prefix: read byte by byte in the record format, so a count beyond
// the input (or a negative one, which never runs out) fails where the input
// ends. Nothing is reserved from the count.
void getPrefixInto(BeReader &r, Bytes &out) {
  int64_t n = r.getInt64();
  if (n < 0 || static_cast<uint64_t>(n) > r.remaining())
    r.notEnoughBytes(r.offset() + r.remaining());
  out.assign(r.getRaw(static_cast<size_t>(n)));
}

} // namespace

void putOp(BeWriter &w, const Op &op) { std::visit(Put{w}, op); }

void getOpInto(BeReader &r, Op &out) {
  char32_t tag = r.getChar();
  switch (tag) {
  case U'0': reuse<op::Missing>(out); return;
  case U'1': reuse<op::Seen>(out); return;
  case U'E': reuse<op::EndSession>(out); return;
  case U'M': reuse<op::SeenMark>(out); return;
  case U'R': reuse<op::MarkPath>(out); return;
  case U'b': reuse<op::BackupPath>(out); return;
  case U'm': reuse<op::Mark>(out); return;
  case U'I': getPrefixInto(r, reuse<op::WithKnownFid>(out).key); return;
  case U'L': {
    auto &o = reuse<op::AddEnvironmentLabel>(out);
    r.getTextInto(o.envId);
    r.getTextInto(o.label);
    return;
  }
  case U'l': {
    auto &o = reuse<op::AddStorageLabel>(out);
    r.getTextInto(o.storageId);
    r.getTextInto(o.label);
    return;
  }
  case U's': {
    auto &o = reuse<op::WithStorage>(out);
    r.getTextInto(o.storageId);
    r.getTextInto(o.rootPath);
    return;
  }
  case U'P': {
    auto &o = reuse<op::PatchPath>(out);
    o.a = r.getByte();
    o.b = r.getByte();
    r.getTextInto(o.text);
    return;
  }
  case U'p': {
    auto &o = reuse<op::RetailPath>(out);
    o.n = r.getByte();
    r.getTextInto(o.text);
    return;
  }
  case U'S': {
    auto &o = reuse<op::StartSession>(out);
    o.version = getSessionVersion(r);
    r.getTextInto(o.sessionId);
    r.getTextInto(o.envId);
    o.timestamp = r.getInt64();
    o.bodyLength = r.getInt64();
    return;
  }
  case U'^': {
    char32_t c = r.getChar();
    auto &o = reuse<op::WithProperty>(out);
    o.key = expandAbbreviation(abbreviationFallback(), c, propertyKeyAbbreviationsByChar());
    r.getTextInto(o.value);
    return;
  }
  case U'_': {
    char32_t c = r.getChar();
    reuse<op::WithTag>(out).tag =
        expandAbbreviation(abbreviationFallback(), c, tagAbbreviationsByChar());
    return;
  }
  case U'a': {
    auto &o = reuse<op::WithProperty>(out);
    r.getTextInto(o.key);
    r.getTextInto(o.value);
    return;
  }
  case U'i': reuse<op::WithFid>(out).fid = getFileId(r); return;
  case U'j': {
    auto &o = reuse<op::WithFid>(out);
    o.fid.size = r.getInt64();
    o.fid.digest.assign(r.getRaw(kDigestBytes));
    return;
  }
  case U'r': reuse<op::WithPriority>(out).priority = getPriority(r); return;
  case U't': r.getTextInto(reuse<op::WithTag>(out).tag); return;
  default:
    fatalError("Wrong tag: (code " + std::to_string(static_cast<uint32_t>(tag)) + ")");
  }
}

Op getOp(BeReader &r) {
  Op out;
  getOpInto(r, out);
  return out;
}

} // namespace gvm
