// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checking a backup directory against the names of its copies.
//
// Every copy lies at D/d1d2/d3d4/<digest>_<size> (fileIdNames), so its name
// says what it must hold. The check walks the two directory levels and the
// files below them in ascending name order, and prints one line for each
// copy that does not hold what its name says: its full path, a TAB and
// "Length mismatch" (the size differs, or cannot be read), "Unable to
// compute file ID" (the content cannot be read) or "File ID mismatch" (the
// content's identity differs). A sound copy prints nothing. Names that are
// not the canonical name of some identity (the identity file, stray files,
// upper-case digits, a copy under the wrong directories) are passed over.
//
// It needs no database and no session, records nothing and changes no
// file; a directory below the backup directory that cannot be listed counts
// as empty. With `lengthsOnly` no content is read; otherwise each copy whose
// size matches is read once.

#include "GVM/FS/FileSystem.hpp"

namespace gvm {

inline constexpr std::string_view kCheckLengthMismatch = "Length mismatch";
inline constexpr std::string_view kCheckUnreadable = "Unable to compute file ID";
inline constexpr std::string_view kCheckIdMismatch = "File ID mismatch";
// A symbolic link (or anything else but a regular file) at a copy's name, or
// on the way to it, holds no copy: a link to the original would otherwise
// pass for a second copy.
inline constexpr std::string_view kCheckNotRegularFile = "Not a regular file";

// "<dir>: not a backup directory (no .gvm-id)".
Text notABackupDirectoryText(const Text &dir);

// Prints the lines through putLine, each as soon as its copy is checked,
// and gives their number. Fails, before anything is printed, with the file
// system's text when the backup directory itself cannot be listed (it does
// not exist, is no directory, may not be read), and with
// notABackupDirectoryText when its listing holds no storage identity file
// (every backup directory has one from its first backup on: a scanned tree
// or the directory above a backup is none): a check of nothing is no sound
// backup.
[[nodiscard]] Result<int64_t> checkBackup(FileSystem &fs, bool lengthsOnly, const Text &backupDir);

} // namespace gvm
