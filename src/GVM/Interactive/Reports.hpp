// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's reports: "ls", the "show" reports, "info --storage" and
// "debug". Each prints its result lines with putLine (every verbosity) and
// changes neither the shell status nor the application state.
//
// REQUIRES (all but shortenText): inside a session, the program's
// composite knowledge.

#include "GVM/Interactive/Status.hpp"

#include <cstddef>
#include <string_view>

namespace gvm {

// The first n characters (not bytes) and "...", always: a shortened id
// never equals the id. REQUIRES: n >= 1.
Text shortenText(std::string_view text, size_t n);
inline Text shortenId(std::string_view id) { return shortenText(id, size_t{6}); }

// "ls PATH": the entries of the directory, a directory's name with "/",
// sorted by code point. Locally PATH is joined onto the local directory and
// made canonical ("Warning: " line when it cannot be listed); inside a
// storage it is joinDir'ed onto the storage's directory and looked up at
// the reference time (a file prints its path below the root, nothing
// prints nothing).
void shellListDirectory(const InteractionStatus &s, ActionContext &ctx, const Text &path);

// "show knowledgeSize": ("name",bytes) per part of the knowledge.
void shellShowKnowledgeSize(ActionContext &ctx);
// "show storages": the shortened id of every storage seen, with its newest
// label after one blank when it has labels.
void shellShowStorages(ActionContext &ctx);
// "show unreachable": the contents with no copy on a storage present from
// here (highest index first), then the storages holding copies of them.
void shellShowUnreachable(ActionContext &ctx);
// "show sessions": the sessions of the database file, one header line
// each; the running session is not there yet and a first line says so. A
// database file not made yet lists nothing; one that cannot be read is a
// "Warning: " line, one that is no database a stop (refuseIfNoDatabase).
void shellShowSessions(ActionContext &ctx);
// "show settings": rescan, verbosity level, tracing.
void shellShowSettings(ActionContext &ctx);
// "show stats": facts, files, total size, label TAB value.
void shellShowStats(ActionContext &ctx);

// "info --storage SID": labels, sightings, present roots here, and the
// files and bytes of its tree at the reference time (counted per path).
// An unknown id reports nothing known and 0 files, 0 bytes.
void shellInfoStorage(const InteractionStatus &s, ActionContext &ctx, const Text &sid);

// "debug": the length of the printed leaves of every storage's tree at the
// reference time, every story tree's drawing, and the listing of the
// current directory as completion sees it.
void shellDebugDump(const InteractionStatus &s, ActionContext &ctx);

} // namespace gvm
