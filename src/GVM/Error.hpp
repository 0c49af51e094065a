// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every channel a failure travels by, and where it ends:
//  1. Result<T>: a recoverable failure with a message (and the kind and
//     errno of an operating-system error, Failure), handled by the caller.
//  2. DecodeError: thrown by the big-endian record reader (message, offset),
//     turned into a failure value by its entry point (runBe).
//  3. PeekException: thrown by the little-endian record reader (bytes from
//     the end, message), turned into a failure value by leDecode.
//  4. IOException (GVM/FS/IOException.hpp): an operating-system failure
//     inside the file-system layer (its kind, and its errno where the
//     system gave one), turned into a Result with its text, kind and errno
//     at the boundary of each real operation (ioExceptionToLeft).
//  5. WritingError (GVM/FS/FileSystem.hpp): a file that could not be opened
//     or written whole, answered as std::expected<..., WritingError> and
//     thrown by a step of that write to end it.
//  6. FatalError: a stop, of two kinds: a broken invariant (fatalError) and
//     damage found in stored data (DamagedData, damagedData: the log, a
//     cache file, a database being merged, whose bytes do not read as what
//     this system writes). Both give the same report and exit status; they
//     are caught only by the program's entry point, the wrapper of a
//     background task and the reading of a cache file (readKnowledgeCache:
//     a cache is derived data).
//  7. IOFailureStop: a FatalError of a third kind, for an operating-system
//     failure the run cannot go past (a missing database, a backup
//     directory that cannot be listed, a HOME that cannot hold the
//     application directory): the same catchers and exit status, but its
//     report is the one line of the message, which names the file and the
//     step; the C++ place is for the program's own checks.
// A run that did not do all it was asked is no failure but its
// CommandOutcome, NotDone (gravenmoor/CommandRun.hpp).

#include "GVM/OutputLine.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace gvm {

enum class IOErrorKind; // GVM/IOError.hpp

// The failure of a Result: its text, and the kind of the operating-system
// error it reports where it reports one, with the errno value where the
// system gave one (made by ioFailure, or from an IOException at the
// file-system boundary). A caller that decides by what failed compares the
// kind or the errno, never the text. A failure is no string: a failure
// built from a text alone has no kind, text() gives the text alone, and a
// failure told around another's text says whether it keeps the kind
// (keepingKind).
// A failure that names something in its printed form (a refusal that
// quotes a path) is made from its line (ofLine): its text is the line's
// pipe form, and line() gives the line back with its marked pieces, so a
// terminal shows the name escaped once; any other failure's line is its
// text as plain text.
class Failure {
public:
  Failure() = default;
  explicit Failure(std::string text) : text_(std::move(text)) {}
  Failure(std::string text, IOErrorKind kind, int err = 0)
      : text_(std::move(text)), kind_(kind), errno_(err) {}
  static Failure ofLine(OutputLine line) {
    Failure f(line.pipeForm());
    f.line_ = std::move(line);
    return f;
  }

  const std::string &text() const { return text_; }
  // The failure as a line of output (or a piece of one).
  OutputLine line() const { return line_.isEmpty() ? OutputLine(text_) : line_; }
  const std::optional<IOErrorKind> &ioKind() const { return kind_; }
  // The errno value of the operating-system failure, 0 where there is none
  // (a failure of the program's own checks, or one without a kind).
  int errnum() const { return errno_; }

  // The same failure: text, kind and errno, and its line.
  bool operator==(const Failure &) const = default;

  // The same failure told by another text: its kind and errno kept.
  Failure keepingKind(std::string text) const {
    Failure f = *this;
    f.text_ = std::move(text);
    f.line_ = OutputLine();
    return f;
  }

private:
  std::string text_;
  OutputLine line_; // none: the text, plain
  std::optional<IOErrorKind> kind_;
  int errno_ = 0;
};

template <class T> using Result = std::expected<T, Failure>;

