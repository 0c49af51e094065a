// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/EntryPoint.hpp"

#include <iostream>

int main(int, char **) {
  return gvm::runEntryPoint("gravenmoor", [] { std::cout << "gravenmoor version 1.2.3\n"; });
}
