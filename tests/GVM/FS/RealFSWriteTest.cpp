// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "GVM/FS/IOException.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::FailingStream;
using fstest::TempDir;
using fstest::writeFile;

// Yields its chunks, then fails with an I/O failure instead of the next one.
TEST(FSWrite, Appends) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "f";
  // An empty append creates the file, and changes nothing after that.
  ASSERT_TRUE(fs.appendToFile(path, "").has_value());
  EXPECT_EQ(readFile(path), "");
  ASSERT_TRUE(fs.appendToFile(path, "a").has_value());
  ASSERT_TRUE(fs.appendToFile(path, "b").has_value());
  EXPECT_EQ(readFile(path), "ab");

  auto bl = dir / "bl";
  ASSERT_TRUE(fs.appendBLsToFile(bl, {}).has_value());
  EXPECT_EQ(readFile(bl), "");
  std::string_view chunks[] = {"ab", "", "cd"};
  ASSERT_TRUE(fs.appendBLsToFile(bl, chunks).has_value());
  ASSERT_TRUE(fs.appendBLsToFile(bl, chunks).has_value());
  EXPECT_EQ(readFile(bl), "abcdabcd");
  struct stat st {};
  ::stat(bl.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }());
}

TEST(FSWrite, AppendFailures) {
  TempDir dir;
  RealFS fs;
  auto inMissing = dir / "no/f";
  EXPECT_EQ(fs.appendToFile(inMissing, "x").error().text(),
            inMissing + ": openFile: does not exist (No such file or directory)");
  std::string_view chunks[] = {"x"};
  EXPECT_EQ(fs.appendBLsToFile(dir.path(), chunks).error().text(),
            dir.path() + ": openFile: inappropriate type (Is a directory)");
  EXPECT_FALSE(fs.doesDirectoryExist(dir / "no"));
  // A write that fails is told as the write's failure.
  EXPECT_EQ(fs.appendToFile("/dev/full", "x").error().text(),
            "/dev/full: hPutBuf: resource exhausted (No space left on device)");
}

