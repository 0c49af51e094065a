// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is known of one file content: where it was seen (sightings), how many
// sightings carry each priority, and the attributes given to it.
//
// Little-endian form ("s" caches), integers 8 bytes, no tag:
//   _fd_seen        count k, then k sightings ascending, each:
//                     storage id as a text (count, 4 bytes per character),
//                     path as a byte string (byte count, the bytes)
//   _fd_priorities  marker 0A 4B 94 48, count m, then m entries ascending by
//                   priority value: the priority (tag byte 0 Skip,
//                   1 DefaultPriority, 2 Priority + 8-byte n, 3
//                   AsManyAsPossible), then the occurrence count
//   _fd_attrs       count a, then a attributes in list order (tag byte
//                   0 Require + priority, 1 Tag + text, 2 Property + texts)
//   An empty record is 28 bytes.
//
// Big-endian form (plain encoding and inside the "b" caches):
//   _fd_seen        count, then per sighting: storage id as a text (count of
//                   characters, UTF-8), path as a byte string
//   _fd_priorities  count, then per entry: the priority (tag character "0",
//                   "a", "p" + 8-byte n, "z"), the occurrence count
//   _fd_attrs       count, then the attributes ("r", "t", "p" forms)
//
// Readers rebuild the set and the map from entries in any order (sorting
// once, a repeated sighting kept once, a repeated priority key: the later
// entry); counts of zero or less read as empty in the little-endian form.
// Failures are the encodings' own (PeekException, DecodeError).

