// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resolving a path to the storage that holds it: the nearest directory at
// or above the path that holds an identity file (one that cannot be read,
// or holds no id, is a failure). Where no storage holds
// a path, the user chooses which of its directories becomes a new one.
//
// The storage cache (_st_storages) remembers, for every directory whose
// identity file a lookup tried to read, the id read or that there was
// none; it is trusted until it is emptied (by the scan, backup and
// restore) or an entry removed, so each identity file is read at most once
// in between.

#include "GVM/Actions/Common.hpp"
#include "GVM/GVMMonad.hpp"

#include <optional>
#include <vector>

namespace gvm {

// The rich path of `path` on the innermost storage whose root is the
// canonical path or one of its ancestors: each candidate directory is taken
// from the storage cache, or read and entered there, path first, up to the
// first storage root. Nothing when none is found (or the canonical path has
// no components), and nothing at the first identity file that is there but
// gives no id (readStorageIdentity), which is not entered. Asks nothing,
// prints nothing; its only change is new cache entries.
std::optional<RichPath> lookupRichPath(ActionContext &ctx, const Text &path);

// The rich path of a directory, or of a path where nothing exists, on the
// storage that holds it (see lookupRichPath); says "Forcing storage on
// <path>" (Chatty) and, when found, "Found <rich path>" (Timid).
// When no storage holds it the user chooses a root among the canonical
// path and its ancestors ("No storage for <path>", "Create one", then
// "<n> - <dir>" lines, proposed answer "1"); the storage is set up there
// (initStorage), the root's cache entry removed, and the path resolved
// once more. Failures:
//  - an identity file on the way that is there but gives no id: its
//    failure (readStorageIdentity's text), before any question;
//  - an answer that is none of the numbers: asked again in mode Ask, a
//    failure otherwise (the answer could only repeat); a failure at once
//    when there is no candidate at all;
//  - the set-up's failure, unchanged;
//  - the new storage not found by the repeated resolution (its identity
//    file cannot be read back): a failure, never a second question.
// REQUIRES: inside a session.
[[nodiscard]] Result<RichPath> storageOfPath(ActionContext &ctx, const Text &path);

// The rich path of `path`, which must lie on a storage. An existing file
// is resolved through its directory part (everything up to its last "/",
// or "./"), its name joined to the result as written; any other path
// through storageOfPath itself. REQUIRES: inside a session.
[[nodiscard]] Result<RichPath> resolveRichPath(ActionContext &ctx, const Text &path);

// resolveRichPath for a path that must be there: where there is neither a
// file nor a directory it fails with "<path>: does not exist" before any
// storage is looked for, so no question is asked and nothing is set up.
// REQUIRES: inside a session.
[[nodiscard]] Result<RichPath> resolveExistingRichPath(ActionContext &ctx, const Text &path);
// The same, the label of a storage it sets up put at the end of `labels`
// instead of recorded: a command that resolves several paths records them
// once all its questions are answered (see setUpStorage).
[[nodiscard]] Result<RichPath> resolveExistingRichPath(ActionContext &ctx, const Text &path,
                                                       std::vector<op::AddStorageLabel> &labels);

} // namespace gvm
