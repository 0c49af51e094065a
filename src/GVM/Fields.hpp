// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Field lists: one description of a stored or printed record, read by every
// codec. A record opts in with two functions found by argument-dependent
// lookup, written beside the type:
//
//   template <class V, RecordOf<FactCounter> R> void fields(V &v, R &c) {
//     v("fc_c", c.fc_c);
//   }
//   constexpr std::string_view recordName(const FactCounter &) { return "FactCounter"; }
//
// `fields` names the members in their stored order; `R` is the record or the
// const record, so the one list serves the writers and the readers. Each
// codec is a visitor that `fields` calls once per member, with the member's
// name and a reference to it:
//
//   big-endian   putBe / getBe / getBeInto / skipBe
//   little-endian putLe / getLe / getLeInto / skipLe, and sizeLe (the bytes
//                putLe writes, measured by the counting writer)
//   printed form showsValue: "Name {f = v, g = w}", in parentheses at
//                precedence 11, each member at precedence 0
//
// A member is coded by the FieldCodec of its type. The codecs of integers,
// booleans, texts, optional values, lists (std::vector), ordered maps and
// pairs are here, in the forms of BeEncoding.hpp and LeEncoding.hpp; the
// core sum types (Priority, FileId, SessionVersion, FilePathAttr) keep their
// hand-written forms in GVM.hpp and are plugged in below. A type whose form
// is its own specialises FieldCodec<T> beside the type (deriving from
// RecordCodec<T> to change only its printed form, say). Readers fail as the
// encodings do (DecodeError, PeekException) and read into the references,
// so a reader over a record that keeps its members' capacity keeps it too.
//
// A skip reads the value and drops it, so it always ends where the read
// ends and fails where it fails.

#include "GVM.hpp"
#include "GVM/BeEncoding.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Show.hpp"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gvm {

// R is T or const T: the parameter of a field list.
template <class R, class T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

template <class T> struct FieldCodec;

namespace fields_detail {
// A visitor that does nothing: only for detecting field lists.
struct NoVisit {
  template <class T> void operator()(std::string_view, T &) {}
};
} // namespace fields_detail

template <class T>
concept HasFields = requires(T &t, fields_detail::NoVisit &v) { fields(v, t); };

// ------------------------------------------------------------ entry points

template <class T> void putBe(BeWriter &w, const T &v) { FieldCodec<T>::putBe(w, v); }
template <class T> void getBeInto(BeReader &r, T &v) { FieldCodec<std::remove_const_t<T>>::getBe(r, v); }
template <class T> T getBe(BeReader &r) {
  T v{};
  getBeInto(r, v);
  return v;
}
template <class T> void skipBe(BeReader &r) { FieldCodec<T>::skipBe(r); }

template <class T> void putLe(LeWriter &w, const T &v) { FieldCodec<T>::putLe(w, v); }
template <class T> void getLeInto(LeReader &r, T &v) { FieldCodec<std::remove_const_t<T>>::getLe(r, v); }
template <class T> T getLe(LeReader &r) {
  T v{};
  getLeInto(r, v);
  return v;
}
template <class T> void skipLe(LeReader &r) { FieldCodec<T>::skipLe(r); }
template <class T> int64_t sizeLe(const T &v) {
  LeWriter counter;
  putLe(counter, v);
  return static_cast<int64_t>(counter.size());
}

template <class T> void showsValue(std::string &out, int prec, const T &v) {
  FieldCodec<T>::shows(out, prec, v);
}
template <class T> std::string showValue(const T &v) {
  std::string out;
  showsValue(out, 0, v);
  return out;
}

// ------------------------------------------------------------ the visitors

// Each takes the member by forwarding reference, so a field list may also
// hand over a small view of a member that picks another form (FirstKeyWins).
template <class T> using FieldType = std::remove_cvref_t<T>;

