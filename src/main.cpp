// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"

#include <iostream>

int main(int, char **) {
  try {
    std::cout << "gravenmoor version 1.2.3\n";
    return 0;
  } catch (const gvm::FatalError &e) {
    std::cout.flush();
    std::cerr << gvm::fatalReport("gravenmoor", e);
    return 1;
  }
}
