// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/Accessors.hpp"

namespace gvm {

// Stops the program when componentOf finds no component, as it has no reference to return.
void missingComponent(const Knowledge &k, std::string_view component) {
  fatalError("The knowledge " + k.knowledgeName() + " has no " + std::string(component) + " component");
}

} // namespace gvm
