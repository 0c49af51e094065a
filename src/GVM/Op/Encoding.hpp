// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of one operation in the operation log (big-endian). A session
// body is such records back to back, with no count, length or separator: the
// tag alone fixes the fields behind it. The session header is a StartSession
// record of the same format.
//
// Field forms:
//   int64      8 bytes, two's complement, most significant first
//   count      1 byte, unsigned (0..255)
//   string     int64 count of characters (not bytes), then each character
//              in UTF-8 (1-4 bytes; surrogates in the 3-byte form)
//   version    1 byte: 0x30 V0, 0x3A V0_1
//   priority   '0' Skip | 'a' DefaultPriority | 'z' AsManyAsPossible |
//              'p' int64 n  (Priority n)
//   fileid     size as 4 bytes big-endian unsigned, then 20 digest bytes
//   prefix     int64 count of bytes, then the bytes
//   abbrev     one character (GVM/Op/Abbreviations.hpp)
//
// Records (tag byte, then the fields):
//   'S' 53  StartSession     version, string session id, string environment
//                            id, int64 time, int64 body length
//   'E' 45  EndSession
//   'L' 4C  AddEnvironmentLabel  string environment id, string label
//   'l' 6C  AddStorageLabel  string storage id, string label
//   's' 73  WithStorage      string storage id, string root path
//   't' 74  WithTag          string tag
//   '_' 5F  WithTag          abbrev (tag found in the tag table)
//   'r' 72  WithPriority     priority
//   'a' 61  WithProperty     string key, string value
//   '^' 5E  WithProperty     abbrev of the key, string value
//   'p' 70  RetailPath       count n, string
//   'P' 50  PatchPath        count a, count b, string
//   'b' 62  BackupPath
//   'i' 69  WithFid          fileid (a size in 0..2^32-1)
//   'j' 6A  WithFid          int64 size, then 20 digest bytes (any other size)
//   'I' 49  WithKnownFid     prefix
//   'R' 52  MarkPath
//   '1' 31  Seen
//   'm' 6D  Mark
//   'M' 4D  SeenMark
//   '0' 30  Missing
//   Nop has no record.
//
// The writer abbreviates every tag and property key found in the tables and
// writes 'i' for every size that fits it, so 'j' appears only for sizes of
// 4 GiB and more (or negative placeholders), which 'i' would cut short.
//
// The reader accepts more than the writer writes: full forms of abbreviated
// texts, unknown abbreviation characters (read as "-"), over-long and
// surrogate character forms, any version in StartSession, prefixes of any
// length. Its failures:
//   DecodeError "not enough bytes"            input ends inside a record
//   DecodeError "Not a valid Unicode code point!"   a character above U+10FFFF
//   DecodeError "Error unserializing SessionVersion: unknown version: <b>"
//   fatal "Wrong tag: (code <n>)"             a tag not in the table above
//   fatal (getPriority)                       a character that is no priority

#include "GVM/BeEncoding.hpp"
#include "GVM/Op/Op.hpp"

#include <array>

namespace gvm {

// Appends a path-edit count as its one byte. A count outside 0..255 is a
// broken invariant ("<what> count does not fit one byte: <n>"), never cut.
void putCountByte(BeWriter &w, int64_t n, const char *what);

// The records of a tag and of a property, shared by the current and the
// legacy form: the abbreviated form ('_' or '^' and one character) when the
// table has the text, else the plain one ('t' text, or 'a' key), then for a
// property its value.
void putTagRecord(BeWriter &w, std::string_view tag);
void putPropertyRecord(BeWriter &w, std::string_view key, std::string_view value);

// Appends the record of `op` (nothing for Nop). A RetailPath or PatchPath
// count outside 0..255 is a broken invariant: the recorder keeps counts in
// range, and a cut count would corrupt every later path of the session.
void putOp(BeWriter &w, const Op &op);

// Reads one record. Throws DecodeError (see above; use runBe for a failure
// value); stops the program on an unknown tag.
Op getOp(BeReader &r);

// The same, decoding into `out` so that a long replay reuses the capacity of
// its texts. On a failure `out` holds some unspecified operation.
void getOpInto(BeReader &r, Op &out);

// Reads a long run of records, keeping one operation of each kind: a record
// is decoded over the previous one of its kind, so the texts of every kind
// keep their capacity even as kinds alternate (decoding into one Op loses
// them at every change of kind).
class OpDecoder {
public:
  // Reads one record, like getOpInto. The operation stays valid until the
  // next call; after a failure the decoder may be used again.
  const Op &next(BeReader &r);

private:
  struct IntoSlot;
  std::array<Op, std::variant_size_v<Op>> slots_;
  size_t current_ = 0;
};

} // namespace gvm
