// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two stored forms of an operation environment, written at the head of
// the cache files ahead of the knowledge. Both write the nine fields in
// declaration order, back to back, with no tag, length or padding; the end
// is found only by reading.
//
// Big-endian ("b" caches; BeEncoding field forms):
//   _openv_envid     00 | 01 string
//   _openv_ts        00 | 01 int64
//   _openv_storage   00 | 01 string storage id, string root path
//   _openv_priority  00 | 01 priority ('0' | 'a' | 'z' | 'p' int64)
//   _openv_fid       00 | 01 fileid (4-byte size, 20 digest bytes)
//   _openv_path      string
//   _openv_tags      int64 count, then the tags ascending, as strings
//   _openv_props     int64 count, then key string, value string, ascending
//   _openv_fids      the registry's big-endian form (GVM/FidStore.hpp)
// A string is an int64 count of characters, then their UTF-8 bytes. Any
// non-zero optional byte reads as present. initialOpEnv is 53 bytes of 00.
//
// Little-endian ("s" caches; LeEncoding field forms):
//   _openv_envid     00 | 01 string
//   _openv_ts        00 | 01 int64
//   _openv_storage   00 | 01 string storage id, string root path
//   _openv_priority  00 | 01 priority (index byte 0..3; index 2 + int64 n)
//   _openv_fid       00 | 01 fileid (int64 size, int64 length, digest)
//   _openv_path      string
//   _openv_tags      int64 count, then the tags ascending, as strings
//   _openv_props     marker 0A 4B 94 48, int64 count, then key, value
//   _openv_fids      the registry's little-endian form (GVM/FidStore.hpp)
// A string is an int64 count of characters, then 4 bytes per code point.
// An optional byte above 01 fails with "Sum tag invalid". initialOpEnv is
// 65 bytes.
//
// Readers rebuild sets and maps from the stored run as written; a run that
// is out of order or repeats a key is not reported (the set or map then
// holds each key once).

#include "GVM/Fields.hpp"
#include "GVM/Op/Op.hpp"

#include <optional>
#include <string_view>

namespace gvm {

// The forms are those of OpEnv's field list (GVM/Op/Op.hpp, GVM/Fields.hpp).
// Appends the big-endian form. Stops the program where putFileId does (a
// size beyond 32 bits) for the current file or a registered one.
inline void putOpEnv(BeWriter &w, const OpEnv &env) { putBe(w, env); }
// Reads the big-endian form; throws DecodeError ("not enough bytes", "Not a
// valid Unicode code point!") and stops on a character that is no priority.
inline OpEnv getOpEnv(BeReader &r) { return getBe<OpEnv>(r); }

// The little-endian form, in the two passes of LeWriter.
inline void pokeOpEnv(LeWriter &w, const OpEnv &env) { putLe(w, env); }
// Throws PeekException with the reader's messages.
inline OpEnv peekOpEnv(LeReader &r) { return getLe<OpEnv>(r); }
// The exact byte length of the little-endian form.
inline size_t sizeOpEnv(const OpEnv &env) { return static_cast<size_t>(sizeLe(env)); }

// Where the big-endian / little-endian form that begins `in` ends, found
// without building its registry (the rest of the input can then be read
// while the environment is). Nothing when the end does not plainly show:
// whatever would fail, or reads on to the end of the input, or skips a
// registry form its skipper refuses. A length given is where the reader of
// that form stops when the form reads without a failure; callers still
// check that. The reader forms read from the reader's place (the start of
// an input, possibly one still being written).
std::optional<size_t> binaryOpEnvLength(BeReader start);
std::optional<size_t> storeOpEnvLength(LeReader start);
inline std::optional<size_t> binaryOpEnvLength(std::string_view in) {
  return binaryOpEnvLength(BeReader(in));
}
inline std::optional<size_t> storeOpEnvLength(std::string_view in) {
  return storeOpEnvLength(LeReader(in));
}

} // namespace gvm