// A failure value without a kind, for `return fail("...")`.
inline std::unexpected<Failure> fail(std::string message) {
  return std::unexpected<Failure>(Failure(std::move(message)));
}
inline std::unexpected<Failure> fail(const char *message) { return fail(std::string(message)); }
// One without a kind made from its line (Failure::ofLine).
inline std::unexpected<Failure> fail(OutputLine line) {
  return std::unexpected<Failure>(Failure::ofLine(std::move(line)));
}
// A failure passed on as it is, its kind kept.
inline std::unexpected<Failure> fail(Failure failure) {
  return std::unexpected<Failure>(std::move(failure));
}

// Its message may be made from a line (a name quoted in it, a printed
// form): message() is the line's pipe form, line() the line itself, which
// the stop report writes.
class FatalError : public std::exception {
public:
  FatalError(std::string message, std::source_location where)
      : message_(std::move(message)), where_(where) {}
  FatalError(OutputLine message, std::source_location where)
      : message_(message.pipeForm()), line_(std::move(message)), where_(where) {}
  const char *what() const noexcept override { return message_.c_str(); }
  const std::string &message() const { return message_; }
  OutputLine line() const { return line_.isEmpty() ? OutputLine(message_) : line_; }
  const std::source_location &where() const { return where_; }

private:
  std::string message_;
  OutputLine line_; // none: the message, plain
  std::source_location where_;
};

// Stops the program: a broken invariant. Never returns.
[[noreturn]] void fatalError(std::string message,
                             std::source_location where = std::source_location::current());
[[noreturn]] void fatalError(const char *message,
                             std::source_location where = std::source_location::current());
[[noreturn]] void fatalError(OutputLine message,
                             std::source_location where = std::source_location::current());

// A stop for damage found in stored data: bytes that a reader of the log or
// of a cache, or a replay of them, cannot take as anything this system
// writes. Reported as every FatalError is.
class DamagedData : public FatalError {
public:
  using FatalError::FatalError;
};

// Stops the program with DamagedData. Never returns.
[[noreturn]] void damagedData(std::string message,
                              std::source_location where = std::source_location::current());

// A stop for an operating-system failure (its text "<path>: <step>: <kind>
// (<detail>)", see GVM/IOError.hpp). Reported in one line.
class IOFailureStop : public FatalError {
public:
  using FatalError::FatalError;
};

// Stops the program with IOFailureStop. Never returns.
[[noreturn]] void ioFailureStop(std::string message,
                                std::source_location where = std::source_location::current());
[[noreturn]] void ioFailureStop(const char *message,
                                std::source_location where = std::source_location::current());
[[noreturn]] void ioFailureStop(OutputLine message,
                                std::source_location where = std::source_location::current());

// The report of a fatal stop: "<program>: <message>" (its line) and a line
// naming the C++ source place; an IOFailureStop's without the place.
// Written by the entry point (reportForStderr: the raw bytes of names given
// back on a pipe, see toOsBytes).
OutputLine fatalReport(const std::string &programName, const FatalError &e);

// A decode failure of the big-endian reader: the message and the input offset
// where decoding stopped.
struct DecodeError : std::exception {
  DecodeError(std::string m, int64_t off) : message(std::move(m)), offset(off) {}
  const char *what() const noexcept override { return message.c_str(); }
  std::string message;
  int64_t offset;
};

// A decode failure of the little-endian reader: the number of input bytes
// that remained when it was detected, and the message.
struct PeekException : std::exception {
  PeekException(int64_t fromEnd, std::string m)
      : peekExBytesFromEnd(fromEnd), peekExMessage(std::move(m)) {}
  const char *what() const noexcept override { return peekExMessage.c_str(); }
  int64_t peekExBytesFromEnd;
  std::string peekExMessage;
};

// The printed form of the value:
// "PeekException {peekExBytesFromEnd = 0, peekExMessage = \"Sum tag invalid\"}"
std::string showPeekException(const PeekException &e);
// The sentence that messages carrying the failure use:
// "Exception while peeking, 0 bytes from end: Sum tag invalid"
std::string displayPeekException(const PeekException &e);

} // namespace gvm
