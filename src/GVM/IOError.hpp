// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failure text of an operating-system error:
//   "<path>: <step>: <kind> (<detail>)"
// where a missing path or step is left out with its ": ", and a missing
// detail with its blank and parentheses. The kind is one of nineteen fixed
// phrases; errno values map onto them.

#include "GVM/Error.hpp"

#include <string>
#include <string_view>

namespace gvm {

enum class IOErrorKind {
  AlreadyExists, NoSuchThing, ResourceBusy, ResourceExhausted, EOF_, IllegalOperation,
  PermissionDenied, UserError, UnsatisfiedConstraints, SystemError, ProtocolError, OtherError,
  InvalidArgument, InappropriateType, HardwareFault, UnsupportedOperation, TimeExpired,
  ResourceVanished, Interrupted
};

// "already exists", "does not exist", ...
std::string_view ioErrorKindText(IOErrorKind k);
IOErrorKind ioErrorKindOfErrno(int err);

std::string ioErrorText(std::string_view path, std::string_view step, IOErrorKind kind,
                        std::string_view detail);
// The text for errno `err`, with the system's description as the detail;
// for ENXIO (a socket, a device without its driver: something is there)
// "no such device or address" alone, its kind still NoSuchThing.
std::string ioErrorText(std::string_view path, std::string_view step, int err);

// The failures of the texts above, with their kinds (and the errno).
Failure ioFailure(std::string_view path, std::string_view step, IOErrorKind kind,
                  std::string_view detail);
Failure ioFailure(std::string_view path, std::string_view step, int err);

} // namespace gvm
