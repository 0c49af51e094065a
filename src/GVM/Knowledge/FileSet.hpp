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
#include "GVM/BeEncoding.hpp"
#include "GVM/Knowledge/SortedSet.hpp"
#include "GVM/LeEncoding.hpp"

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

// "FileSet {_fs_files = fromList [3,7], _fs_size = 1000}"
void showsFileSet(std::string &out, int prec, const FileSet &fs);

void putFileSet(BeWriter &w, const FileSet &fs);
FileSet getFileSet(BeReader &r);
void pokeFileSet(LeWriter &w, const FileSet &fs);
// The indexes ascending, 8 bytes each; then runs `then` (the size, or nothing).
template <class K> void pokeFileSetFiles(LeWriter &w, const SortedSet<FidIndex> &files, K &&then) {
  for (FidIndex i : files)
    w.putInt64(i);
  then(w);
}
FileSet peekFileSet(LeReader &r);
inline int64_t sizeFileSet(const FileSet &fs) {
  return 16 + 8 * static_cast<int64_t>(fs._fs_files.size());
}

} // namespace gvm
