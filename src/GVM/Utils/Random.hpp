// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fresh identifiers and file sizes: the two helpers that ask the operating
// system.

#include "GVM/Error.hpp"
#include "GVM/Text.hpp"

#include <cstdint>

namespace gvm {

// A new random version-4 UUID as 32 lower-case hexadecimal digits, no
// hyphens: the 13th digit is "4", the 17th one of "89ab". Names storages,
// environments and sessions. Safe to call from any thread; never fails.
Text newRandomUUID();

// The size in bytes of the file at `path`, following symbolic links (a
// directory gives the size the system reports for it). On failure the I/O
// error text "<path>: getFileStatus: <kind> (<detail>)".
[[nodiscard]] Result<int64_t> statFileSize(std::string_view path);

} // namespace gvm
