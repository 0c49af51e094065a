// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/EntryPoint.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/IOError.hpp"

#include <cerrno>
#include <cstdio>

namespace gvm {

std::string failureReport(const std::string &programName, const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError &e) {
    return fatalReport(programName, e);
  } catch (const std::exception &e) {
    return programName + ": " + e.what() + "\n";
  } catch (...) {
    return programName + ": unknown exception\n";
  }
}

int runEntryPoint(const std::string &programName, const std::function<void()> &body) {
  int status = 0;
  try {
    body();
  } catch (...) {
    std::fflush(stdout);
    std::fputs(failureReport(programName, std::current_exception()).c_str(), stderr);
    status = 1;
  }
  waitForBackgroundTasks();
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fputs((programName + ": " + ioErrorText("<stdout>", "hFlush", errno) + "\n").c_str(),
               stderr);
    status = 1;
  }
  return status;
}

} // namespace gvm
