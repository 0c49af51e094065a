// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/V0/Encoding.hpp"

#include "GVM/Error.hpp"
#include "GVM/Op/Abbreviations.hpp"
#include "GVM/Op/Encoding.hpp"

#include <string>

namespace gvm::v0 {

namespace {

// Writes and reads the legacy binary record of an operation: a tag character, then its fields in a
// fixed order. putV0Op picks the overload of Put by the variant's alternative, and getV0Op picks
// the case by the tag. The two sides must agree on letter and field order, because a record
// carries no field names or total length that would show a mismatch. The reader's position is the
// only state shared between the reading steps, so fields have to be read in stored order. Tags and
// property keys can also be stored abbreviated, and the reader takes both forms.
struct Put {
  BeWriter &w;

  void operator()(const StartSession &o) {
    w.putByte('S');
    putSessionVersion(w, o.version);
    w.putText(o.sessionId);
    w.putText(o.envId);
    w.putInt64(o.timestamp);
    w.putInt64(o.bodyLength);
  }
  void operator()(const EndSession &) { w.putByte('E'); }
  void operator()(const AddEnvironmentLabel &o) { twoTexts('L', o.envId, o.label); }
  void operator()(const AddStorageLabel &o) { twoTexts('l', o.storageId, o.label); }
  void operator()(const WithStorage &o) { twoTexts('s', o.storageId, o.rootPath); }
  void operator()(const WithRequire &o) {
    w.putByte('r');
    putRequirement(w, o.requirement);
  }
  void operator()(const MTag &o) {
    w.putByte('T');
    w.putText(o.text);
  }
  void operator()(const RetailPath &o) {
    w.putByte('p');
    // The count takes one byte, so it is passed through putCountByte, which also gets the
    // operation's name.
    putCountByte(w, o.n, "RetailPath");
    w.putText(o.text);
  }
  void operator()(const PatchPath &o) {
    w.putByte('P');
    putCountByte(w, o.a, "PatchPath");
    putCountByte(w, o.b, "PatchPath");
    w.putText(o.text);
  }
  void operator()(const BackupPath &) { w.putByte('b'); }
  void operator()(const WithFid &o) {
    w.putByte('i');
    putFileId(w, o.fid);
  }
  void operator()(const WithKnownFid &o) {
    w.putByte('I');
    w.putBytes(o.key);
  }
  // The helper writes the whole record including its tag, so no putByte comes before it; the same
  // holds for putPropertyRecord below. Reading back has to cover both the plain and the
  // abbreviated record.
  void operator()(const WithTag &o) { putTagRecord(w, o.tag); }
  void operator()(const WithProperty &o) { putPropertyRecord(w, o.key, o.value); }
  void operator()(const Seen &) { w.putByte('1'); }
  void operator()(const Mark &) { w.putByte('m'); }
  void operator()(const SeenMark &) { w.putByte('M'); }
  void operator()(const Missing &) { w.putByte('0'); }

