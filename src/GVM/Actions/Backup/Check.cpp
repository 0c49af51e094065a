// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Check.hpp"

#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/Text.hpp"

namespace gvm {

namespace {

std::vector<Text> listOrEmpty(FileSystem &fs, const Text &dir) {
  auto names = listDirectoryFS(fs, dir);
  return names ? std::move(*names) : std::vector<Text>{};
}

// Whether the copy was found damaged (its line printed).
bool checkCopy(FileSystem &fs, bool lengthsOnly, const PlaceBelow &place,
               const FileId &expected) {
  const Text full = place.path();
  if (fs.statBelow(place).kind != PlaceStatus::Kind::RegularFile) {
    fs.putLine(full + "\t" + Text(kCheckNotRegularFile));
    return true;
  }
  auto size = fs.fileSize(full);
  if (!size || *size != expected.size) {
    fs.putLine(full + "\t" + Text(kCheckLengthMismatch));
    return true;
  }
  if (lengthsOnly)
    return false;
  auto actual = localFileId(fs, full);
  if (!actual)
    fs.putLine(full + "\t" + Text(kCheckUnreadable));
  else if (*actual != expected)
    fs.putLine(full + "\t" + Text(kCheckIdMismatch));
  return !actual || *actual != expected;
}

} // namespace

Result<int64_t> checkBackup(FileSystem &fs, bool lengthsOnly, const Text &backupDir) {
  auto top = listDirectoryFS(fs, backupDir);
  if (!top)
    return fail(top.error());
  int64_t damaged = 0;
  for (const Text &a : *top) {
    if (charCount(a) != 2)
      continue;
    Text dirA = joinDirName(backupDir, a);
    for (const Text &b : listOrEmpty(fs, dirA)) {
      if (charCount(b) != 2)
        continue;
      for (const Text &n : listOrEmpty(fs, joinDirName(dirA, b))) {
        Text rel = a + "/" + b + "/" + n;
        auto expected = parseFileIdName(rel);
        if (!expected)
          continue;
        if (checkCopy(fs, lengthsOnly, PlaceBelow{backupDir, {a, b, n}}, *expected))
          ++damaged;
      }
    }
  }
  return damaged;
}

} // namespace gvm
