// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Run.hpp"

namespace gvm {

std::u32string decodeLine(std::string_view osBytes) { return toCodePoints(fromOsBytes(osBytes)); }

} // namespace gvm