TEST(FSWrite, WriteFoldsOverTheWrittenChunks) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "f";
  writeFile(path, "a much longer old content");
  std::vector<Bytes> chunks = {"ab", "", "cde", "f"};
  OwnedChunkStream content(chunks);
  std::vector<std::string> onDisk;
  std::string seen = ">";
  auto r = fs.writeBLToFileAndDo(path, content, [&](std::string_view chunk) {
    onDisk.push_back(readFile(path));  // each chunk reached the file first
    seen += "[" + std::string(chunk) + "]";
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(seen, ">[ab][][cde][f]");
  EXPECT_EQ(readFile(path), "abcdef");
  EXPECT_EQ(onDisk, (std::vector<std::string>{"ab", "ab", "abcde", "abcdef"}));

  // An empty content leaves an empty file and runs no step.
  OwnedChunkStream none({});
  int steps = 0;
  auto e = fs.writeBLToFileAndDo(path, none, [&](std::string_view) { ++steps; });
  EXPECT_TRUE(e.has_value());
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(readFile(path), "");
}

TEST(FSWrite, WriteFailures) {
  TempDir dir;
  RealFS fs;
  auto noStep = [](std::string_view) {};
  OwnedChunkStream content({"x"});
  auto inMissing = dir / "no/f";
  EXPECT_EQ(fs.writeBLToFileAndDo(inMissing, content, noStep).error(),
            WritingError::whileOpening(
                Failure(inMissing + ": openFile: does not exist (No such file or directory)")));
  // The failure keeps the system's error number.
  EXPECT_EQ(fs.writeBLToFileAndDo(inMissing, content, noStep).error().failure().errnum(), ENOENT);
  EXPECT_EQ(fs.writeBLToFileAndDo(dir.path(), content, noStep).error(),
            WritingError::whileOpening(
                Failure(dir.path() + ": openFile: inappropriate type (Is a directory)")));

  // The content fails after two chunks: the file holds those two.
  auto path = dir / "f";
  FailingStream failing({"ab", "cd"});
  int steps = 0;
  auto r = fs.writeBLToFileAndDo(path, failing, [&](std::string_view) { ++steps; });
  EXPECT_EQ(r.error(), WritingError::whileWriting(Failure("src: hGetBufSome: hardware fault "
                                                          "(Input/output error)")));
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(readFile(path), "abcd");

  // A step that raises a WritingError: that is the result; chunk k was written.
  OwnedChunkStream three({"1", "2", "3"});
  r = fs.writeBLToFileAndDo(path, three, [](std::string_view c) {
    if (c == "2")
      throw WritingError::whileWriting(Failure("digest mismatch"));
  });
  EXPECT_EQ(r.error(), WritingError::whileWriting(Failure("digest mismatch")));
  EXPECT_EQ(readFile(path), "12");

  // Any other exception passes through, after the file was closed.
  OwnedChunkStream one({"z"});
  EXPECT_THROW((void)fs.writeBLToFileAndDo(
                   path, one, [](std::string_view) { throw std::logic_error("bug"); }),
               std::logic_error);
  EXPECT_TRUE(fs.appendToFile(path, "!").has_value());
  EXPECT_EQ(readFile(path), "z!");
}

TEST(FSWrite, CopyOntoItsOwnSourceIsRefused) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "photo.jpg";
  writeFile(path, std::string(100000, 'p'));
  std::optional<WritingError> failure;
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t, ByteStream &source) {
    auto w = fs.writeBLToFileAndDo(path, source, [](std::string_view) {});
    if (!w)
      failure = w.error();
  });
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text(), path + ": openFile: resource busy (file is locked)");
  EXPECT_EQ(readFile(path), std::string(100000, 'p'));
}

TEST(FSWrite, DefaultWriteAppendsThenFolds) {
  // The interface's own writeBLToFileAndDo, for implementations without one.
  struct AppendOnly : RealFS {
    std::expected<void, WritingError> writeBLToFileAndDo(const Text &p, ByteStream &c,
                                                         const ChunkStep &s) override {
      return FileSystem::writeBLToFileAndDo(p, c, s);
    }
  };
  TempDir dir;
  AppendOnly fs;
  auto path = dir / "f";
  writeFile(path, "old-");
  OwnedChunkStream content({"ab", "cd"});
  std::vector<std::string> seen;
  auto r = fs.writeBLToFileAndDo(path, content, [&](std::string_view c) {
    seen.emplace_back(readFile(path) + "|" + std::string(c));
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"old-abcd|ab", "old-abcd|cd"}));
  OwnedChunkStream more({"x"});
  int steps = 0;
  auto e = fs.writeBLToFileAndDo(dir / "no/f", more, [&](std::string_view) { ++steps; });
  EXPECT_EQ(e.error().kind(), WritingError::Kind::WhileWriting);
  EXPECT_EQ(steps, 0);
  // A content that fails while it is pulled is a failure result, not an
  // exception; what came before the failure is appended.
  FailingStream failing({"ef"});
  auto f = fs.writeBLToFileAndDo(path, failing, [&](std::string_view) { ++steps; });
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(),
            WritingError::whileWriting(
                Failure("src: hGetBufSome: hardware fault (Input/output error)")));
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(readFile(path), "old-abcdef");
}

TEST(FSWrite, PrintedWritingErrors) {
  EXPECT_EQ(showWritingError(WritingError::whileOpening(Failure("a \"b\""))),
            "WhileOpening \"a \\\"b\\\"\"");
  std::string out;
  showsPrecWritingError(out, 11, WritingError::whileWriting(Failure("x")));
  EXPECT_EQ(out, "(WhileWriting \"x\")");
}

} // namespace
} // namespace gvm
