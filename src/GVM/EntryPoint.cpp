// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/EntryPoint.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"

#include <iostream>

namespace gvm {

int runEntryPoint(const std::string &programName, const std::function<void()> &body) {
  int status = 0;
  try {
    body();
  } catch (const FatalError &e) {
    std::cout.flush();
    std::cerr << fatalReport(programName, e);
    status = 1;
  }
  waitForBackgroundTasks();
  std::cout.flush();
  return status;
}

} // namespace gvm