struct BeFieldWriter {
  BeWriter &w;
  template <class T> void operator()(std::string_view, const T &v) { putBe(w, v); }
};
struct BeFieldReader {
  BeReader &r;
  template <class T> void operator()(std::string_view, T &&v) { getBeInto(r, v); }
};
struct BeFieldSkipper {
  BeReader &r;
  template <class T> void operator()(std::string_view, T &&) { skipBe<FieldType<T>>(r); }
};
struct LeFieldWriter { // with a counting LeWriter, the sizer
  LeWriter &w;
  template <class T> void operator()(std::string_view, const T &v) { putLe(w, v); }
};
struct LeFieldReader {
  LeReader &r;
  template <class T> void operator()(std::string_view, T &&v) { getLeInto(r, v); }
};
struct LeFieldSkipper {
  LeReader &r;
  template <class T> void operator()(std::string_view, T &&) { skipLe<FieldType<T>>(r); }
};
struct FieldPrinter {
  std::string &out;
  bool first = true;
  template <class T> void operator()(std::string_view name, const T &v) {
    out += first ? " {" : ", ";
    first = false;
    out += name;
    out += " = ";
    showsValue(out, 0, v);
  }
};

// A record read by its field list. The skippers walk a record that is
// never built: its members are only named, so a default-made one serves.
template <class T> struct RecordCodec {
  static void putBe(BeWriter &w, const T &v) {
    BeFieldWriter f{w};
    fields(f, v);
  }
  static void getBe(BeReader &r, T &v) {
    BeFieldReader f{r};
    fields(f, v);
  }
  static void skipBe(BeReader &r) {
    static const T shape{};
    BeFieldSkipper f{r};
    fields(f, shape);
  }
  static void putLe(LeWriter &w, const T &v) {
    LeFieldWriter f{w};
    fields(f, v);
  }
  static void getLe(LeReader &r, T &v) {
    LeFieldReader f{r};
    fields(f, v);
  }
  static void skipLe(LeReader &r) {
    static const T shape{};
    LeFieldSkipper f{r};
    fields(f, shape);
  }
  static void shows(std::string &out, int prec, const T &v) {
    showParen(out, prec >= kArgPrec, [&] {
      out += recordName(v);
      FieldPrinter f{out};
      fields(f, v);
      if (!f.first) // a record without members prints as its name alone
        out += '}';
    });
  }
};

template <HasFields T> struct FieldCodec<T> : RecordCodec<T> {};

// A value whose skip is its read, dropped.
template <class T> struct SkipByReading {
  static void skipBe(BeReader &r) { (void)gvm::getBe<T>(r); }
  static void skipLe(LeReader &r) { (void)gvm::getLe<T>(r); }
};

// ------------------------------------------------------------ primitives

template <> struct FieldCodec<int64_t> {
  static void putBe(BeWriter &w, int64_t v) { w.putInt64(v); }
  static void getBe(BeReader &r, int64_t &v) { v = r.getInt64(); }
  static void skipBe(BeReader &r) { (void)r.getInt64(); }
  static void putLe(LeWriter &w, int64_t v) { w.putInt64(v); }
  static void getLe(LeReader &r, int64_t &v) { v = r.getInt64(); }
  static void skipLe(LeReader &r) { (void)r.getInt64(); }
  static void shows(std::string &out, int prec, int64_t v) { showsInt(out, prec, v); }
};

// One byte, 0 false; any other byte reads as true.
template <> struct FieldCodec<bool> {
  static void putBe(BeWriter &w, bool v) { w.putBool(v); }
  static void getBe(BeReader &r, bool &v) { v = r.getBool(); }
  static void skipBe(BeReader &r) { (void)r.getByte(); }
  static void putLe(LeWriter &w, bool v) { w.putByte(v ? 1 : 0); }
  static void getLe(LeReader &r, bool &v) { v = r.getByte() != 0; }
  static void skipLe(LeReader &r) { (void)r.getByte(); }
  static void shows(std::string &out, int, bool v) { showsBool(out, v); }
};

