// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Every realpath call of the process is counted (and then made as usual):
// canonicalizePath must not call it once per component.
namespace {
// Atomic because the replacement below can be entered from any thread. It is not reset, so a test
// has to compare two readings.
std::atomic<int64_t> realpathCalls{0};
}

// A definition in the test program comes before the C library's when symbols are resolved
// dynamically, so calls made by the code under test land here too.
extern "C" char *realpath(const char *__restrict name, char *__restrict resolved) noexcept {
  using Realpath = char *(*)(const char *, char *);
  // RTLD_NEXT finds the next definition after this one in search order. Calling realpath by name
  // here would recurse without end. The static makes the lookup happen once, with thread-safe
  // initialization.
  static const auto next = reinterpret_cast<Realpath>(::dlsym(RTLD_NEXT, "realpath"));
  ++realpathCalls;
  return next(name, resolved);
}

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

// The two listings differ in two ways: listDirectoryFS sorts and drops "." and "..", while
// getDirectoryContents keeps both and promises no order, so its result is sorted before it is
// compared.
TEST(FSPaths, ListingsSortedAndInSystemOrder) {
  TempDir dir;
  RealFS fs;
  EXPECT_EQ(listDirectoryFS(fs, dir.path()).value(), std::vector<Text>{});
  auto empty = fs.getDirectoryContents(dir.path()).value();
  std::sort(empty.begin(), empty.end());
  EXPECT_EQ(empty, (std::vector<Text>{".", ".."}));

  // The names probe the filter and the order: "..." and ".hidden" start with a dot yet must stay,
  // "B" sorts before "a" by byte value, and the two-byte UTF-8 name sorts after all ASCII.
  for (const char *n : {"ab", "B", "a", "...", ".hidden", "\xc3\xa9"})
    writeFile(dir / n, "");
  EXPECT_EQ(listDirectoryFS(fs, dir.path()).value(),
            (std::vector<Text>{"...", ".hidden", "B", "a", "ab", "\xc3\xa9"}));
  auto raw = fs.getDirectoryContents(dir.path()).value();
  // Six files plus "." and "..".
  EXPECT_EQ(raw.size(), 8u);
  EXPECT_NE(std::find(raw.begin(), raw.end(), ".."), raw.end());
}

// Each entry pairs "is a directory" with a name. Links are followed for the flag, so "tosub" is
// true and "dangling" is false, and "inner" is absent because the walk does not descend into
// "sub".
TEST(FSPaths, WalkOneLevel) {
  TempDir dir;
  RealFS fs;
  ::mkdir((dir / "sub").c_str(), 0700);
  writeFile(dir / "sub/inner", "");
  writeFile(dir / "file", "");
  ASSERT_TRUE(fs.createSymlink(dir / "sub", dir / "tosub").has_value());
  ASSERT_TRUE(fs.createSymlink(dir / "nowhere", dir / "dangling").has_value());
  auto walk = walkDirectoryTree(fs, dir.path()).value();
  std::sort(walk.begin(), walk.end(), [](auto &a, auto &b) { return a.second < b.second; });
  EXPECT_EQ(walk, (std::vector<std::pair<bool, Text>>{{true, "."},
                                                      {true, ".."},
                                                      {false, "dangling"},
                                                      {false, "file"},
                                                      {true, "sub"},
                                                      {true, "tosub"}}));
  // A path with a trailing "/" is joined without a second one.
  EXPECT_EQ(walkDirectoryTree(fs, dir.path() + "/").value().size(), 6u);
}

// Both helpers must pass on the error of getDirectoryContents unchanged, so one expected text
// serves all three calls.
TEST(FSPaths, ListingFailures) {
  TempDir dir;
  RealFS fs;
  auto missing = dir / "missing";
  std::string text = missing + ": getDirectoryContents:openDirStream: does not exist (No such "
                               "file or directory)";
  EXPECT_EQ(fs.getDirectoryContents(missing).error().text(), text);
  EXPECT_EQ(listDirectoryFS(fs, missing).error().text(), text);
  EXPECT_EQ(walkDirectoryTree(fs, missing).error().text(), text);
  writeFile(dir / "f", "");
  // Here / binds tighter than +, so the message is appended to the joined path.
  EXPECT_EQ(fs.getDirectoryContents(dir / "f").error().text(),
            dir / "f" + ": getDirectoryContents:openDirStream: inappropriate type (Not a "
                        "directory)");
}

