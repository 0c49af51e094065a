// SPDX-License-Identifier: GPL-3.0-or-later
// Printed forms of the core values.
#include "GVM.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

namespace gvm {

void showsPriority(std::string &out, int prec, const Priority &p) {
  switch (p.kind()) {
  case Priority::Kind::Skip:
    out += "Skip";
    return;
  case Priority::Kind::DefaultPriority:
    out += "DefaultPriority";
    return;
  case Priority::Kind::AsManyAsPossible:
    out += "AsManyAsPossible";
    return;
  case Priority::Kind::Numbered:
    showParen(out, prec > kAppPrec, [&] {
      out += "Priority ";
      showsInt(out, kArgPrec, p.number());
    });
    return;
  }
}

std::string showPriority(const Priority &p) {
  std::string out;
  showsPriority(out, 0, p);
  return out;
}

// The same at every precedence: the form is already bracketed.
void showsPrecFileId(std::string &out, int, const FileId &f) {
  out += "FileId(";
  showsInt(out, 0, f.size);
  out += ", ";
  showsText(out, hexOfBytes(f.digest));
  out += ')';
}

std::string showFileId(const FileId &f) {
  std::string out;
  showsPrecFileId(out, 0, f);
  return out;
}

template <class M> void showsFilePathAttr(std::string &out, int prec, const FilePathAttr<M> &a) {
  showParen(out, prec > kAppPrec, [&] {
    if (auto *r = std::get_if<AttrRequire>(&a.attr)) {
      out += "Require ";
      showsPriority(out, kArgPrec, r->priority);
    } else if (auto *t = std::get_if<AttrTag>(&a.attr)) {
      out += "Tag ";
      showsText(out, t->tag);
    } else {
      const auto &p = std::get<AttrProperty>(a.attr);
      out += "Property ";
      showsText(out, p.key);
      out += ' ';
      showsText(out, p.value);
    }
  });
}

template <class M> std::string showFilePathAttr(const FilePathAttr<M> &a) {
  std::string out;
  showsFilePathAttr(out, 0, a);
  return out;
}

template void showsFilePathAttr(std::string &, int, const FilePathAttr<FPFile> &);
template void showsFilePathAttr(std::string &, int, const FilePathAttr<FPPath> &);
template std::string showFilePathAttr(const FilePathAttr<FPFile> &);
template std::string showFilePathAttr(const FilePathAttr<FPPath> &);

void showsPrecSessionVersion(std::string &out, int, SessionVersion v) {
  out += v == SessionVersion::V0 ? "V0" : "V0_1";
}

std::string showSessionVersion(SessionVersion v) {
  std::string out;
  showsPrecSessionVersion(out, 0, v);
  return out;
}

std::string formatSessionData(const SessionData &s) {
  std::string out;
  showsPrecSessionVersion(out, 0, s.sdat_ver);
  out += ' ';
  out += s.sdat_id;
  out += ' ';
  out += s.sdat_env;
  out += ' ';
  out += showTimeStamp(s.sdat_ts);
  out += ' ';
  showsInt(out, 0, s.sdat_len);
  return out;
}

} // namespace gvm