// Text (std::string): a text in each encoding, printed quoted.
template <> struct FieldCodec<Text> {
  static void putBe(BeWriter &w, const Text &v) { w.putText(v); }
  static void getBe(BeReader &r, Text &v) { r.getTextInto(v); }
  static void skipBe(BeReader &r) {
    Text scratch;
    r.getTextInto(scratch);
  }
  static void putLe(LeWriter &w, const Text &v) { w.putText(v); }
  static void getLe(LeReader &r, Text &v) { r.getTextInto(v); }
  static void skipLe(LeReader &r) {
    Text scratch;
    r.getTextInto(scratch);
  }
  static void shows(std::string &out, int, const Text &v) { showsText(out, v); }
};

// An optional value: 0 absent, 1 then the value (the big-endian reader takes
// any non-zero byte as present, the little-endian one fails above 1).
template <class T> struct FieldCodec<std::optional<T>> : SkipByReading<std::optional<T>> {
  static void putBe(BeWriter &w, const std::optional<T> &v) {
    w.putOptional(v, [](BeWriter &o, const T &x) { gvm::putBe(o, x); });
  }
  static void getBe(BeReader &r, std::optional<T> &v) {
    v = r.getOptional([](BeReader &i) { return gvm::getBe<T>(i); });
  }
  static void putLe(LeWriter &w, const std::optional<T> &v) {
    w.putOptional(v, [](LeWriter &o, const T &x) { gvm::putLe(o, x); });
  }
  static void getLe(LeReader &r, std::optional<T> &v) {
    v = r.getOptional([](LeReader &i) { return gvm::getLe<T>(i); });
  }
  static void shows(std::string &out, int prec, const std::optional<T> &v) {
    showsMaybe(out, prec, v, [](std::string &o, int p, const T &x) { showsValue(o, p, x); });
  }
};

// A list: count, then the elements. Big-endian, a negative count reads until
// the input runs out; little-endian, a count of zero or less is empty.
// Elements are appended as read (nothing reserved from the count).
template <class T> struct FieldCodec<std::vector<T>> {
  static void putBe(BeWriter &w, const std::vector<T> &v) {
    w.putListOf(v, [](BeWriter &o, const T &x) { gvm::putBe(o, x); });
  }
  static void getBe(BeReader &r, std::vector<T> &v) {
    v.clear();
    r.forEachOf([&](BeReader &i) { v.push_back(gvm::getBe<T>(i)); });
  }
  static void skipBe(BeReader &r) {
    r.forEachOf([](BeReader &i) { gvm::skipBe<T>(i); });
  }
  static void putLe(LeWriter &w, const std::vector<T> &v) {
    w.putSeqOf(v, [](LeWriter &o, const T &x) { gvm::putLe(o, x); });
  }
  static void getLe(LeReader &r, std::vector<T> &v) {
    v.clear();
    r.forEachOf([&](LeReader &i) { v.push_back(gvm::getLe<T>(i)); });
  }
  static void skipLe(LeReader &r) {
    r.forEachOf([](LeReader &i) { gvm::skipLe<T>(i); });
  }
  static void shows(std::string &out, int, const std::vector<T> &v) {
    showsList(out, v, [](std::string &o, const T &x) { showsValue(o, 0, x); });
  }
};

// A pair: the two components back to back, printed "(a,b)".
template <class A, class B> struct FieldCodec<std::pair<A, B>> {
  using P = std::pair<A, B>;
  static void putBe(BeWriter &w, const P &v) {
    gvm::putBe(w, v.first);
    gvm::putBe(w, v.second);
  }
  static void getBe(BeReader &r, P &v) {
    getBeInto(r, v.first);
    getBeInto(r, v.second);
  }
  static void skipBe(BeReader &r) {
    gvm::skipBe<A>(r);
    gvm::skipBe<B>(r);
  }
  static void putLe(LeWriter &w, const P &v) {
    gvm::putLe(w, v.first);
    gvm::putLe(w, v.second);
  }
  static void getLe(LeReader &r, P &v) {
    getLeInto(r, v.first);
    getLeInto(r, v.second);
  }
  static void skipLe(LeReader &r) {
    gvm::skipLe<A>(r);
    gvm::skipLe<B>(r);
  }
  static void shows(std::string &out, int, const P &v) {
    showsPair(
        out, v.first, v.second, [](std::string &o, const A &a) { showsValue(o, 0, a); },
        [](std::string &o, const B &b) { showsValue(o, 0, b); });
  }
};

