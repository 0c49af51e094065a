// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The identity of a local file: the count of the bytes read from it in one
// pass and their SHA-1 digest (FileSystem::digestFile). The size the file
// system reports is not taken: it may be wrong (a procfs file says 0, a
// sysfs file 4096), and a file that changes while it is read yields the
// identity of the bytes the reads produced.

#include "GVM.hpp"
#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"

namespace gvm {

// The identity of the file, with a copy of its first bytes (at most
// headLimit of them) and whether they are all of it.
using FileIdAndHead = FileDigest;
[[nodiscard]] Result<FileIdAndHead> localFileIdAndHead(FileSystem &fs, const Text &path,
                                                       size_t headLimit);

// The identity of the file at the path, read through the file system only;
// the file system's error text when it cannot be opened or read (a
// directory, a missing path). Prints nothing, records nothing.
[[nodiscard]] Result<FileId> localFileId(FileSystem &fs, const Text &path);

} // namespace gvm
