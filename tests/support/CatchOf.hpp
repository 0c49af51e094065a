// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// catchFS for one exception type, so a test can hand the handler the caught
// exception itself instead of an exception_ptr to rethrow.

#include "GVM/FS/FileSystem.hpp"

#include <exception>
#include <utility>

namespace gvm::testsupport {

template <class E, class A, class H> void catchFSOf(FileSystem &fs, A &&action, H &&handler) {
  fs.catchFS(
      std::forward<A>(action),
      [](const std::exception_ptr &p) {
        try {
          std::rethrow_exception(p);
        } catch (const E &) {
          return true;
        } catch (...) {
          return false;
        }
      },
      [&handler](const std::exception_ptr &p) {
        try {
          std::rethrow_exception(p);
        } catch (const E &e) {
          handler(e);
        }
      });
}

} // namespace gvm::testsupport