TEST(FSPaths, NamesThatAreNotUtf8RoundTrip) {
  TempDir dir;
  RealFS fs;
  std::string raw = "caf\xe9-\xff";  // Latin-1 bytes, not UTF-8
  writeFile(dir / raw, "latin");
  auto names = listDirectoryFS(fs, dir.path()).value();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], fromOsBytes(raw));
  // The name comes back in an encoded form rather than as the raw bytes, and the calls below must
  // turn it back into those bytes to reach the file.
  EXPECT_NE(names[0], raw);
  // The directory goes through fromOsBytes as well, so that both halves of the joined path are in
  // the same form.
  auto path = joinDirName(fromOsBytes(dir.path()), names[0]);
  EXPECT_TRUE(fs.doesFileExist(path));
  EXPECT_EQ(fs.readFromFile(path).value(), "latin");
  EXPECT_EQ(fs.fileSize(path).value(), 5);
  EXPECT_TRUE(fs.appendToFile(path, "!").has_value());
  // Reading through the raw name shows that the append reached the existing file and did not
  // create a second one under the encoded name.
  EXPECT_EQ(fstest::readFile(dir / raw), "latin!");
  ASSERT_TRUE(fs.deleteFile(path).has_value());
  EXPECT_EQ(listDirectoryFS(fs, dir.path()).value().size(), 0u);
}

TEST(FSPaths, ExistenceTests) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "file", "0123456789");
  ::mkdir((dir / "dir").c_str(), 0700);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  (void)fs.createSymlink(dir / "file", dir / "tofile");
  (void)fs.createSymlink(dir / "dir", dir / "todir");
  (void)fs.createSymlink(dir / "none", dir / "dangling");
  (void)fs.createSymlink(dir / "loop", dir / "loop");
  using O = std::optional<IsFileOrDirectory>;
  // Whatever exists and is not a directory counts as a file, including a pipe and a device. Links
  // are judged by their target, so a dangling link, a link to itself and a path below a plain file
  // all count as absent.
  struct Case {
    std::string path;
    bool file, directory;
    O either;
  } cases[] = {
      {dir / "file", true, false, IsFileOrDirectory::IsFile},
      {dir / "dir", false, true, IsFileOrDirectory::IsDirectory},
      {dir / "fifo", true, false, IsFileOrDirectory::IsFile},
      {"/dev/null", true, false, IsFileOrDirectory::IsFile},
      {dir / "tofile", true, false, IsFileOrDirectory::IsFile},
      {dir / "todir", false, true, IsFileOrDirectory::IsDirectory},
      {dir / "dangling", false, false, std::nullopt},
      {dir / "loop", false, false, std::nullopt},
      {dir / "missing", false, false, std::nullopt},
      {dir / "file/below", false, false, std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fs.doesFileExist(c.path), c.file) << c.path;
    EXPECT_EQ(fs.doesDirectoryExist(c.path), c.directory) << c.path;
    EXPECT_EQ(fs.doesFileOrDirectoryExist(c.path), c.either) << c.path;
  }
  // The size is that of the ten-byte target, not of the link. For a directory the number depends
  // on the file system, so the next check asks just for success.
  EXPECT_EQ(fs.fileSize(dir / "tofile").value(), 10);
  EXPECT_TRUE(fs.fileSize(dir / "dir").has_value());
  EXPECT_EQ(fs.fileSize(dir / "dangling").error().text(),
            dir / "dangling" + ": getFileStatus: does not exist (No such file or directory)");
}

