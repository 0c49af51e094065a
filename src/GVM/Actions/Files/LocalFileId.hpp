// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The identity of a local file: the size the file system reports for the
// opened file and the SHA-1 digest of the bytes read from it in one pass
// (FileSystem::digestFile). The two are not compared: a file that changes
// while it is read yields whatever pair the reads produced.

#include "GVM.hpp"
#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"

namespace gvm {

// The size with the digest of the whole stream, consumed to its end. A read
// error of the stream throws (IOException).
FileId fileIdOfContent(int64_t size, ByteStream &content);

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
