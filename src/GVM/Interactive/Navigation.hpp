// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell actions that change the shell status: "cd", the three "cs"
// forms, the two "ct" forms, "commit" and "quit". They leave the
// application state as they found it and record nothing; only "cs" with a
// prefix that selects no single storage prints (one line, at every
// verbosity).

#include "GVM/Interactive/Status.hpp"
#include "GVM/Knowledge/LabelMap.hpp"

#include <string_view>
#include <vector>

namespace gvm {

// "cd" DIR. Locally: DIR joined onto the local directory by the ordinary
// join, made canonical by the file system; it becomes the local directory
// when it is an existing directory (links followed), else nothing changes.
// Inside a storage: joinDir of the storage's directory and DIR, stored
// without any check against the storage's tree. Prints nothing.
void changeDirectory(InteractionStatus &s, ActionContext &ctx, const Text &dir);

// The keys of the map that begin with `prefix`, in ascending key order.
std::vector<Text> storagesWithPrefix(std::string_view prefix, const LabelMap &storages);

// "cs" PREFIX against the storages the knowledge has seen: exactly one id
// beginning with the prefix becomes the current context (whole id); none
// prints "No storage id starting with <prefix>", several print "<n>
// storages starting with <prefix>. Use a more specific id", and the status
// stays as it was. An id that is a prefix of another counts both.
// REQUIRES: a knowledge with the seen storages.
void changeStorage(InteractionStatus &s, ActionContext &ctx, const Text &prefix);

// "cs": the current context becomes Local.
void changeToLocal(InteractionStatus &s);
// "cs -": the current and the previous context swap.
void changeToPreviousContext(InteractionStatus &s);
// "ct" "*" and "ct" TIME.
inline void changeTimeMerged(InteractionStatus &s) { set_is_time(s, TimeSpec::Merged()); }
inline void changeTime(InteractionStatus &s, TimeStamp t) { set_is_time(s, TimeSpec::At(t)); }
// "quit" and "commit".
inline void quitShell(InteractionStatus &s) { set_is_quit(s, true); }
inline void commitShell(InteractionStatus &s) { set_is_commit(s, true); }

} // namespace gvm
