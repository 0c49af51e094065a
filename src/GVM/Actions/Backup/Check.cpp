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

void checkCopy(FileSystem &fs, bool lengthsOnly, const Text &full, const FileId &expected) {
  auto size = fs.fileSize(full);
  if (!size || *size != expected.size) {
    fs.putLine(full + "\t" + Text(kCheckLengthMismatch));
    return;
  }
  if (lengthsOnly)
    return;
  auto actual = localFileId(fs, full);
  if (!actual)
    fs.putLine(full + "\t" + Text(kCheckUnreadable));
  else if (*actual != expected)
    fs.putLine(full + "\t" + Text(kCheckIdMismatch));
}

} // namespace

void checkBackup(FileSystem &fs, bool lengthsOnly, const Text &backupDir) {
  for (const Text &a : listOrEmpty(fs, backupDir)) {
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
        checkCopy(fs, lengthsOnly, joinDirName(backupDir, rel), *expected);
      }
    }
  }
}

} // namespace gvm
