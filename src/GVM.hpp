// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core value types: file identity, priority, path attributes, session
// header data and the database location, with their printed forms and their
// forms in both record encodings.

#include "GVM/BeEncoding.hpp"
#include "GVM/Utils/DigestBytes.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Text.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace gvm {

using TimeStamp = int64_t; // whole seconds since 1970-01-01T00:00:00 UTC
using FidIndex = int64_t;  // 1-based index of a registered FileId

// The name of the identity file at the root of every storage.
inline constexpr std::string_view storageMarkerName = ".gvm-id";

// ---------------------------------------------------------------- FileId
// A content's identity: its size and its 20-byte SHA-1 digest (held inline:
// a registry keeps millions of them).
struct FileId {
  int64_t size = 0;
  DigestBytes digest;

  bool operator==(const FileId &) const = default;
  // Size first (signed), then the digest as unsigned bytes.
  std::strong_ordering operator<=>(const FileId &o) const {
    if (auto c = size <=> o.size; c != 0)
      return c;
    return digest <=> o.digest;
  }
};
static_assert(sizeof(FileId) <= 32);

// The bytes of n, least significant first, k of them (k >= 1; none for a
// smaller k): two's complement, continued with 0 or 255 beyond the eighth.
std::vector<uint8_t> intToBytes(int64_t n, int k);
// A placeholder identity for a number: size n, digest intToBytes(n, 20).
FileId fileIdFromInt(int64_t n);
// The size rounded up to a multiple of 4096 (0 stays 0); wraps like 64-bit
// arithmetic at the ends of the range instead of overflowing.
int64_t roundedFileSize(const FileId &f);

// ---------------------------------------------------------------- Priority
// Ordered by value (Skip -1, DefaultPriority 1, Priority n, AsManyAsPossible
// 10); equality is structural, so Priority 1 and DefaultPriority compare the
// same but are not equal.
class Priority {
public:
  enum class Kind : uint8_t { Skip = 0, DefaultPriority = 1, Numbered = 2, AsManyAsPossible = 3 };

  constexpr Priority() = default; // DefaultPriority
  static constexpr Priority skip() { return Priority(Kind::Skip, 0); }
  static constexpr Priority defaultPriority() { return Priority(Kind::DefaultPriority, 0); }
  static constexpr Priority numbered(int64_t n) { return Priority(Kind::Numbered, n); }
  static constexpr Priority asManyAsPossible() { return Priority(Kind::AsManyAsPossible, 0); }

  constexpr Kind kind() const { return kind_; }
  // The number of a Numbered priority (0 for the others).
  constexpr int64_t number() const { return n_; }
  constexpr int64_t value() const {
    switch (kind_) {
    case Kind::Skip:
      return -1;
    case Kind::DefaultPriority:
      return 1;
    case Kind::Numbered:
      return n_;
    case Kind::AsManyAsPossible:
      return 10;
    }
    return 0;
  }

  // The byte of a priority's object representation that holds its kind,
  // never a value beyond the four kinds': a container may keep tags of its
  // own in the others.
  static constexpr size_t kindByte();

  constexpr bool operator==(const Priority &o) const { return kind_ == o.kind_ && n_ == o.n_; }
  constexpr std::weak_ordering operator<=>(const Priority &o) const {
    return value() <=> o.value();
  }

private:
  constexpr Priority(Kind k, int64_t n) : kind_(k), n_(n) {}
  Kind kind_ = Kind::DefaultPriority;
  int64_t n_ = 0;
};

constexpr size_t Priority::kindByte() {
  static_assert(std::is_standard_layout_v<Priority> && sizeof(Kind) == 1);
  return offsetof(Priority, kind_);
}

// ---------------------------------------------------------------- FilePathAttr
// Marker types: never instantiated, always equal, printed as nothing.
struct FPFile { // attribute of a file content
  bool operator==(const FPFile &) const = default;
};
struct FPPath { // attribute of a path
  bool operator==(const FPPath &) const = default;
};

struct AttrRequire {
  Priority priority;
  bool operator==(const AttrRequire &) const = default;
};
struct AttrTag {
  Text tag;
  bool operator==(const AttrTag &) const = default;
};
struct AttrProperty {
  Text key;
  Text value;
  bool operator==(const AttrProperty &) const = default;
};

