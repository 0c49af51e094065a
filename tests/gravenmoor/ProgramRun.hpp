// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the program's start-up and command (mainWith) on a real file system
// whose standard streams are temporary files: the answers to its questions
// come from a given text, and what it printed is read back.

#include "gravenmoor/Main.hpp"

#include "GVM/EntryPoint.hpp"
#include "GVM/FS/RealFS.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gvm::programtest {

inline std::string readBack(std::FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;)
    s += static_cast<char>(c);
  return s;
}

// The streams outlive the file system that writes to them: a RealFS draws
// its pending status line as it goes, so they close only after it.
struct CapturedStreams {
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  std::FILE *in = std::tmpfile();

  CapturedStreams() = default;
  ~CapturedStreams() {
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
  }
  CapturedStreams(const CapturedStreams &) = delete;
  CapturedStreams &operator=(const CapturedStreams &) = delete;
};

struct CapturedIO : CapturedStreams {
  RealFS fs{RealFSConfig{out, err, in, [] { return std::optional<int64_t>(80); }}};

  explicit CapturedIO(const std::string &input = "") {
    std::fputs(input.c_str(), in);
    std::rewind(in);
  }
};

// What a run printed on standard output and standard error (status lines),
// the report of the failure that ended it ("" when it returned) and the
// outcome it returned (NotDone after a failure).
struct RunResult {
  std::string out;
  std::string err;
  std::string failure;
  CommandOutcome outcome = CommandOutcome::NotDone;
};

inline RunResult runMain(const std::vector<Text> &words, const std::optional<Text> &home,
                         const std::string &input = "") {
  CapturedIO io(input);
  RunResult r;
  std::unique_ptr<MonitoringEndpoint> endpoint; // stopped when the run is read back
  try {
    r.outcome = mainWith(words, home, io.fs, endpoint);
  } catch (...) {
    r.failure = failureReport("gvm", std::current_exception());
  }
  r.out = readBack(io.out);
  r.err = readBack(io.err);
  return r;
}

// The first line of a failure report (a fatal stop adds where it was raised).
inline std::string firstLine(const std::string &s) { return s.substr(0, s.find('\n')); }

} // namespace gvm::programtest
