// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Encoding.hpp"

#include "GVM/Error.hpp"
#include "GVM/Op/Abbreviations.hpp"

#include <limits>
#include <string>
#include <type_traits>
#include <variant>

namespace gvm {

namespace {

// Turns operations into tagged records and back. On the way out, Put is visited with the operation
// and appends its tag and fields; on the way in, decodeOp reads the tag and then the fields it
// implies. Decoding is written once and asks its target for the operation to fill, which is either
// the caller's Op or the slot OpDecoder keeps for that kind. Records carry no length, so both
// sides must agree on every field and its order: a change in Put needs the matching change in
// decodeOp.
constexpr int64_t kMaxNarrowSize = std::numeric_limits<uint32_t>::max();
constexpr size_t kDigestBytes = 20;

// Has one overload per kind and no catch-all, so a kind added to Op fails to compile in putOp
// until its record is defined here.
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
  void operator()(const op::WithTag &o) { putTagRecord(w, o.tag); }
  void operator()(const op::WithPriority &o) {
    w.putByte('r');
    putPriority(w, o.priority);
  }
  void operator()(const op::WithProperty &o) { putPropertyRecord(w, o.key, o.value); }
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
    // A size of 4294967295 still goes out as 'i'; 4294967296 and negative sizes take 'j'. Both
    // tags decode to the same kind, so the choice does not show after reading.
    if (o.fid.size >= 0 && o.fid.size <= kMaxNarrowSize) {
      w.putByte('i');
      putFileId(w, o.fid);
    } else {
      // Like 'i', a digest of another length would misalign every later
      // record.
      if (o.fid.digest.size() != kDigestBytes)
        fatalError("WithFid: the digest of " + OutputLine::printed(showFileId(o.fid)) +
                   " is not 20 bytes long");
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
  // A written Nop leaves no trace, so a log read back has fewer operations than were put.
  void operator()(const op::Nop &) {}

  // The order of a and b is the record's field order, and the branches of decodeOp for 'L', 'l'
  // and 's' read it back the same way.
  void twoTexts(char tag, std::string_view a, std::string_view b) {
    w.putByte(static_cast<uint8_t>(tag));
    w.putText(a);
    w.putText(b);
  }
};

// The alternative T of `out`, keeping it (and its capacity) when it is
// already there.
template <class T> T &reuse(Op &out) {
  // A kept operation still holds the values of the previous record, so each branch of decodeOp has
  // to assign every field of its kind.
  if (auto *p = std::get_if<T>(&out))
    return *p;
  return out.emplace<T>();
}

// A digest prefix: read byte by byte in the record format, so a count beyond
// the input (or a negative one, which never runs out) fails where the input
// ends. Nothing is reserved from the count.
void getPrefixInto(BeReader &r, Bytes &out) {
  int64_t n = r.getInt64();
  // The count is compared with what is left before any bytes are taken. The failure is placed at
  // the end of the input: at offset 10 with 3 bytes left, a count of 5 is reported at 13.
  if (n < 0 || static_cast<uint64_t>(n) > r.remaining())
    r.notEnoughBytes(r.offset() + r.remaining());
  out.assign(r.getRaw(static_cast<size_t>(n)));
}

// getFileId over an identity in place, so its digest keeps its capacity;
// fails the same way.
void getFileIdInto(BeReader &r, FileId &f) {
  // The unsigned 32-bit value is widened, so sizes from 2^31 up stay positive.
  f.size = static_cast<int64_t>(r.getUInt32());
  if (r.remaining() < 20)
    r.notEnoughBytes(r.offset() + r.remaining());
  f.digest.assign(r.getRaw(20));
}

// Where a record is decoded to: one operation, or the slot of its kind.
struct IntoOne {
  Op &op;
  template <class T> T &get() { return reuse<T>(op); }
};

// The position of T among a variant's alternatives. The primary template has no definition, so
// using it on anything but a variant does not compile.
template <class T, class V> struct AlternativeIndex;
template <class T, class... Ts> struct AlternativeIndex<T, std::variant<Ts...>> {
  static constexpr size_t value = [] {
    // The && fold stops at the first match: for the third alternative, i is raised twice and the
    // result is 2. A type that is absent would give the number of alternatives.
    size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};

// Decodes one record into the operation that out.get<T>() gives for its
// kind T.
template <class Out> void decodeOp(BeReader &r, Out &&out) {
  // Tags are written as single bytes but read as a character. The two agree because all tags are
  // ASCII, which UTF-8 stores as the same single byte.
  char32_t tag = r.getChar();
  switch (tag) {
  case U'0': out.template get<op::Missing>(); return;
  case U'1': out.template get<op::Seen>(); return;
  case U'E': out.template get<op::EndSession>(); return;
  case U'M': out.template get<op::SeenMark>(); return;
  case U'R': out.template get<op::MarkPath>(); return;
  case U'b': out.template get<op::BackupPath>(); return;
  case U'm': out.template get<op::Mark>(); return;
  case U'I': getPrefixInto(r, out.template get<op::WithKnownFid>().key); return;
  case U'L': {
    auto &o = out.template get<op::AddEnvironmentLabel>();
    r.getTextInto(o.envId);
    r.getTextInto(o.label);
    return;
  }
  case U'l': {
    auto &o = out.template get<op::AddStorageLabel>();
    r.getTextInto(o.storageId);
    r.getTextInto(o.label);
    return;
  }
  case U's': {
    auto &o = out.template get<op::WithStorage>();
    r.getTextInto(o.storageId);
    r.getTextInto(o.rootPath);
    return;
  }
  case U'P': {
    auto &o = out.template get<op::PatchPath>();
    // Separate statements fix the reading order, a before b, as putOp wrote them.
    o.a = r.getByte();
    o.b = r.getByte();
    r.getTextInto(o.text);
    return;
  }
  case U'p': {
    auto &o = out.template get<op::RetailPath>();
    o.n = r.getByte();
    r.getTextInto(o.text);
    return;
  }
  case U'S': {
    auto &o = out.template get<op::StartSession>();
    o.version = getSessionVersion(r);
    r.getTextInto(o.sessionId);
    r.getTextInto(o.envId);
    o.timestamp = r.getInt64();
    o.bodyLength = r.getInt64();
    return;
  }
  case U'^': {
    char32_t c = r.getChar();
    auto &o = out.template get<op::WithProperty>();
    // The expansion is a reference into a static table, and the assignment copies it into the key,
    // so the operation owns its text.
    o.key = expandAbbreviation(abbreviationFallback(), c, propertyKeyAbbreviationsByChar());
    r.getTextInto(o.value);
    return;
  }
  case U'_': {
    char32_t c = r.getChar();
    out.template get<op::WithTag>().tag =
        expandAbbreviation(abbreviationFallback(), c, tagAbbreviationsByChar());
    return;
  }
  case U'a': {
    // Gives the same kind as '^', with the key spelled out; the reader of the operation cannot
    // tell which form was stored.
    auto &o = out.template get<op::WithProperty>();
    r.getTextInto(o.key);
    r.getTextInto(o.value);
    return;
  }
  case U'i': getFileIdInto(r, out.template get<op::WithFid>().fid); return;
  case U'j': {
    auto &o = out.template get<op::WithFid>();
    o.fid.size = r.getInt64();
    o.fid.digest.assign(r.getRaw(kDigestBytes));
    return;
  }
  case U'r': out.template get<op::WithPriority>().priority = getPriority(r); return;
  case U't': r.getTextInto(out.template get<op::WithTag>().tag); return;
  default:
    // Without a length, the end of an unknown record cannot be found, so it cannot be skipped. The
    // message gives the character's number: an 'x' shows as code 120.
    damagedData("Wrong tag: (code " + std::to_string(static_cast<uint32_t>(tag)) + ")");
  }
}

} // namespace

void putTagRecord(BeWriter &w, std::string_view tag) {
  // "picture" becomes '_' and 'p', 2 bytes. In the plain form it would take 16: the tag, an 8-byte
  // count and 7 characters.
  if (auto c = lookupAbbreviation(tag, tagAbbreviationsByText())) {
    w.putByte('_');
    w.putChar(*c);
  } else {
    w.putByte('t');
    w.putText(tag);
  }
}

void putPropertyRecord(BeWriter &w, std::string_view key, std::string_view value) {
  if (auto c = lookupAbbreviation(key, propertyKeyAbbreviationsByText())) {
    w.putByte('^');
    w.putChar(*c);
  } else {
    w.putByte('a');
    w.putText(key);
  }
  // The value follows in both forms and is never abbreviated.
  w.putText(value);
}

void putCountByte(BeWriter &w, int64_t n, const char *what) {
  // Checked before the cast, which would turn 256 into 0 without notice.
  if (n < 0 || n > 255)
    fatalError(std::string(what) + " count does not fit one byte: " + std::to_string(n));
  w.putByte(static_cast<uint8_t>(n));
}

void putOp(BeWriter &w, const Op &op) { std::visit(Put{w}, op); }

void getOpInto(BeReader &r, Op &out) { decodeOp(r, IntoOne{out}); }

// Chooses the slot by the kind's index in Op and records it in current_. Slots start out holding
// Op's first alternative, so the first record of another kind replaces that, and later ones of the
// kind reuse what is there.
struct OpDecoder::IntoSlot {
  OpDecoder &d;
  template <class T> T &get() {
    constexpr size_t i = AlternativeIndex<T, Op>::value;
    static_assert(std::is_same_v<std::variant_alternative_t<i, Op>, T>);
    d.current_ = i;
    return reuse<T>(d.slots_[i]);
  }
};

const Op &OpDecoder::next(BeReader &r) {
  decodeOp(r, IntoSlot{*this});
  // current_ is read only after decoding, because get sets it once the tag is known.
  return slots_[current_];
}


Op getOp(BeReader &r) {
  // Starts from a fresh Op, so no text capacity carries over between calls.
  Op out;
  getOpInto(r, out);
  return out;
}

} // namespace gvm
