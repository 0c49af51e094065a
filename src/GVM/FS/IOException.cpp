// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/IOException.hpp"

#include <cstring>

namespace gvm {

// Builds and throws the layer's exceptions; the errno form composes text_ from the members path_
// and step_, since the parameters are already moved from, so both must stay declared before text_.
IOException::IOException(Text path, std::string step, int err)
    : path_(std::move(path)), step_(std::move(step)), kind_(ioErrorKindOfErrno(err)),
      detail_(std::strerror(err)), text_(ioErrorText(path_, step_, err)), errno_(err) {}

void throwErrno(const Text &path, std::string step, int err) {
  throw IOException(path, std::move(step), err);
}

void throwFileLocked(const Text &path, std::string step) {
  throw IOException(path, std::move(step), IOErrorKind::ResourceBusy, "file is locked");
}

} // namespace gvm