// The first argument says whether missing parents are made too. An existing directory is a success
// either way, and "keep" shows that its contents survive.
TEST(FSPaths, CreateDirectoryIfMissing) {
  TempDir dir;
  RealFS fs;
  auto ab = dir / "a/b";
  EXPECT_EQ(fs.createDirectoryIfMissing(false, ab).error().text(),
            ab + ": createDirectory: does not exist (No such file or directory)");
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, dir / "a//b/./c/").has_value());
  EXPECT_TRUE(fs.doesDirectoryExist(dir / "a/b/c"));
  writeFile(dir / "a/b/c/keep", "x");
  EXPECT_TRUE(fs.createDirectoryIfMissing(false, dir / "a/b/c").has_value());
  EXPECT_TRUE(fs.createDirectoryIfMissing(true, dir / "a/b/c").has_value());
  EXPECT_TRUE(fs.doesFileExist(dir / "a/b/c/keep"));
  writeFile(dir / "plain", "");
  EXPECT_EQ(fs.createDirectoryIfMissing(true, dir / "plain").error().text(),
            dir / "plain" + ": createDirectory: already exists (File exists)");
  // Only a missing parent is made first; a file on the way is a failure.
  EXPECT_EQ(fs.createDirectoryIfMissing(true, dir / "plain/x/y").error().text(),
            dir / "plain/x/y" + ": createDirectory: inappropriate type (Not a directory)");
  // A link to a directory is one; a dangling link makes no directory.
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "to-a").c_str()), 0);
  EXPECT_TRUE(fs.createDirectoryIfMissing(false, dir / "to-a").has_value());
  ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "dangling").c_str()), 0);
  // Folds success and failure into one string, so that error() is read on a failed result alone.
  auto outcome = [&](bool parents, const std::string &path) {
    auto r = fs.createDirectoryIfMissing(parents, path);
    return r ? std::string("success") : r.error().text();
  };
  auto exists = dir / "dangling" + ": createDirectory: already exists (File exists)";
  EXPECT_EQ(outcome(false, dir / "dangling"), exists);
  EXPECT_EQ(outcome(true, dir / "dangling"), exists);
  // Making "dangling/x" finds no parent, so the parent is tried next. That fails because the link
  // itself occupies the name, hence the error names "dangling" and not "dangling/x".
  EXPECT_EQ(outcome(true, dir / "dangling/x"), exists);
  EXPECT_FALSE(fs.doesDirectoryExist(dir / "none"));
}

TEST(FSPaths, CreateDirectoryWithoutPermission) {
  // Root ignores permission bits, so the body has to run as another user. A returned value is the
  // reason this could not be done, and the test is then skipped.
  if (auto why = test::runUnprivileged([] {
        TempDir dir;
        RealFS fs;
        ::mkdir((dir / "ro").c_str(), 0500);
        EXPECT_EQ(fs.createDirectoryIfMissing(false, dir / "ro/x").error().text(),
                  dir / "ro/x" + ": createDirectory: permission denied (Permission denied)");
        // Mode 0500 forbids new entries inside "ro", but "ro" itself already exists, so asking for
        // it still succeeds.
        EXPECT_TRUE(fs.createDirectoryIfMissing(false, dir / "ro").has_value());
      }))
    GTEST_SKIP() << *why;
}

TEST(FSPaths, DeleteAndLink) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "target", "t");
  ASSERT_TRUE(fs.createSymlink(dir / "target", dir / "link").has_value());
  // The error names the link's target, the first argument, and not the occupied name.
  EXPECT_EQ(fs.createSymlink("elsewhere", dir / "link").error().text(),
            "elsewhere: createSymbolicLink: already exists (File exists)");
  ASSERT_TRUE(fs.createSymlink("relative/none", dir / "dangling").has_value());
  // readlink writes no terminator. The zeroed buffer and the byte held back keep the result a
  // valid C string.
  char buf[64] = {};
  ASSERT_GT(::readlink((dir / "dangling").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "relative/none");

  ASSERT_TRUE(fs.deleteFile(dir / "link").has_value());
  EXPECT_TRUE(fs.doesFileExist(dir / "target"));
  EXPECT_FALSE(fs.doesFileExist(dir / "link"));
  EXPECT_EQ(fs.deleteFile(dir / "link").error().text(),
            dir / "link" + ": removeLink: does not exist (No such file or directory)");
  // Linux reports "Is a directory" when unlink is given one.
  EXPECT_EQ(fs.deleteFile(dir.path()).error().text(),
            dir.path() + ": removeLink: inappropriate type (Is a directory)");
  EXPECT_EQ(unspecifiedError<int>().error().text(), "Unspecified error");
}

