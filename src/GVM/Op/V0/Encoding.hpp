// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The legacy record of one operation, as the bodies of V0 sessions hold it
// (big-endian). Records follow each other with nothing between; the tag
// fixes the fields. Field forms as in the current format
// (GVM/Op/Encoding.hpp): int64, count byte, string (character count, then
// UTF-8), version byte, fileid (4-byte size, 20 digest bytes), prefix
// (int64 byte count, then the bytes).
//
//   'S' 53  StartSession     version, string, string, int64 time, int64
//   'E' 45  EndSession
//   'L' 4C  AddEnvironmentLabel  string, string
//   'l' 6C  AddStorageLabel  string, string
//   's' 73  WithStorage      string, string
//   'r' 72  WithRequire      requirement
//   'T' 54  MTag             string
//   'p' 70  RetailPath       count, string
//   'P' 50  PatchPath        count, count, string
//   'b' 62  BackupPath
//   'i' 69  WithFid          fileid
//   'I' 49  WithKnownFid     prefix
//   't' 74  WithTag          string       '_' 5F  WithTag  abbrev
//   'a' 61  WithProperty     string, string
//   '^' 5E  WithProperty     abbrev of the key, string
//   '1' 31  Seen   'm' 6D  Mark   'M' 4D  SeenMark   '0' 30  Missing
//
// A requirement is a merge as its priority ('0' | 'a' | 'z' | 'p' int64),
// an override as '!' followed by its priority.
//
// The tool only reads this format; the writer exists so that every record
// can be shown to read back as written.
//
// Reading fails with DecodeError ("not enough bytes", "Not a valid Unicode
// code point!", the unknown-version message) and stops the program on a tag
// outside the table ("Wrong tag: (code <n>)", 'R' and 'j' included), on an
// unknown requirement code and on a character that is no priority after '!'.

#include "GVM/BeEncoding.hpp"
#include "GVM/Op/V0/Op.hpp"

#include <span>

namespace gvm::v0 {

void putRequirement(BeWriter &w, const Requirement &r);
// Reads the rest of a requirement whose code `c` was already read.
Requirement getRequirement(char32_t c, BeReader &r);

// Appends the record of `op`. A path count outside 0..255 is a broken
// invariant, as in the current writer; a size beyond 32 bits stops where
// putFileId does.
void putV0Op(BeWriter &w, const Op &op);
// The number of operations (int64), then each record.
void putV0OpList(BeWriter &w, std::span<const Op> ops);

// Reads one record (see above).
Op getV0Op(BeReader &r);

} // namespace gvm::v0
