// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOException.hpp"

#include <cstring>

namespace gvm {

void throwErrno(const Text &path, std::string step, int err) {
  std::string text = ioErrorText(path, step, err);
  throw IOException(path, std::move(step), ioErrorKindOfErrno(err), std::strerror(err),
                    std::move(text));
}

void throwFileLocked(const Text &path, std::string step) {
  throw IOException(path, std::move(step), IOErrorKind::ResourceBusy, "file is locked");
}

} // namespace gvm
