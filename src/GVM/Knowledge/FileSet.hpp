// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file set: the distinct contents named by the facts so far (by file
// index) and their total size, each content counted once.
//
// Byte forms, no tag or marker:
//   little-endian  count n, the n indexes ascending, `_fs_size`: 16 + 8n bytes
//                  ({3,7}, 1000: 02.., 03.., 07.., e8 03 ..)
//   big-endian     the same three fields, 8 bytes each, big-endian
// Readers take a count of zero or less as empty (little-endian; big-endian
// reads a negative count until the input ends), keep the stored size as it
// is, and sort stored indexes that are out of order.

#include "GVM.hpp"
#include "GVM/Fields.hpp"
#include "GVM/Knowledge/SortedSet.hpp"

#include <cstdint>
#include <string>

namespace gvm {

struct FileSet {
  SortedSet<FidIndex> _fs_files;
  int64_t _fs_size = 0;
  bool operator==(const FileSet &) const = default;
};

// Adds the content with index i and size `size` to (files, total) unless it
// is there already. A total beyond 64 bits is a broken invariant (only a
// damaged log or cache holds such sizes): fatal stop "File set size
// overflows: <total> + <size>", with files and total unchanged.
void addToFileSet(SortedSet<FidIndex> &files, int64_t &total, FidIndex i, int64_t size);
inline void addToFileSet(FileSet &fs, FidIndex i, int64_t size) {
  addToFileSet(fs._fs_files, fs._fs_size, i, size);
}

// Printed "FileSet {_fs_files = fromList [3,7], _fs_size = 1000}".
template <class V, RecordOf<FileSet> R> void fields(V &v, R &fs) {
  v("_fs_files", fs._fs_files);
  v("_fs_size", fs._fs_size);
}
constexpr std::string_view recordName(const FileSet &) { return "FileSet"; }

} // namespace gvm
