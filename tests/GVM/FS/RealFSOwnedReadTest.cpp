// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "GVM/IOError.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

// What is at the name, each read by readOwnedFile: a file is read with the
// owners of the two descriptors opened; anything else that is there fails
// with the layer's own kind and no errno, a pipe at once, and the name is
// never followed.
TEST(FSOwnedRead, WhatIsAtTheNameAndWhoseItIs) {
  TempDir t;
  std::filesystem::create_directories(t / "d");
  writeFile(t / "secret", "root only");
  ::chmod((t / "secret").c_str(), 0600);
  struct Row {
    const char *what;
    std::function<void(const std::string &)> plant;
    std::optional<std::string> failure; // nothing: read
  } rows[] = {
      {"a file", [](const std::string &p) { writeFile(p, "id"); }, {}},
      {"a link to a file",
       [&](const std::string &p) { std::filesystem::create_symlink(t / "secret", p); },
       "inappropriate type (is a symbolic link)"},
      {"a link to nothing",
       [&](const std::string &p) { std::filesystem::create_symlink(t / "none", p); },
       "inappropriate type (is a symbolic link)"},
      {"a link to a pipe",
       [&](const std::string &p) {
         ASSERT_EQ(::mkfifo((t / "fifo-target").c_str(), 0666), 0);
         std::filesystem::create_symlink(t / "fifo-target", p);
       },
       "inappropriate type (is a symbolic link)"},
      {"a pipe", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
       "inappropriate type (not a regular file)"},
      {"a directory", [](const std::string &p) { std::filesystem::create_directory(p); },
       "inappropriate type (is a directory)"},
  };
  RealFS fs;
  int n = 0;
  for (const Row &row : rows) {
    const std::string dir = t / ("d" + std::to_string(n++));
    std::filesystem::create_directory(dir);
    row.plant(dir + "/.gvm-id");
    auto r = fs.readOwnedFile(dir, ".gvm-id");
    if (!row.failure) {
      ASSERT_TRUE(r) << row.what << ": " << r.error().text();
      EXPECT_EQ(r->text, "id") << row.what;
      EXPECT_EQ(r->owner, ::geteuid()) << row.what;
      EXPECT_EQ(r->directoryOwner, ::geteuid()) << row.what;
      EXPECT_EQ(r->reader, ::geteuid()) << row.what;
      continue;
    }
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().text(), dir + "/.gvm-id: openFile: " + *row.failure) << row.what;
    EXPECT_EQ(r.error().ioKind(), IOErrorKind::InappropriateType) << row.what;
    EXPECT_EQ(r.error().errnum(), 0) << row.what;
  }

  // Nothing there, or no directory on the way: the system's failure.
  auto none = fs.readOwnedFile(t / "d", ".gvm-id");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().errnum(), ENOENT);
  auto below = fs.readOwnedFile(t / "secret/x", ".gvm-id");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().errnum(), ENOTDIR);
  EXPECT_EQ(below.error().text().rfind(t / "secret/x/.gvm-id: openFile: ", 0), 0u);
  // A name that is none (a way down or up) is refused, never followed.
  for (const char *name : {"", ".", "..", "a/b"})
    EXPECT_FALSE(fs.readOwnedFile(t / "d", name)) << name;
}

// The owners are those of the file and of the directory it was opened in.
TEST(FSOwnedRead, OwnersOfTheFileAndOfItsDirectory) {
  if (!fstest::runningAsRoot())
    GTEST_SKIP() << "needs root to give files away";
  TempDir t;
  struct Row {
    uid_t dir, file;
  } rows[] = {{0, 65534}, {65534, 65534}, {65534, 0}, {1234, 4321}};
  RealFS fs;
  int n = 0;
  for (const Row &row : rows) {
    const std::string dir = t / ("d" + std::to_string(n++));
    std::filesystem::create_directory(dir);
    writeFile(dir + "/.gvm-id", "id");
    ASSERT_EQ(::chown((dir + "/.gvm-id").c_str(), row.file, row.file), 0);
    ASSERT_EQ(::chown(dir.c_str(), row.dir, row.dir), 0);
    auto r = fs.readOwnedFile(dir, ".gvm-id");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->owner, row.file);
    EXPECT_EQ(r->directoryOwner, row.dir);
    EXPECT_EQ(r->reader, 0u);
  }
}

// A pipe at the name is refused at once, with no writer at its other end.
TEST(FSOwnedRead, APipeDoesNotWait) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / ".gvm-id").c_str(), 0666), 0);
  RealFS fs;
  std::optional<Result<OwnedText>> r;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    r = fs.readOwnedFile(t.path(), ".gvm-id");
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done) {
    // Unblock the reader, so the test fails instead of hanging.
    int fd = ::open((t / ".gvm-id").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
      ::close(fd);
  }
  reader.join();
  EXPECT_TRUE(done) << "the read waited for a writer";
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().text(),
            (t / ".gvm-id") + ": openFile: inappropriate type (not a regular file)");
}

} // namespace
} // namespace gvm
