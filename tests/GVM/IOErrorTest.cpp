// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IOError.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace gvm {
namespace {

// A write past the file-size limit is out of room like a full disk, not a
// refusal like a read-only file.
TEST(IOError, WriteFailuresReadByTheirCause) {
  struct Case {
    int err;
    const char *text;
  };
  const Case cases[] = {
      {EFBIG, "f: hPutBuf: resource exhausted (File too large)"},
      {ENOSPC, "f: hPutBuf: resource exhausted (No space left on device)"},
      {EACCES, "f: hPutBuf: permission denied (Permission denied)"},
      {EPIPE, "f: hPutBuf: resource vanished (Broken pipe)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ioErrorText("f", "hPutBuf", c.err), c.text);
}

// A socket that a scan meets is there: no "does not exist" for it, and
// still the kind of a missing file for the callers that sort failures.
TEST(IOError, NoSuchDeviceOrAddressIsNoMissingFile) {
  EXPECT_EQ(ioErrorText("/t/sock", "openFile", ENXIO),
            "/t/sock: openFile: no such device or address");
  EXPECT_EQ(ioErrorText("", "openFile", ENXIO), "openFile: no such device or address");
  EXPECT_EQ(ioErrorKindOfErrno(ENXIO), IOErrorKind::NoSuchThing);
  EXPECT_EQ(ioErrorText("f", "openFile", ENOENT),
            "f: openFile: does not exist (No such file or directory)");
}

} // namespace
} // namespace gvm