  void twoTexts(char tag, std::string_view a, std::string_view b) {
    w.putByte(static_cast<uint8_t>(tag));
    w.putText(a);
    w.putText(b);
  }
};

// A digest prefix read byte by byte: a count beyond the input, or a negative
// one, fails where the input ends. Nothing is reserved from the count.
Bytes getPrefix(BeReader &r) {
  int64_t n = r.getInt64();
  // The count is compared with what is left before any bytes are taken. With a count of 20 and 5
  // bytes remaining, the failure is placed at the current offset plus 5, the end of the input.
  if (n < 0 || static_cast<uint64_t>(n) > r.remaining())
    r.notEnoughBytes(r.offset() + r.remaining());
  return Bytes(r.getRaw(static_cast<size_t>(n)));
}

std::pair<Text, Text> twoTexts(BeReader &r) {
  // Separate statements fix the order: the first string stored becomes the first of the pair.
  Text a = r.getText();
  Text b = r.getText();
  return {std::move(a), std::move(b)};
}

} // namespace

void putRequirement(BeWriter &w, const Requirement &r) {
  // Only an override has a mark of its own. A merge of priority 3 is 'p' and the int64 3; an
  // override of it is '!', 'p' and the int64 3.
  if (r.kind == Requirement::Kind::OverridePriority)
    w.putByte('!');
  putPriority(w, r.priority);
}

Requirement getRequirement(char32_t c, BeReader &r) {
  using K = Requirement::Kind;
  // These letters have a meaning of their own after 'r': '0' here is the skip priority, while '0'
  // as a record's tag is Missing.
  switch (c) {
  case U'0': return {K::MergePriority, Priority::skip()};
  case U'a': return {K::MergePriority, Priority::defaultPriority()};
  case U'z': return {K::MergePriority, Priority::asManyAsPossible()};
  case U'p': return {K::MergePriority, Priority::numbered(r.getInt64())};
  // The priority after '!' is read with getPriority and not by a recursive call, so a second '!'
  // is not taken as another override.
  case U'!': return {K::OverridePriority, getPriority(r)};
  default:
    damagedData("Wrong requirement code: (code " + std::to_string(static_cast<uint32_t>(c)) + ")");
  }
}

void putV0Op(BeWriter &w, const Op &op) { std::visit(Put{w}, op); }

void putV0OpList(BeWriter &w, std::span<const Op> ops) {
  // The count comes first because records have no separator or end mark between them.
  w.putCount(ops.size());
  for (const Op &op : ops)
    putV0Op(w, op);
}

Op getV0Op(BeReader &r) {
  char32_t tag = r.getChar();
  switch (tag) {
  case U'0': return Missing{};
  case U'1': return Seen{};
  case U'E': return EndSession{};
  case U'M': return SeenMark{};
  case U'b': return BackupPath{};
  case U'm': return Mark{};
  case U'I': return WithKnownFid{getPrefix(r)};
  case U'L': {
    auto [e, l] = twoTexts(r);
    return AddEnvironmentLabel{std::move(e), std::move(l)};
  }
  case U'l': {
    auto [s, l] = twoTexts(r);
    return AddStorageLabel{std::move(s), std::move(l)};
  }
  case U's': {
    auto [s, p] = twoTexts(r);
    return WithStorage{std::move(s), std::move(p)};
  }
  case U'P': {
    // A byte widened to int64_t lies in 0..255, the range the writer accepts, so a count that was
    // read can be written again.
    int64_t a = r.getByte();
    int64_t b = r.getByte();
    return PatchPath{a, b, r.getText()};
  }
  case U'p': {
    int64_t n = r.getByte();
    return RetailPath{n, r.getText()};
  }
  case U'S': {
    // Filled by one statement per field, in the order Put writes them; swapping two reads would
    // shift every later field.
    StartSession s;
    s.version = getSessionVersion(r);
    s.sessionId = r.getText();
    s.envId = r.getText();
    s.timestamp = r.getInt64();
    s.bodyLength = r.getInt64();
    return s;
  }
  case U'T': return MTag{r.getText()};
  case U'^': {
    // The abbreviation is a single character standing for the key only; the value after it is an
    // ordinary string. The key is expanded before the value is read.
    char32_t c = r.getChar();
    Text key = expandAbbreviation(abbreviationFallback(), c, propertyKeyAbbreviationsByChar());
    return WithProperty{std::move(key), r.getText()};
  }
  case U'_': {
    char32_t c = r.getChar();
    return WithTag{expandAbbreviation(abbreviationFallback(), c, tagAbbreviationsByChar())};
  }
  case U'a': {
    auto [k, v] = twoTexts(r);
    return WithProperty{std::move(k), std::move(v)};
  }
  case U'i': return WithFid{getFileId(r)};
  // The code is read as an argument, and r is passed by reference, so getRequirement continues
  // just behind that character.
  case U'r': return WithRequire{getRequirement(r.getChar(), r)};
  case U't': return WithTag{r.getText()};
  default:
    damagedData("Wrong tag: (code " + std::to_string(static_cast<uint32_t>(tag)) + ")");
  }
}

} // namespace gvm::v0