// An ordered map: big-endian, count then (key, value) entries; little-endian
// the map marker, count, entries; written in ascending order. Entries are
// inserted as read, a repeated key keeping the later value.
template <class K, class V, class C> struct FieldCodec<std::map<K, V, C>> {
  using M = std::map<K, V, C>;
  static void putBe(BeWriter &w, const M &m) {
    w.putMapOf(
        m, [](BeWriter &o, const K &k) { gvm::putBe(o, k); },
        [](BeWriter &o, const V &v) { gvm::putBe(o, v); });
  }
  static void getBe(BeReader &r, M &m) {
    m.clear();
    r.forEachOf([&](BeReader &i) {
      K k = gvm::getBe<K>(i);
      m.insert_or_assign(std::move(k), gvm::getBe<V>(i));
    });
  }
  static void skipBe(BeReader &r) {
    r.forEachOf([](BeReader &i) {
      gvm::skipBe<K>(i);
      gvm::skipBe<V>(i);
    });
  }
  static void putLe(LeWriter &w, const M &m) {
    w.putMapOf(
        m, [](LeWriter &o, const K &k) { gvm::putLe(o, k); },
        [](LeWriter &o, const V &v) { gvm::putLe(o, v); });
  }
  static void getLe(LeReader &r, M &m) {
    m.clear();
    r.forEachEntry([&](LeReader &i) {
      K k = gvm::getLe<K>(i);
      m.insert_or_assign(std::move(k), gvm::getLe<V>(i));
    });
  }
  static void skipLe(LeReader &r) {
    r.forEachEntry([](LeReader &i) {
      gvm::skipLe<K>(i);
      gvm::skipLe<V>(i);
    });
  }
  static void shows(std::string &out, int prec, const M &m) {
    showsMap(
        out, prec, m, [](std::string &o, const K &k) { showsValue(o, 0, k); },
        [](std::string &o, const V &v) { showsValue(o, 0, v); });
  }
};

// An ordered set: count, then the elements ascending (the little-endian
// form has no marker); printed "fromList [...]". Elements go in at the end
// as read; of equal ones the first stays.
template <class T, class C> struct FieldCodec<std::set<T, C>> {
  using S = std::set<T, C>;
  static void putBe(BeWriter &w, const S &s) {
    w.putSetOf(s, [](BeWriter &o, const T &x) { gvm::putBe(o, x); });
  }
  static void getBe(BeReader &r, S &s) {
    s.clear();
    r.forEachOf([&](BeReader &i) { s.insert(s.end(), gvm::getBe<T>(i)); });
  }
  static void skipBe(BeReader &r) {
    r.forEachOf([](BeReader &i) { gvm::skipBe<T>(i); });
  }
  static void putLe(LeWriter &w, const S &s) {
    w.putSetOf(s, [](LeWriter &o, const T &x) { gvm::putLe(o, x); });
  }
  static void getLe(LeReader &r, S &s) {
    s.clear();
    r.forEachOf([&](LeReader &i) { s.insert(s.end(), gvm::getLe<T>(i)); });
  }
  static void skipLe(LeReader &r) {
    r.forEachOf([](LeReader &i) { gvm::skipLe<T>(i); });
  }
  static void shows(std::string &out, int prec, const S &s) {
    showsSet(out, prec, s, [](std::string &o, const T &x) { showsValue(o, 0, x); });
  }
};

// A map member whose readers keep the first of repeated keys (the form of
// the operation environment), where plain map members keep the later one.
// Written and printed as the map.
template <class M> struct FirstKeyWins {
  M &m;
};
template <class M> FirstKeyWins<M> firstKeyWins(M &m) { return {m}; }

