// SPDX-License-Identifier: GPL-3.0-or-later
// Printed forms of the core values.
#include "GVM.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

#if __has_include("GVM/Utils/Time.hpp")
#include "GVM/Utils/Time.hpp"
#else
#define GVM_CORE_LOCAL_TIMESTAMP 1
#endif

namespace gvm {

#ifdef GVM_CORE_LOCAL_TIMESTAMP
namespace {
// Stand-in for the timestamp text of GVM/Utils/Time until that lands here:
// "YYYY-MM-DDTHH:MM:SS", UTC, proleptic Gregorian.
Text showTimeStamp(TimeStamp t) {
  int64_t days = floorDiv(t, 86400), secs = t - days * 86400;
  // Civil date from a day count (days since 1970-01-01).
  int64_t z = days + 719468, era = floorDiv(z, 146097), doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2);
  auto two = [](int64_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string year = std::to_string(y < 0 ? -y : y);
  if (year.size() < 4)
    year.insert(0, 4 - year.size(), '0');
  return (y < 0 ? "-" : "") + year + "-" + two(m) + "-" + two(d) + "T" + two(secs / 3600) + ":" +
         two(secs % 3600 / 60) + ":" + two(secs % 60);
}
} // namespace
#endif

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

void showsPrecMetaDB(std::string &out, int prec, const MetaDB &m) {
  showParen(out, prec > kAppPrec, [&] {
    out += "MetaDB {mdb_file = ";
    showsText(out, m.mdb_file);
    out += '}';
  });
}

std::string showMetaDB(const MetaDB &m) {
  std::string out;
  showsPrecMetaDB(out, 0, m);
  return out;
}

void showsPrecSessionData(std::string &out, int prec, const SessionData &s) {
  showParen(out, prec > kAppPrec, [&] {
    out += "SessionData {sdat_ver = ";
    showsPrecSessionVersion(out, 0, s.sdat_ver);
    out += ", sdat_id = ";
    showsText(out, s.sdat_id);
    out += ", sdat_env = ";
    showsText(out, s.sdat_env);
    out += ", sdat_ts = ";
    showsInt(out, 0, s.sdat_ts);
    out += ", sdat_len = ";
    showsInt(out, 0, s.sdat_len);
    out += '}';
  });
}

std::string showSessionData(const SessionData &s) {
  std::string out;
  showsPrecSessionData(out, 0, s);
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
