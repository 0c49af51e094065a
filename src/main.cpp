// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Main.hpp"

// The value runProgram returns becomes the exit status of the process.
int main(int argc, char **argv) { return gvm::runProgram(argc, argv); }