template <class M> struct FieldCodec<FirstKeyWins<M>> {
  using Map = std::remove_const_t<M>;
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  using Plain = FieldCodec<Map>;
  static void putBe(BeWriter &w, const FirstKeyWins<M> &v) { Plain::putBe(w, v.m); }
  static void getBe(BeReader &r, const FirstKeyWins<M> &v) {
    v.m.clear();
    r.forEachOf([&](BeReader &i) {
      K k = gvm::getBe<K>(i);
      V x = gvm::getBe<V>(i);
      v.m.insert(v.m.end(), {std::move(k), std::move(x)});
    });
  }
  static void skipBe(BeReader &r) { Plain::skipBe(r); }
  static void putLe(LeWriter &w, const FirstKeyWins<M> &v) { Plain::putLe(w, v.m); }
  static void getLe(LeReader &r, const FirstKeyWins<M> &v) {
    v.m.clear();
    r.forEachEntry([&](LeReader &i) {
      K k = gvm::getLe<K>(i);
      V x = gvm::getLe<V>(i);
      v.m.insert(v.m.end(), {std::move(k), std::move(x)});
    });
  }
  static void skipLe(LeReader &r) { Plain::skipLe(r); }
  static void shows(std::string &out, int prec, const FirstKeyWins<M> &v) {
    Plain::shows(out, prec, v.m);
  }
};

// ------------------------------------------------------------ core sum types
// Hand-written in GVM/Core*.cpp: their tags differ between the encodings.

template <> struct FieldCodec<Priority> : SkipByReading<Priority> {
  static void putBe(BeWriter &w, const Priority &v) { putPriority(w, v); }
  static void getBe(BeReader &r, Priority &v) { v = getPriority(r); }
  static void putLe(LeWriter &w, const Priority &v) { pokePriority(w, v); }
  static void getLe(LeReader &r, Priority &v) { v = peekPriority(r); }
  static void shows(std::string &out, int prec, const Priority &v) { showsPriority(out, prec, v); }
};

template <> struct FieldCodec<FileId> : SkipByReading<FileId> {
  static void putBe(BeWriter &w, const FileId &v) { putFileId(w, v); }
  static void getBe(BeReader &r, FileId &v) { v = getFileId(r); }
  static void putLe(LeWriter &w, const FileId &v) { pokeFileId(w, v); }
  static void getLe(LeReader &r, FileId &v) { v = peekFileId(r); }
  static void shows(std::string &out, int prec, const FileId &v) { showsPrecFileId(out, prec, v); }
};

// Big-endian only (the session header's version byte); printed bare.
template <> struct FieldCodec<SessionVersion> {
  static void putBe(BeWriter &w, SessionVersion v) { putSessionVersion(w, v); }
  static void getBe(BeReader &r, SessionVersion &v) { v = getSessionVersion(r); }
  static void skipBe(BeReader &r) { (void)getSessionVersion(r); }
  static void shows(std::string &out, int prec, SessionVersion v) {
    showsPrecSessionVersion(out, prec, v);
  }
};

template <class M> struct FieldCodec<FilePathAttr<M>> : SkipByReading<FilePathAttr<M>> {
  static void putBe(BeWriter &w, const FilePathAttr<M> &v) { putFilePathAttr(w, v); }
  static void getBe(BeReader &r, FilePathAttr<M> &v) { v = getFilePathAttr<M>(r); }
  static void putLe(LeWriter &w, const FilePathAttr<M> &v) { pokeFilePathAttr(w, v); }
  static void getLe(LeReader &r, FilePathAttr<M> &v) { v = peekFilePathAttr<M>(r); }
  static void shows(std::string &out, int prec, const FilePathAttr<M> &v) {
    showsFilePathAttr(out, prec, v);
  }
};

// ------------------------------------------------------------ core records

template <class V, RecordOf<SessionData> R> void fields(V &v, R &s) {
  v("sdat_ver", s.sdat_ver);
  v("sdat_id", s.sdat_id);
  v("sdat_env", s.sdat_env);
  v("sdat_ts", s.sdat_ts);
  v("sdat_len", s.sdat_len);
}
constexpr std::string_view recordName(const SessionData &) { return "SessionData"; }

template <class V, RecordOf<MetaDB> R> void fields(V &v, R &m) { v("mdb_file", m.mdb_file); }
constexpr std::string_view recordName(const MetaDB &) { return "MetaDB"; }

} // namespace gvm
