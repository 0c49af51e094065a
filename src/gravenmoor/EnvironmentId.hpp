// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The identity of the environment (this machine and account) that the run's
// sessions are recorded under, kept in "env-id" of the application data
// directory: the file's whole text, unchanged. Start-up runs it on the real
// file system directly, never on the logging layer.
//
// This is the front end's own copy until the database layer offers it; the
// database layer's version replaces it then.

#include "GVM/FS/FileSystem.hpp"

namespace gvm {

// The text of appDir/env-id. When the file does not exist: a new random
// identifier, written to it (the directory itself is created when missing,
// never its parents). Stops the run (fatalError with the file system's
// failure text) when the file exists but cannot be read, or the directory or
// the file cannot be made.
Text loadEnvironmentId(FileSystem &fs, const Text &appDir);

} // namespace gvm
