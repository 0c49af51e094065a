// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// STAND-IN (for the lead): minimal versions of the scan's identities and
// transfers (GVM/Actions/Files on another branch), so that backup and
// restore build and run before it lands. Delete this file and StandIns.cpp
// when it is merged (see GVM/Actions/Backup/Services.hpp).

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Storage/Environment.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Knowledge/FileData.hpp"

#include <vector>

namespace gvm::standin {

// The size and SHA-1 digest of the file's content.
[[nodiscard]] Result<FileId> localFileId(FileSystem &fs, const Text &path);
// The paths of the content's known copies under the roots found now.
std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &fd);
// Copies the first candidate that holds the content to `dest`, verified,
// through a temporary renamed onto `dest`.
[[nodiscard]] Result<void> verifiedCopy(ActionContext &ctx, const FileId &f,
                                        const std::vector<Text> &candidates, const Text &dest,
                                        const Text &statusPrefix);
// Links `dest` to the first candidate of the right size.
[[nodiscard]] Result<void> symlinkFromCandidates(ActionContext &ctx, const FileId &f,
                                                 const std::vector<Text> &candidates,
                                                 const Text &dest, const Text &statusPrefix);

} // namespace gvm::standin
