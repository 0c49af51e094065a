// SPDX-License-Identifier: GPL-3.0-or-later
// Big-endian forms of the core values (operation log, "b" caches). Tags are
// characters (one byte each, all ASCII) except the version byte:
//
//   Priority        Skip "0" (30) | DefaultPriority "a" (61)
//                   | Priority n: "p" (70), n as 8-byte integer
//                   | AsManyAsPossible "z" (7A)
//   FileId          24 bytes: size as 4 bytes unsigned, most significant
//                   first; then the 20 digest bytes, no count
//   SessionVersion  V0 30 | V0_1 3A
//   FilePathAttr    Require p: "r" (72), then p as above
//                   | Tag t: "t" (74), then t as text
//                   | Property k v: "p" (70), then k and v as texts
//
// Note that "p" is a numbered priority inside a Priority and a property
// inside a FilePathAttr. An unknown tag is a broken invariant (fatal stop),
// not a decode failure.
#include "GVM.hpp"

namespace gvm {

namespace {

constexpr uint8_t kVersionV0 = 0x30;
constexpr uint8_t kVersionV0_1 = 0x3A;

// The priority whose tag has been read; reads the number of "p".
Priority priorityOfTag(char32_t tag, BeReader &r) {
  switch (tag) {
  case U'z':
    return Priority::asManyAsPossible();
  case U'p':
    return Priority::numbered(r.getInt64());
  case U'a':
    return Priority::defaultPriority();
  case U'0':
    return Priority::skip();
  default:
    damagedData("src/GVM:(202,5)-(206,36): Non-exhaustive patterns in case");
  }
}

} // namespace

void putPriority(BeWriter &w, const Priority &p) {
  switch (p.kind()) {
  case Priority::Kind::Skip:
    w.putChar(U'0');
    return;
  case Priority::Kind::DefaultPriority:
    w.putChar(U'a');
    return;
  case Priority::Kind::Numbered:
    w.putChar(U'p');
    w.putInt64(p.number());
    return;
  case Priority::Kind::AsManyAsPossible:
    w.putChar(U'z');
    return;
  }
}

Priority getPriority(BeReader &r) { return priorityOfTag(r.getChar(), r); }

void putFileId(BeWriter &w, const FileId &f) {
  // Writing anything else would make the record read back as another
  // identity, or misalign every record after it.
  if (f.size < 0 || f.size > int64_t{0xFFFFFFFF})
    fatalError("putFileId: the size of " + OutputLine::printed(showFileId(f)) +
               " does not fit the 4-byte size field");
  if (f.digest.size() != 20)
    fatalError("putFileId: the digest of " + OutputLine::printed(showFileId(f)) +
               " is not 20 bytes long");
  w.putUInt32(static_cast<uint32_t>(f.size));
  w.putRaw(f.digest);
}

FileId getFileId(BeReader &r) {
  // The size is one 4-byte read, so a cut size fails where it starts; the
  // digest bytes are taken one by one, so a cut digest fails where it ends.
  FileId f;
  f.size = static_cast<int64_t>(r.getUInt32());
  if (r.remaining() < 20)
    r.notEnoughBytes(r.offset() + r.remaining());
  f.digest = r.getRaw(20);
  return f;
}

void putVersionV0(BeWriter &w) { w.putByte(kVersionV0); }
void putVersionV0_1(BeWriter &w) { w.putByte(kVersionV0_1); }

void putSessionVersion(BeWriter &w, SessionVersion v) {
  if (v == SessionVersion::V0)
    putVersionV0(w);
  else
    putVersionV0_1(w);
}

SessionVersion getSessionVersion(BeReader &r) {
  uint8_t b = r.getByte();
  if (b == kVersionV0)
    return SessionVersion::V0;
  if (b == kVersionV0_1)
    return SessionVersion::V0_1;
  r.failAt("Error unserializing SessionVersion: unknown version: " + std::to_string(b), r.offset());
}

template <class M> void putFilePathAttr(BeWriter &w, const FilePathAttr<M> &a) {
  if (auto *q = std::get_if<AttrRequire>(&a.attr)) {
    w.putChar(U'r');
    putPriority(w, q->priority);
  } else if (auto *t = std::get_if<AttrTag>(&a.attr)) {
    w.putChar(U't');
    w.putText(t->tag);
  } else {
    const auto &p = std::get<AttrProperty>(a.attr);
    w.putChar(U'p');
    w.putText(p.key);
    w.putText(p.value);
  }
}

template <class M> FilePathAttr<M> getFilePathAttr(BeReader &r) {
  switch (r.getChar()) {
  case U't':
    return {AttrTag{r.getText()}};
  case U'r':
    return {AttrRequire{priorityOfTag(r.getChar(), r)}};
  case U'p': {
    Text key = r.getText();
    return {AttrProperty{std::move(key), r.getText()}};
  }
  default:
    damagedData("src/GVM:(214,5)-(217,40): Non-exhaustive patterns in case");
  }
}

template void putFilePathAttr(BeWriter &, const FilePathAttr<FPFile> &);
template void putFilePathAttr(BeWriter &, const FilePathAttr<FPPath> &);
template FilePathAttr<FPFile> getFilePathAttr(BeReader &);
template FilePathAttr<FPPath> getFilePathAttr(BeReader &);

} // namespace gvm
