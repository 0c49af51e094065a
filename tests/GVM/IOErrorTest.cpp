// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IOError.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Each errno class gives its kind, and the failure keeps the errno itself
// from the system call through the file-system boundary and on to whoever
// passes it on: several errno values share a kind (a full disk and the end
// of the descriptors are both "resource exhausted"), and only the errno
// tells them apart.
TEST(IOError, AFailureKeepsItsErrnoThroughTheBoundary) {
  using K = IOErrorKind;
  struct Case {
    int err;
    IOErrorKind kind;
  };
  const Case cases[] = {
      {EMFILE, K::ResourceExhausted},
      {ENFILE, K::ResourceExhausted},
      {ENOSPC, K::ResourceExhausted},
      {EFBIG, K::ResourceExhausted},
      {EDQUOT, K::PermissionDenied},
      {EACCES, K::PermissionDenied},
      {EROFS, K::PermissionDenied},
      {ELOOP, K::InvalidArgument},
      {ENOENT, K::NoSuchThing},
      {ENXIO, K::NoSuchThing},
      {ENOTDIR, K::InappropriateType},
      {EEXIST, K::AlreadyExists},
      {EIO, K::HardwareFault},
      {EPIPE, K::ResourceVanished},
      {EOPNOTSUPP, K::UnsupportedOperation},
  };
  for (const auto &c : cases) {
    const Failure made = ioFailure("/d/f", "openFile", c.err);
    EXPECT_EQ(made.ioKind(), c.kind) << c.err;
    EXPECT_EQ(made.errnum(), c.err);
    EXPECT_EQ(made.text(), ioErrorText("/d/f", "openFile", c.err));

    Result<void> thrown = ioExceptionToLeft([&] { throwErrno("/d/f", "openFile", c.err); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), made) << c.err;

    Result<int> passed = fail(thrown.error());
    EXPECT_EQ(passed.error(), made) << c.err;
    const Failure retold = made.keepingKind("/elsewhere: " + made.text());
    EXPECT_EQ(retold.ioKind(), c.kind);
    EXPECT_EQ(retold.errnum(), c.err);
    EXPECT_EQ(retold.text(), "/elsewhere: " + made.text());
  }
  // A failure of the program's own, or one given a kind alone, has no errno;
  // a text alone has no kind either, whatever it says.
  const Failure own = ioFailure("/d/f", "openFile", K::ResourceExhausted, "Too many open files");
  EXPECT_EQ(own.ioKind(), K::ResourceExhausted);
  EXPECT_EQ(own.errnum(), 0);
  const Failure text(ioErrorText("/d/f", "openFile", EMFILE));
  EXPECT_EQ(text.ioKind(), std::nullopt);
  EXPECT_EQ(text.errnum(), 0);
  EXPECT_NE(text, ioFailure("/d/f", "openFile", EMFILE));
  EXPECT_EQ(fail("x").error(), Failure("x"));
}

// The real file system's failures carry the errno of the system call that
// failed.
TEST(IOError, TheRealFileSystemsFailuresCarryTheirErrno) {
  fstest::TempDir dir;
  fstest::writeFile(dir / "file", "x");
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  RealFS fs;
  struct Case {
    Text path;
    int err;
  };
  const Case cases[] = {
      {dir / "missing", ENOENT},
      {dir / "file/below", ENOTDIR},
      {dir / "loop", ELOOP},
      {dir / std::string(300, 'n'), ENAMETOOLONG},
  };
  for (const auto &c : cases) {
    auto r = fs.readFromFile(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().errnum(), c.err) << r.error().text();
    EXPECT_EQ(r.error().ioKind(), ioErrorKindOfErrno(c.err)) << r.error().text();
  }
  // Out of descriptors: the process's limit lowered to the ones open.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int next = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(next, 0);
  ::close(next);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto r = fs.readFromFile(dir / "file");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().errnum(), EMFILE) << r.error().text();
  EXPECT_EQ(r.error().ioKind(), IOErrorKind::ResourceExhausted);
}

} // namespace
} // namespace gvm
