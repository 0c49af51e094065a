// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FileTree.hpp"

#include "GVM/Utils/Keys.hpp"

namespace gvm {

Text decodeTreeName(std::string_view name) { return shortToString(name); }

} // namespace gvm