// An attribute of a file content (FPFile) or of a path (FPPath); the marker
// only keeps the two apart at compile time. The alternatives are in
// constructor order (Require 0, Tag 1, Property 2): the little-endian form
// stores that index. Equality is structural (Require compares priorities
// with Priority's ==).
template <class Marker> struct FilePathAttr {
  std::variant<AttrRequire, AttrTag, AttrProperty> attr;
  bool operator==(const FilePathAttr &) const = default;
};

// ---------------------------------------------------------------- sessions
enum class SessionVersion : uint8_t { V0 = 0, V0_1 = 1 };

struct SessionData {
  SessionVersion sdat_ver = SessionVersion::V0_1;
  Text sdat_id;
  Text sdat_env;
  TimeStamp sdat_ts = 0;
  int64_t sdat_len = 0;
};

struct MetaDB {
  Text mdb_file;
};

// ---------------------------------------------------------------- printing
// Each shows* appends the value's printed form at precedence `prec` (0 alone
// or as a record field, 11 as a constructor's argument) to `out`; each show*
// gives the form alone. A list of values prints with showsList and the
// shows* at precedence 0: "[Skip,Priority 2]".
void showsPriority(std::string &out, int prec, const Priority &p);
std::string showPriority(const Priority &p);
// "FileId(5, \"aaf4...\")", never parenthesised.
void showsPrecFileId(std::string &out, int prec, const FileId &f);
std::string showFileId(const FileId &f);
template <class M> void showsFilePathAttr(std::string &out, int prec, const FilePathAttr<M> &a);
template <class M> std::string showFilePathAttr(const FilePathAttr<M> &a);
void showsPrecSessionVersion(std::string &out, int prec, SessionVersion v);
std::string showSessionVersion(SessionVersion v);
// SessionData and MetaDB print through their field lists (GVM/Fields.hpp).
// "V0_1 <id> <env> <time> <len>": id and environment unquoted, the time as
// showTimeStamp text, no line break.
std::string formatSessionData(const SessionData &s);

// ---------------------------------------------------------------- big-endian
// Readers throw DecodeError (see BeEncoding.hpp) and leave nothing partial.
void putPriority(BeWriter &w, const Priority &p);
// Fatal stop "src/GVM:(202,5)-(206,36): ..." on a character that is no
// priority tag; a decode failure when the input runs out.
Priority getPriority(BeReader &r);
// 24 bytes. A size outside 0..2^32-1 does not fit the 4-byte size field,
// and a digest other than 20 bytes does not fit its field: both are fatal
// stops, nothing written (callers write wide sizes in a wider record).
void putFileId(BeWriter &w, const FileId &f);
// The size comes back unsigned (0..2^32-1). The 24 bytes are read one by
// one: a short input fails with "not enough bytes" at the end of the input.
FileId getFileId(BeReader &r);
void putSessionVersion(BeWriter &w, SessionVersion v);
// The session header's version byte, written directly.
void putVersionV0(BeWriter &w);
void putVersionV0_1(BeWriter &w);
// A decode failure for a byte other than 0x30 and 0x3A.
SessionVersion getSessionVersion(BeReader &r);
template <class M> void putFilePathAttr(BeWriter &w, const FilePathAttr<M> &a);
// Fatal stop "src/GVM:(214,5)-(217,40): ..." on an unknown first tag, and
// the priority's fatal stop on an unknown tag after "r".
template <class M> FilePathAttr<M> getFilePathAttr(BeReader &r);

// ---------------------------------------------------------------- little-endian
// Readers throw PeekException (see LeEncoding.hpp); size* give the exact
// byte count that poke* writes.
int64_t sizePriority(const Priority &p);
void pokePriority(LeWriter &w, const Priority &p);
Priority peekPriority(LeReader &r);
int64_t sizeFileId(const FileId &f);
void pokeFileId(LeWriter &w, const FileId &f);
FileId peekFileId(LeReader &r);
template <class M> int64_t sizeFilePathAttr(const FilePathAttr<M> &a);
template <class M> void pokeFilePathAttr(LeWriter &w, const FilePathAttr<M> &a);
template <class M> FilePathAttr<M> peekFilePathAttr(LeReader &r);

// ---------------------------------------------------------------- backup names
// ("aa/f4", "aaf4...434d_5"): where a backup storage keeps a content.
std::pair<Text, Text> fileIdNames(const FileId &f);
// The inverse of fileIdNames joined with "/"; absent for any other path.
std::optional<FileId> parseFileIdName(std::string_view path);

} // namespace gvm
