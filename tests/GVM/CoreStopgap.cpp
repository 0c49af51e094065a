// SPDX-License-Identifier: GPL-3.0-or-later
// TEMPORARY: minimal core-value forms so the registry tests link before the
// core module lands. Delete when merging it.
#include "GVM.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

namespace gvm {

// Prints FileId and Priority and converts them to and from both binary forms. The put and get
// functions are the big-endian pair, poke and peek the little-endian one, and the two functions of
// a pair must agree on field order, widths and tags. Big-endian priorities are tagged with
// characters, little-endian ones with a small index.
void showsPrecFileId(std::string &out, int, const FileId &f) {
  out += "FileId(" + std::to_string(f.size) + ", \"" + hexOfBytes(f.digest) + "\")";
}
std::string showFileId(const FileId &f) {
  std::string out;
  showsPrecFileId(out, 0, f);
  return out;
}
void putFileId(BeWriter &w, const FileId &f) {
  // Only the low 32 bits are kept, so a size comes back unchanged only between 0 and 4294967295.
  w.putUInt32(static_cast<uint32_t>(f.size));
  // No length is written and getFileId takes exactly 20 bytes, so the digest must be 20 bytes
  // long.
  w.putRaw(f.digest);
}
FileId getFileId(BeReader &r) {
  FileId f;
  f.size = r.getUInt32();
  f.digest = Bytes(r.getRaw(20));
  return f;
}
void pokeFileId(LeWriter &w, const FileId &f) {
  w.putInt64(f.size);
  // Here the digest carries its own length, so any length can be read back.
  w.putBytes(f.digest);
}
FileId peekFileId(LeReader &r) {
  FileId f;
  f.size = r.getInt64();
  f.digest = r.getBytes();
  return f;
}
void showsPriority(std::string &out, int prec, const Priority &p) {
  switch (p.kind()) {
  case Priority::Kind::Skip: out += "Skip"; break;
  case Priority::Kind::DefaultPriority: out += "DefaultPriority"; break;
  case Priority::Kind::AsManyAsPossible: out += "AsManyAsPossible"; break;
  case Priority::Kind::Numbered:
    // Only this case has an argument, so only it may need parentheses inside a larger expression.
    showParen(out, prec > kAppPrec, [&] {
      out += "Priority ";
      showsInt(out, kArgPrec, p.number());
    });
  }
}
void putPriority(BeWriter &w, const Priority &p) {
  switch (p.kind()) {
  case Priority::Kind::Skip: w.putByte('0'); break;
  case Priority::Kind::DefaultPriority: w.putByte('a'); break;
  case Priority::Kind::AsManyAsPossible: w.putByte('z'); break;
  case Priority::Kind::Numbered: w.putByte('p'); w.putInt64(p.number()); break;
  }
}
Priority getPriority(BeReader &r) {
  switch (r.getByte()) {
  case '0': return Priority::skip();
  case 'a': return Priority::defaultPriority();
  case 'z': return Priority::asManyAsPossible();
  case 'p': return Priority::numbered(r.getInt64());
  }
  // Each known tag has returned by now, so only an unknown byte leads here.
  fatalError("bad priority tag");
}
void pokePriority(LeWriter &w, const Priority &p) {
  // The enumerator's value is the index on the wire. Kind must keep Skip 0, DefaultPriority 1,
  // Numbered 2 and AsManyAsPossible 3 to match peekPriority.
  w.putIndex(static_cast<uint8_t>(p.kind()));
  if (p.kind() == Priority::Kind::Numbered)
    w.putInt64(p.number());
}
Priority peekPriority(LeReader &r) {
  // getIndex(4) refuses 4 and above, which leaves only 3 for the default case.
  switch (r.getIndex(4)) {
  case 0: return Priority::skip();
  case 1: return Priority::defaultPriority();
  case 2: return Priority::numbered(r.getInt64());
  default: return Priority::asManyAsPossible();
  }
}

} // namespace gvm
