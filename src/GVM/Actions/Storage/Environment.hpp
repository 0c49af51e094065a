// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The environment: the machine and account the tool runs from, its
// identity file, and the storages reachable from it now.
//
// The environment identity file ("env-id" in the application data
// directory):
//   content   the environment id and nothing else: no header, no line end,
//             no length. Read whole; nothing is trimmed or validated, so an
//             empty file holds the empty id.
//   encoding  text; the ids the tool writes are 32 lower-case hexadecimal
//             digits (a random UUID without hyphens).
//   writing   once, by one append of a new id, and only when nothing is at
//             that path yet.

#include "GVM/GVMMonad.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

inline constexpr std::string_view kEnvironmentIdFileName = "env-id";

// The id held in "env-id" of the application data directory `appDir`.
// When there is no such file: a new random id, the directory created (not
// its parents) and the id appended to the file. A file that exists but
// cannot be read, and a failure to create the directory or to write the
// file, are fatal stops with the file-system layer's text (the read
// failure prefixed "Cannot read environment identity file: ").
Text loadEnvironmentId(FileSystem &fs, const Text &appDir);

// Storage id -> the roots at which this environment saw the storage and
// whose identity file still reads back as exactly that id, most recently
// seen first. Every storage of the knowledge has an entry.
struct EnvironmentRoots : std::map<Text, std::vector<Text>, std::less<>> {
  using map::map;
  // Storage id -> the failure of the first of its roots whose identity file
  // could not be read (too many open files, an input/output error): such a
  // root is left out, but whether the storage is there is not known.
  std::map<Text, std::string, std::less<>> failedLooks;
};

// Says "Env: <session env id>" (Timid), then reads the identity file of
// every root recorded under this environment (storages in ascending order,
// roots in order); roots of other environments are never read. Changes no
// state, cannot fail: a read that fails leaves its root out and is kept in
// failedLooks. REQUIRES: inside a session; a knowledge with known data.
EnvironmentRoots showEnvironment(ActionContext &ctx);

} // namespace gvm
