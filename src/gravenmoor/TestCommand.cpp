// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Commands.hpp"

#include "GVM/Test/Catalogue.hpp"

#include <cstdio>

namespace gvm {

namespace {

void writeAll(std::FILE *f, std::string_view text) {
  const std::string raw = toOsBytes(text);
  std::fwrite(raw.data(), 1, raw.size(), f);
}

} // namespace

CommandOutcome runSelfTest(const CommandInputs &in, RealFS &real) {
  // Progress goes out as it is written, so it shows while a test runs; the
  // failed keys go with the rest of standard output.
  std::FILE *errFile = real.config().err, *outFile = real.config().out;
  const TestSink err = [errFile](std::string_view s) {
    writeAll(errFile, s);
    std::fflush(errFile);
  };
  const TestSink out = [outFile](std::string_view s) { writeAll(outFile, s); };
  return outcomeOf(runTestCommand(in.leftover, err, out));
}

} // namespace gvm
