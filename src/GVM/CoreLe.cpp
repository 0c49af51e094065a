// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian forms of the core values ("s" caches). Tags are constructor
// indexes, one byte, in declaration order:
//
//   Priority      00 Skip | 01 DefaultPriority | 02 Priority n, n as 8-byte
//                 integer | 03 AsManyAsPossible
//   FilePathAttr  00 Require, then the Priority | 01 Tag, then a text
//                 | 02 Property, then key and value texts
//   FileId        size as 8-byte integer, then the digest as a byte string
//                 (8-byte length, the bytes): 36 bytes for a 20-byte digest
//
// The digest's length is not checked on reading.
#include "GVM.hpp"

namespace gvm {

int64_t sizePriority(const Priority &p) { return p.kind() == Priority::Kind::Numbered ? 9 : 1; }

void pokePriority(LeWriter &w, const Priority &p) {
  w.putIndex(static_cast<uint8_t>(p.kind()));
  if (p.kind() == Priority::Kind::Numbered)
    w.putInt64(p.number());
}

Priority peekPriority(LeReader &r) {
  switch (static_cast<Priority::Kind>(r.getIndex(4))) {
  case Priority::Kind::Skip:
    return Priority::skip();
  case Priority::Kind::DefaultPriority:
    return Priority::defaultPriority();
  case Priority::Kind::Numbered:
    return Priority::numbered(r.getInt64());
  case Priority::Kind::AsManyAsPossible:
    break;
  }
  return Priority::asManyAsPossible();
}

int64_t sizeFileId(const FileId &f) { return 16 + static_cast<int64_t>(f.digest.size()); }

void pokeFileId(LeWriter &w, const FileId &f) {
  w.putInt64(f.size);
  w.putBytes(f.digest);
}

FileId peekFileId(LeReader &r) {
  FileId f;
  f.size = r.getInt64();
  f.digest = r.getBytesView();
  return f;
}

template <class M> int64_t sizeFilePathAttr(const FilePathAttr<M> &a) {
  auto textSize = [](const Text &t) { return 8 + 4 * charCount(t); };
  if (auto *q = std::get_if<AttrRequire>(&a.attr))
    return 1 + sizePriority(q->priority);
  if (auto *t = std::get_if<AttrTag>(&a.attr))
    return 1 + textSize(t->tag);
  const auto &p = std::get<AttrProperty>(a.attr);
  return 1 + textSize(p.key) + textSize(p.value);
}

template <class M> void pokeFilePathAttr(LeWriter &w, const FilePathAttr<M> &a) {
  // The variant's alternatives are in constructor order.
  w.putIndex(static_cast<uint8_t>(a.attr.index()));
  if (auto *q = std::get_if<AttrRequire>(&a.attr)) {
    pokePriority(w, q->priority);
  } else if (auto *t = std::get_if<AttrTag>(&a.attr)) {
    w.putText(t->tag);
  } else {
    const auto &p = std::get<AttrProperty>(a.attr);
    w.putText(p.key);
    w.putText(p.value);
  }
}

template <class M> FilePathAttr<M> peekFilePathAttr(LeReader &r) {
  switch (r.getIndex(3)) {
  case 0:
    return {AttrRequire{peekPriority(r)}};
  case 1:
    return {AttrTag{r.getText()}};
  default: {
    Text key = r.getText();
    return {AttrProperty{std::move(key), r.getText()}};
  }
  }
}

template int64_t sizeFilePathAttr(const FilePathAttr<FPFile> &);
template int64_t sizeFilePathAttr(const FilePathAttr<FPPath> &);
template void pokeFilePathAttr(LeWriter &, const FilePathAttr<FPFile> &);
template void pokeFilePathAttr(LeWriter &, const FilePathAttr<FPPath> &);
template FilePathAttr<FPFile> peekFilePathAttr(LeReader &);
template FilePathAttr<FPPath> peekFilePathAttr(LeReader &);

} // namespace gvm
