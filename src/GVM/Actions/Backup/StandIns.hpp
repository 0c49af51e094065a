// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// STAND-IN (for the lead): minimal versions of services that other
// branches build (recording: GVM/Actions/Ops; storages: GVM/Actions/Storage;
// identities and transfers: GVM/Actions/Files), so that backup and restore
// build and run before those land. Delete this file and StandIns.cpp when
// they are merged (see GVM/Actions/Backup/Services.hpp).

#include "GVM/Actions/Common.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Op/Op.hpp"

#include <functional>
#include <map>
#include <vector>

namespace gvm::standin {

// Encodes the operation into the session's buffer and applies it to the
// operation environment and the knowledge.
void recordOp(ActionContext &ctx, const Op &op);
// Moves the current path to `path` (RetailPath steps).
void recordPath(ActionContext &ctx, const Text &path);
// WithKnownFid when the registry holds the identity, else WithFid.
void recordFid(ActionContext &ctx, const FileId &f);
// WithStorage (sid, root without trailing "/") unless already current.
void recordStorage(ActionContext &ctx, const Text &sid, const Text &root);

// Storage id -> the roots where this environment finds it now.
using EnvironmentRoots = std::map<Text, std::vector<Text>, std::less<>>;
// "Env: <id>" (Timid), then the roots whose ".gvm-id" reads back as the id.
EnvironmentRoots showEnvironment(ActionContext &ctx);
// The id in dir's ".gvm-id", or a new storage set up there.
[[nodiscard]] Result<Text> storageIdOrInit(ActionContext &ctx, const Text &dir);
// The path on no storage.
RichPath localRichPath(FileSystem &fs, const Text &path);
// The path on the nearest storage at or above it; a new storage at the
// path itself when none holds it.
[[nodiscard]] Result<RichPath> resolveRichPath(ActionContext &ctx, const Text &path);

// The size and SHA-1 digest of the file's content.
[[nodiscard]] Result<FileId> localFileId(FileSystem &fs, const Text &path);
// The paths of the content's known copies under the roots found now.
std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &fd);
// Copies the first candidate that holds the content to `dest`, verified.
[[nodiscard]] Result<void> verifiedCopy(ActionContext &ctx, const FileId &f,
                                        const std::vector<Text> &candidates, const Text &dest,
                                        const Text &statusPrefix);
// Links `dest` to the first candidate of the right size.
[[nodiscard]] Result<void> symlinkFromCandidates(ActionContext &ctx, const FileId &f,
                                                 const std::vector<Text> &candidates,
                                                 const Text &dest, const Text &statusPrefix);

} // namespace gvm::standin
