// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileSet.hpp"

#include "GVM/Error.hpp"
#include "GVM/Show.hpp"

#include <algorithm>
#include <string>

namespace gvm {

void addToFileSet(SortedSet<FidIndex> &files, int64_t &total, FidIndex i, int64_t size) {
  int64_t sum = 0;
  if (__builtin_add_overflow(total, size, &sum)) {
    if (files.contains(i))
      return;
    fatalError("File set size overflows: " + std::to_string(total) + " + " + std::to_string(size));
  }
  if (files.insert(i))
    total = sum;
}

void showsFileSet(std::string &out, int prec, const FileSet &fs) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "FileSet {_fs_files = ";
    showsSet(out, 0, fs._fs_files, [](std::string &o, FidIndex i) { showsInt(o, 0, i); });
    out += ", _fs_size = ";
    showsInt(out, 0, fs._fs_size);
    out += '}';
  });
}

void putFileSet(BeWriter &w, const FileSet &fs) {
  w.putListOf(fs._fs_files, [](BeWriter &o, FidIndex i) { o.putInt64(i); });
  w.putInt64(fs._fs_size);
}

namespace {
// Room for the indexes a count announces, never more than the rest of the
// input holds at 8 bytes each.
size_t indexBound(int64_t count, size_t remaining) {
  return count <= 0 ? 0 : std::min(static_cast<size_t>(count), remaining / 8);
}
} // namespace

FileSet getFileSet(BeReader &r) {
  std::vector<FidIndex> files;
  int64_t n = r.getInt64();
  files.reserve(indexBound(n, r.remaining()));
  for (; n != 0; n = n < 0 ? n : n - 1)
    files.push_back(r.getInt64());
  FileSet fs;
  fs._fs_files = SortedSet<FidIndex>::fromUnordered(std::move(files));
  fs._fs_size = r.getInt64();
  return fs;
}

void pokeFileSet(LeWriter &w, const FileSet &fs) {
  w.putCount(fs._fs_files.size());
  pokeFileSetFiles(w, fs._fs_files, [&](LeWriter &o) { o.putInt64(fs._fs_size); });
}

FileSet peekFileSet(LeReader &r) {
  std::vector<FidIndex> files;
  int64_t n = r.getInt64();
  files.reserve(indexBound(n, r.remaining()));
  for (; n > 0; --n)
    files.push_back(r.getInt64());
  FileSet fs;
  fs._fs_files = SortedSet<FidIndex>::fromUnordered(std::move(files));
  fs._fs_size = r.getInt64();
  return fs;
}

} // namespace gvm
