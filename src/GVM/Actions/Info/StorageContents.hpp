// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The storage content listing: every file that one storage holds now
// according to the database, with the file index of its content.

#include "GVM/FileTree.hpp"
#include "GVM/GVMMonad.hpp"

#include <utility>
#include <vector>

namespace gvm {

// A file's path components below the storage root (outermost first) and the
// file index of the content that lies there.
using StorageFileEntry = std::pair<TreePath, FidIndex>;

// Replays the whole database file (no cache) into the state, then lists the
// storage whose id begins with `prefix` (case-sensitive; "" matches every
// id): the leaves of its tree at the latest time, depth first, names in
// ascending byte order. Only storages with a recorded file can be listed.
// Fatal stops, all before anything is listed: the loader's message when the
// file cannot be read, "No storage with this ID found", "Multiple storages
// found: " and the matching ids as a list of quoted texts, ascending.
// REQUIRES: the state as a command starts it (the initial operation
// environment), its knowledge known data alone.
std::vector<StorageFileEntry> listStorageContents(ActionContext &ctx, const Text &prefix);

// The line the "list" command prints for an entry: the components joined
// with "/", ": " and the file index ("photos/2016/a.jpg: 42").
Text showStorageFileEntry(const StorageFileEntry &e);

} // namespace gvm
