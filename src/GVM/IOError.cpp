// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IOError.hpp"

#include <cerrno>
#include <cstring>

namespace gvm {

// Turns operating-system errors into the failure text and kind shown to the user. An errno is
// first mapped to a kind, the kind to its fixed phrase, and the phrase is then joined with the
// path, the step and the detail. The failure builders use the same mapping for the text and for
// the kind they attach, so a new errno needs an entry only in the mapping switch.
std::string_view ioErrorKindText(IOErrorKind k) {
  switch (k) {
  case IOErrorKind::AlreadyExists: return "already exists";
  case IOErrorKind::NoSuchThing: return "does not exist";
  case IOErrorKind::ResourceBusy: return "resource busy";
  case IOErrorKind::ResourceExhausted: return "resource exhausted";
  case IOErrorKind::EOF_: return "end of file";
  case IOErrorKind::IllegalOperation: return "illegal operation";
  case IOErrorKind::PermissionDenied: return "permission denied";
  case IOErrorKind::UserError: return "user error";
  case IOErrorKind::UnsatisfiedConstraints: return "unsatisfied constraints";
  case IOErrorKind::SystemError: return "system error";
  case IOErrorKind::ProtocolError: return "protocol error";
  case IOErrorKind::OtherError: return "failed";
  case IOErrorKind::InvalidArgument: return "invalid argument";
  case IOErrorKind::InappropriateType: return "inappropriate type";
  case IOErrorKind::HardwareFault: return "hardware fault";
  case IOErrorKind::UnsupportedOperation: return "unsupported operation";
  case IOErrorKind::TimeExpired: return "timeout";
  case IOErrorKind::ResourceVanished: return "resource vanished";
  case IOErrorKind::Interrupted: return "interrupted";
  }
  // Reached only by a value that is none of the enumerators. Since the switch has no default case,
  // compilers that check enumeration switches can report a kind without a phrase.
  return "failed";
}

IOErrorKind ioErrorKindOfErrno(int err) {
  using K = IOErrorKind;
  switch (err) {
  // A file past the size limit is out of room, as a full disk is.
  case E2BIG: case EAGAIN: case EFBIG: case EMFILE: case EMLINK: case EMSGSIZE: case ENFILE:
  // On Linux EWOULDBLOCK has the same number as EAGAIN, so it lands here too, and listing it as
  // well would be a duplicate case label.
  case ENOBUFS: case ENOLCK: case ENOMEM: case ENOSPC: case ENOSR: case ETOOMANYREFS: case EUSERS:
    return K::ResourceExhausted;
  // An exceeded disk quota (EDQUOT) counts as a denied permission, unlike a full disk (ENOSPC),
  // which is an exhausted resource.
  case EACCES: case EDQUOT: case EPERM: case EROFS:
    return K::PermissionDenied;
  case EADDRINUSE: case EBUSY: case EDEADLK: case ETXTBSY:
    return K::ResourceBusy;
  case EADDRNOTAVAIL: case EAFNOSUPPORT: case EMULTIHOP: case ENODEV: case ENOPROTOOPT:
  case ENOSYS: case EOPNOTSUPP: case EPFNOSUPPORT: case ERANGE: case ESOCKTNOSUPPORT:
  // EXDEV, which a rename across file systems gives, therefore reads as "unsupported operation".
  case ESPIPE: case EXDEV:
    return K::UnsupportedOperation;
  case EALREADY: case EEXIST: case EINPROGRESS: case EISCONN:
    return K::AlreadyExists;
  case EBADF: case EDESTADDRREQ: case EDOM: case EILSEQ: case EINVAL: case ELOOP:
  case ENAMETOOLONG: case ENOEXEC: case ENOSTR: case ENOTBLK: case ENOTCONN: case ENOTSOCK:
    return K::InvalidArgument;
  case EBADMSG: case EISDIR: case ENOTDIR:
    return K::InappropriateType;
  case ECHILD: case ECONNREFUSED: case EHOSTDOWN: case EHOSTUNREACH: case ENETUNREACH:
  // ENXIO gets its kind here, but the errno overload of ioErrorText words it separately.
  case ENODATA: case ENOENT: case ENOMSG: case ENONET: case ENXIO: case ESRCH:
    return K::NoSuchThing;
  case ECOMM: case ECONNRESET: case EIDRM: case ENETDOWN: case ENETRESET: case ENOLINK:
  case EPIPE: case EREMCHG: case ESTALE:
    return K::ResourceVanished;
  case EINTR:
    return K::Interrupted;
  case EIO:
    return K::HardwareFault;
  case ENOTEMPTY: case ESRMNT:
    return K::UnsatisfiedConstraints;
  case ENOTTY: case EREMOTE: case ESHUTDOWN:
    return K::IllegalOperation;
  case EPROTO: case EPROTONOSUPPORT: case EPROTOTYPE:
    return K::ProtocolError;
  case ETIME: case ETIMEDOUT:
    return K::TimeExpired;
  // Takes every number not listed above, 0 included; its phrase is "failed".
  default:
    return K::OtherError;
  }
}

// Each optional part brings its own punctuation, so leaving one out leaves no stray separator.
// Path "a", step "open", kind NoSuchThing and detail "x" give "a: open: does not exist (x)"; with
// all three strings empty only "does not exist" remains.
std::string ioErrorText(std::string_view path, std::string_view step, IOErrorKind kind,
                        std::string_view detail) {
  std::string out;
  if (!path.empty()) {
    out += path;
    out += ": ";
  }
  if (!step.empty()) {
    out += step;
    out += ": ";
  }
  out += ioErrorKindText(kind);
  if (!detail.empty()) {
    out += " (";
    out += detail;
    out += ')';
  }
  return out;
}

std::string ioErrorText(std::string_view path, std::string_view step, int err) {
  // A socket or a device without its driver is there: "does not exist"
  // would send the user looking for a file that exists.
  if (err == ENXIO) {
    std::string out;
    // Same prefix rule as in the overload above: path "d" and step "open" give "d: open: no such
    // device or address".
    for (std::string_view part : {path, step})
      if (!part.empty()) {
        out += part;
        out += ": ";
      }
    return out + "no such device or address";
  }
  // strerror may reuse its buffer on a later call; the text is copied into the returned string
  // before this statement ends, so no pointer to it is kept.
  return ioErrorText(path, step, ioErrorKindOfErrno(err), std::strerror(err));
}

Failure ioFailure(std::string_view path, std::string_view step, IOErrorKind kind,
                  std::string_view detail) {
  return Failure(ioErrorText(path, step, kind, detail), kind);
}

Failure ioFailure(std::string_view path, std::string_view step, int err) {
  // The number is taken by value, so building the text cannot change it even if a library call
  // sets errno meanwhile. It is stored beside the kind, which merges many numbers into one.
  return Failure(ioErrorText(path, step, err), ioErrorKindOfErrno(err), err);
}

} // namespace gvm