TEST(FSPaths, APathWithANulNamesNoOtherFile) {
  TempDir dir;
  RealFS fs;
  writeFile(dir / "a", "a");
  // The length argument is needed: without it the string would end at the NUL and be empty. A C
  // call given this path would see just "a", a file that exists.
  Text cut = dir / "a" + std::string("\0b", 2);
  // Such a path names nothing: every operation fails as on a missing file.
  std::string missing = ": does not exist (No such file or directory)";
  EXPECT_FALSE(fs.doesFileExist(cut));
  EXPECT_EQ(fs.readFromFile(cut).error().text(), cut + ": openFile" + missing);
  EXPECT_EQ(fs.appendToFile(cut, "x").error().text(), cut + ": openFile" + missing);
  EXPECT_EQ(fs.deleteFile(cut).error().text(), cut + ": removeLink" + missing);
  EXPECT_EQ(fs.fileSize(cut).error().text(), cut + ": getFileStatus" + missing);
  EXPECT_EQ(fs.createSymlink(cut, dir / "l").error().text(),
            cut + ": createSymbolicLink" + missing);
  // Had the path been cut at the NUL, the append would have left "ax" and the delete would have
  // removed the file.
  EXPECT_EQ(fstest::readFile(dir / "a"), "a");
}

TEST(FSPaths, CanonicalPaths) {
  TempDir dir;
  RealFS fs;
  std::string real = fs.canonicalizePath(dir.path());  // /tmp may itself be a link
  ::mkdir((dir / "d").c_str(), 0700);
  (void)fs.createSymlink(dir / "d", dir / "l");
  // The part that exists is resolved through links and the rest is appended, without ".", doubled
  // or trailing slashes. A ".." after a missing component stays, as in "missing/../z", while
  // "d/.." is resolved because "d" exists.
  struct Case {
    std::string in, out;
  } cases[] = {
      {dir / "d", real + "/d"},
      {dir / "l", real + "/d"},
      {dir / "l/", real + "/d"},
      {dir / "l/./x//y", real + "/d/x/y"},
      {dir / "missing/../z", real + "/missing/../z"},
      {dir / "d/../d", real + "/d"},
      {dir / "l/missing/../z/", real + "/d/missing/../z"},
      {dir / "d/..", real},
      {"/", "/"},
      {"//", "/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fs.canonicalizePath(c.in), c.out) << c.in;

  // The resolving part of a long path is found in a few calls, not one per
  // component.
  std::string deep = dir / "d", expected = real + "/d";
  // Adds 8000 bytes, more than Linux's PATH_MAX of 4096, so the whole path is too long for a
  // single system call.
  for (int k = 0; k < 4000; ++k) {
    deep += "/m";
    expected += "/m";
  }
  int64_t before = realpathCalls;
  EXPECT_EQ(fs.canonicalizePath(deep), expected);
  // Halving 4000 components takes about 12 steps, which fits in 16; one call per component would
  // exceed 4000.
  EXPECT_LE(realpathCalls - before, 16);

  // With a null buffer glibc allocates the result, which is freed at the end. The current
  // directory belongs to the whole process, so it must be restored for later tests.
  char *old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir / "d").c_str()), 0);
  EXPECT_EQ(fs.canonicalizePath("x/y"), real + "/d/x/y");
  EXPECT_EQ(fs.getCurrentDirectory(), real + "/d");
  // With the current directory gone, a relative path comes back unchanged.
  ASSERT_EQ(::rmdir((dir / "d").c_str()), 0);
  EXPECT_EQ(fs.canonicalizePath("x/y"), "x/y");
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
}

} // namespace
} // namespace gvm
