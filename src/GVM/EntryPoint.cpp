// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/EntryPoint.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Text.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace gvm {

Result<void> prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free number: fd itself, as the ones below it are open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0)
      return fail(ioFailure("/dev/null", "openFile", errno));
    if (opened != fd) {
      int moved = ::dup2(opened, fd);
      int err = errno;
      ::close(opened);
      if (moved != fd)
        return fail(ioFailure("/dev/null", "openFile", err));
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  return {};
}

OutputLine failureReportLine(const std::string &programName, const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError &e) {
    return fatalReport(programName, e);
  } catch (const IOException &e) {
    // Its whole text: what() would end at a NUL in a path.
    return fromOsBytes(programName) + ": " + e.text() + "\n";
  } catch (const std::exception &e) {
    return fromOsBytes(programName) + ": " + e.what() + "\n";
  } catch (...) {
    return fromOsBytes(programName) + ": unknown exception\n";
  }
}

std::string failureReport(const std::string &programName, const std::exception_ptr &failure) {
  return failureReportLine(programName, failure).osBytes(false);
}

int runEntryPoint(const std::string &programName,
                  const std::function<void(BackgroundTasks &)> &body) {
  int status = 0;
  BackgroundTasks tasks;
  try {
    body(tasks);
  } catch (...) {
    std::fflush(stdout);
    putReportOnStderr(failureReportLine(programName, std::current_exception()));
    status = 1;
  }
  tasks.waitAll();
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fputs((programName + ": " + ioErrorText("<stdout>", "hFlush", errno) + "\n").c_str(),
               stderr);
    status = 1;
  }
  return status;
}

} // namespace gvm
