// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exception that carries an operating-system failure inside the
// file-system layer. Real operations throw it from their system calls and
// convert it at their boundary into a failure value with its text
// ("<path>: <step>: <kind> (<detail>)", see GVM/IOError.hpp), its kind and
// its errno; anything else thrown inside an operation passes through
// unchanged.

#include "GVM/Error.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Text.hpp"

#include <exception>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>

namespace gvm {

class IOException : public std::exception {
public:
  IOException(Text path, std::string step, IOErrorKind kind, std::string detail)
      : path_(std::move(path)), step_(std::move(step)), kind_(kind), detail_(std::move(detail)),
        text_(ioErrorText(path_, step_, kind_, detail_)) {}
  // The failure of errno value `err`: its kind, the system's description
  // as the detail, the text of ioErrorText (whose phrase for some errno
  // values is not the kind's).
  IOException(Text path, std::string step, int err);

  const char *what() const noexcept override { return text_.c_str(); }
  const std::string &text() const { return text_; }
  const Text &path() const { return path_; }
  const std::string &step() const { return step_; }
  IOErrorKind kind() const { return kind_; }
  const std::string &detail() const { return detail_; }
  // The errno value, 0 for a failure of the layer's own checks.
  int errnum() const { return errno_; }
  // The failure value: the text, kind and errno.
  Failure failure() const { return Failure(text_, kind_, errno_); }

private:
  Text path_;
  std::string step_;
  IOErrorKind kind_;
  std::string detail_;
  std::string text_;
  int errno_ = 0;
};

// Throws the failure for errno value `err` (the system's description as the
// detail).
[[noreturn]] void throwErrno(const Text &path, std::string step, int err);

// The failure of a second opening that the per-process open-file rule refuses.
[[noreturn]] void throwFileLocked(const Text &path, std::string step);

// Runs `work`; an IOException it throws becomes a failure value with the
// exception's text, kind and errno. Other exceptions pass through.
template <class F> auto ioExceptionToLeft(F &&work) -> Result<decltype(work())> {
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (const IOException &e) {
    return fail(e.failure());
  }
}

// Runs `action`: absent when it throws a does-not-exist failure; any other
// failure passes on.
template <class F> auto catchDoesNotExist(F &&action) -> std::optional<decltype(action())> {
  try {
    return action();
  } catch (const IOException &e) {
    if (e.kind() != IOErrorKind::NoSuchThing)
      throw;
    return std::nullopt;
  }
}

} // namespace gvm