#include "GVM.hpp"
#include "GVM/BeEncoding.hpp"
#include "GVM/Fields.hpp"
#include "GVM/Knowledge/BoxedVec.hpp"
#include "GVM/Knowledge/MemorySize.hpp"
#include "GVM/Knowledge/PriorityMultiset.hpp"
#include "GVM/Knowledge/SharedText.hpp"
#include "GVM/Knowledge/SmallVec.hpp"
#include "GVM/Knowledge/SortedSet.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree/BeCodec.hpp"
#include "GVM/StoryTree/PathKey.hpp"

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace gvm {

// What a reader of many file records carries from one storage id to the
// next: the id's text buffer, and the encoded bytes and shared copy of the
// id read last. Sightings mostly name the storage of the sighting before,
// whose bytes are then recognised, not decoded again. The bytes are a copy:
// the input behind the reader may have gone back (ReadyPrefix::handBack).
struct SidReadCache {
  Text text;
  Bytes lastBytes;
  SharedText last;
  bool have = false;

  // The id at the reader's position: the one before when its bytes come
  // again, else decode(reader, text) then share(text).
  template <class Reader, class Decode, class Share>
  SharedText read(Reader &r, Decode &&decode, Share &&share) {
    if (have && r.skipIfNext(lastBytes))
      return last;
    size_t start = r.offset();
    decode(r, text);
    last = share(std::string_view(text));
    lastBytes.assign(r.consumedSince(start));
    have = true;
    return last;
  }
};

// One place where a content is: the storage id and the whole path as written
// in the fact (its UTF-8 bytes, not split or normalised), held in one heap
// block of its own.
struct Sighting {
  SharedText sid;
  PathKey path;

  bool operator==(const Sighting &) const = default;
  std::strong_ordering operator<=>(const Sighting &o) const {
    if (auto c = sid <=> o.sid; c != 0)
      return c;
    return path <=> o.path;
  }
};

// A sighting's field form: the storage id as a text, the path as a byte
// string (big-endian, a count of zero or less reads as empty); printed as
// the pair "(sid,path)".
template <> struct FieldCodec<Sighting> : SkipByReading<Sighting> {
  static void putBe(BeWriter &w, const Sighting &s) {
    w.putText(s.sid.str());
    w.putBytes(s.path.view());
  }
  static void getBe(BeReader &r, Sighting &s) {
    SharedText sid(r.getText());
    s = Sighting{std::move(sid), getPathKeyBe(r)};
  }
  static void putLe(LeWriter &w, const Sighting &s) {
    w.putText(s.sid.str());
    w.putBytes(s.path.view());
  }
  static void getLe(LeReader &r, Sighting &s) {
    SharedText sid(r.getText());
    s = Sighting{std::move(sid), PathKey(r.getBytesView())};
  }
  static void shows(std::string &out, int, const Sighting &s) {
    out += '(';
    showsText(out, s.sid.str());
    out += ',';
    showsBytes(out, s.path.view());
    out += ')';
  }
};

// A set of sightings keeps its form in the spare values of the path's form
// byte, so it takes the 24 bytes of one sighting.
template <> struct SmallVecNiche<Sighting> {
  static_assert(std::is_standard_layout_v<Sighting>);
  static constexpr size_t offset = offsetof(Sighting, path) + PathKey::kFormByte;
  static constexpr unsigned char none = 0x80;
  static constexpr unsigned char many = 0x81;
  static_assert(none >= PathKey::kFirstFree && none <= PathKey::kLastFree && many >= PathKey::kFirstFree &&
                many <= PathKey::kLastFree);
};

using Sightings = SortedSet<Sighting, SmallVec<Sighting>>;

// Nearly every content has none.
using FileAttrs = BoxedVec<FilePathAttr<FPFile>>;

struct FileData {
  Sightings _fd_seen;
  PriorityMultiset _fd_priorities;
  FileAttrs _fd_attrs;

  bool operator==(const FileData &) const = default;
};

// Millions of them in the knowledge of a large tree.
static_assert(sizeof(Sighting) == 24 && sizeof(Sightings) == 24 && sizeof(FileAttrs) == 8);
static_assert(sizeof(FileData) == 56);

// The data of a file index that the known data does not hold.
const FileData &emptyFileData();

// One more occurrence of p in the record's multiset.
inline void addPriority(FileData &fd, Priority p) { fd._fd_priorities.add(p); }
// Moves one occurrence from `old` to `now`. Fatal stops (the record is left
// unchanged): "Trying to replace unset priority ..." when no entry has old's
// value, "Wrong multiplicity for priority ..." when its count is not positive.
void replacePriority(Priority old, Priority now, FileData &fd);
// The greatest priority with a positive count, with the stored constructor;
// fatal stop "File with no assigned priority: fromList [...]" when none.
Priority fileWithPriority(const FileData &fd);

// Printed "FileData {_fd_seen = fromList [(\"s\",\"a/b\")], _fd_priorities =
// fromList [...], _fd_attrs = [...]}", a sighting as the pair "(sid,path)".
// The field list writes both forms, sizes the little-endian one and prints;
// the readers below are written by hand (they share storage ids between
// records and build the sets of one without scratch arrays, which the cache
// decodes' speed rests on) and read what the field list writes.
template <class V, RecordOf<FileData> R> void fields(V &v, R &fd) {
  v("_fd_seen", fd._fd_seen);
  v("_fd_priorities", fd._fd_priorities);
  v("_fd_attrs", fd._fd_attrs);
}
constexpr std::string_view recordName(const FileData &) { return "FileData"; }

// With a pool, each storage id is shared with the pool's equal text.
FileData peekFileData(LeReader &r, SharedTextPool *pool = nullptr);
// The same into `fd` (which must be empty), reading each storage id into
// `scratch` (which keeps its capacity from one record to the next).
void peekFileDataInto(LeReader &r, SharedTextPool *pool, SidReadCache &scratch, FileData &fd);
// The same, each storage id replaced by share(id text as a string_view),
// which returns the shared copy.
template <class Share>
void peekFileDataSharingInto(LeReader &r, SidReadCache &scratch, Share &&share, FileData &fd);

FileData getFileData(BeReader &r, SharedTextPool *pool = nullptr);
// The same, each storage id of a sighting replaced by share(id text as a
// string_view), which returns the shared copy; the id is read into
// `scratch`, which keeps its capacity from one record to the next.
template <class Share>
FileData getFileDataSharing(BeReader &r, SidReadCache &scratch, Share &&share);
// The same into `fd`, which must be empty.
template <class Share>
void getFileDataSharingInto(BeReader &r, SidReadCache &scratch, Share &&share, FileData &fd);

void measureHeap(MemoryMeter &m, const FileData &fd);

// Moving a reader past one record of either form without building it, for
// a reader that hands a run of records to another thread. `scratch` is kept
// from one record to the next. False when the record reads its counts as
// "to the end of the input"; the encoding's failure is thrown where the
// record is damaged. Where a record skips without a failure, its reader
// stops at the same place.
struct FileDataSkipper {
  Text text;
  std::string_view lastSid;
  // Called with each storage id decoded (not with one that repeats the id
  // before it), when set.
  std::function<void(const Text &)> onId;

  bool skipBinary(BeReader &r);
  bool skip(LeReader &r);
};

template <> struct FieldCodec<FileData> : RecordCodec<FileData> {
  static void getBe(BeReader &r, FileData &fd) { fd = getFileData(r); }
  static void getLe(LeReader &r, FileData &fd) { fd = peekFileData(r); }
};

namespace detail {
void getFileDataRest(BeReader &r, FileData &fd);
void peekFileDataRest(LeReader &r, FileData &fd);
} // namespace detail

// Records of one sighting and one priority (most of them) are read without
// scratch arrays.
template <class Share>
void peekFileDataSharingInto(LeReader &r, SidReadCache &scratch, Share &&share, FileData &fd) {
  auto sighting = [&] {
    SharedText sid = scratch.read(
        r, [](LeReader &i, Text &t) { i.getTextInto(t); }, share);
    return Sighting{std::move(sid), PathKey(r.getBytesView())};
  };
  int64_t n = r.getInt64();
  if (n == 1) {
    fd._fd_seen.assignOne(sighting());
  } else if (n > 1) {
    std::vector<Sighting> seen;
    for (; n > 0; --n)
      seen.push_back(sighting());
    fd._fd_seen = Sightings::fromUnordered(std::move(seen));
  }
  detail::peekFileDataRest(r, fd);
}

template <class Share>
void getFileDataSharingInto(BeReader &r, SidReadCache &scratch, Share &&share, FileData &fd) {
  auto sighting = [&] {
    SharedText sid = scratch.read(
        r, [](BeReader &i, Text &t) { i.getTextInto(t); }, share);
    return Sighting{std::move(sid), getPathKeyBe(r)};
  };
  int64_t n = r.getInt64();
  if (n == 1) { // most contents: no scratch array
    fd._fd_seen.assignOne(sighting());
  } else if (n != 0) {
    std::vector<Sighting> seen;
    for (; n != 0; n = n < 0 ? n : n - 1)
      seen.push_back(sighting());
    fd._fd_seen = Sightings::fromUnordered(std::move(seen));
  }
  detail::getFileDataRest(r, fd);
}

template <class Share>
FileData getFileDataSharing(BeReader &r, SidReadCache &scratch, Share &&share) {
  FileData fd;
  getFileDataSharingInto(r, scratch, share, fd);
  return fd;
}

} // namespace gvm
