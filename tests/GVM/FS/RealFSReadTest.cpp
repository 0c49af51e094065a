// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/Utils/Digest.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace gvm {
namespace {

using fstest::TempDir;
using fstest::writeFile;

std::vector<size_t> streamChunkSizes(RealFS &fs, const std::string &path, int64_t &size) {
  std::vector<size_t> sizes;
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t n, ByteStream &s) {
    size = n;
    while (auto c = s.next())
      sizes.push_back(c->size());
  });
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return sizes;
}

// The chunks of `length` bytes cut every `piece` bytes.
std::vector<size_t> cut(size_t length, size_t piece) {
  std::vector<size_t> out(length / piece, piece);
  if (length % piece)
    out.push_back(length % piece);
  return out;
}

// A stream reads as the digest does, in whole buffers of 256 KiB from the
// start; the exact read in chunks of 32752.
TEST(FSRead, ChunksOfTheStreamAndOfTheExactRead) {
  TempDir dir;
  RealFS fs;
  constexpr size_t kBuffer = 256 << 10;
  for (size_t length : {size_t{0}, size_t{1}, size_t{32752}, size_t{32753}, size_t{70000},
                        kBuffer, kBuffer + 1, 3 * kBuffer + 5}) {
    std::string content(length, '\0');
    for (size_t i = 0; i < length; ++i)
      content[i] = static_cast<char>('a' + (i * 7) % 26);
    auto path = dir / ("f" + std::to_string(length));
    writeFile(path, content);

    int64_t size = -1;
    EXPECT_EQ(streamChunkSizes(fs, path, size), cut(length, kBuffer)) << length;
    EXPECT_EQ(size, static_cast<int64_t>(length));

    auto exact = fs.processLengthAndBLFromFilePrime(path);
    ASSERT_TRUE(exact.has_value()) << exact.error().text();
    EXPECT_EQ(exact->size, static_cast<int64_t>(length));
    std::vector<size_t> sizes;
    std::string joined;
    for (const auto &ch : exact->chunks) {
      sizes.push_back(ch.size());
      joined += ch;
    }
    EXPECT_EQ(sizes, cut(length, 32752));
    EXPECT_EQ(joined, content);

    auto text = fs.readFromFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, content);
  }
}

TEST(FSRead, ExactReadStopsAtTheMeasuredSize) {
  // The size is measured when the file is opened; bytes appended while the
  // stream is read are delivered by the stream but not by the exact read.
  TempDir dir;
  RealFS fs;
  auto path = dir / "grow";
  writeFile(path, "abc");
  std::string seen;
  int64_t size = 0;
  auto r = fs.processLengthAndBLFromFile(path, [&](int64_t n, ByteStream &s) {
    size = n;
    std::ofstream(path, std::ios::app) << "def";
    while (auto c = s.next())
      seen += *c;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(size, 3);
  EXPECT_EQ(seen, "abcdef");
}

TEST(FSRead, FailureTexts) {
  TempDir dir;
  RealFS fs;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::mkdir((dir / "sub").c_str(), 0700);
  auto missing = dir / "missing";
  auto sub = dir / "sub";
  auto fifo = dir / "fifo";
  auto noop = [](int64_t, ByteStream &) {};

  EXPECT_EQ(fs.actOnLengthAndBLFromFile(missing, noop).error().text(),
            missing + ": openBinaryFile: does not exist (No such file or directory)");
  EXPECT_EQ(fs.readFromFile(missing).error().text(),
            missing + ": openFile: does not exist (No such file or directory)");
  EXPECT_EQ(fs.processLengthAndBLFromFilePrime(sub).error().text(),
            sub + ": openBinaryFile: inappropriate type (is a directory)");
  EXPECT_EQ(fs.readFromFile(sub).error().text(),
            sub + ": openFile: inappropriate type (is a directory)");
  // A named pipe opens at once (no writer is waited for) and has no size.
  EXPECT_EQ(fs.processLengthAndBLFromFile(fifo, noop).error().text(),
            fifo + ": hFileSize: inappropriate type (not a regular file)");
  EXPECT_EQ(fs.processLengthAndBLFromFilePrime(fifo).error().text(),
            fifo + ": hFileSize: inappropriate type (not a regular file)");
  EXPECT_EQ(fs.processLengthAndBLFromFile("/dev/null", noop).error().text(),
            "/dev/null: hFileSize: inappropriate type (not a regular file)");
}

// Text is read from short regular files only: identity files come from
// foreign disks, and a device, a pipe or a huge file in their place must
// neither block nor fill the memory.
TEST(FSRead, TextComesFromShortRegularFilesOnly) {
  TempDir dir;
  RealFS fs;
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto atLimit = dir / "at-limit", over = dir / "over";
  writeFile(atLimit, "");
  writeFile(over, "");
  ASSERT_EQ(::truncate(atLimit.c_str(), 1 << 20), 0);
  ASSERT_EQ(::truncate(over.c_str(), (1 << 20) + 1), 0);
  const std::string notRegular = ": openFile: inappropriate type (not a regular file)";
  struct Case {
    std::string path, failure;
  } cases[] = {
      {"/dev/zero", "/dev/zero" + notRegular},
      {fifo, fifo + notRegular},
      {over, over + ": hGetContents: resource exhausted (more than 1048576 bytes)"},
  };
  for (const auto &c : cases) {
    auto r = fs.readFromFile(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().text(), c.failure);
  }
  EXPECT_EQ(fs.readFromFile(atLimit).value(), std::string(1 << 20, '\0'));
}

TEST(FSRead, PermissionRefused) {
  if (auto why = test::runUnprivileged([] {
        TempDir dir;
        RealFS fs;
        auto path = dir / "secret";
        writeFile(path, "x");
        ::chmod(path.c_str(), 0);
        EXPECT_EQ(fs.readFromFile(path).error().text(),
                  path + ": openFile: permission denied (Permission denied)");
      }))
    GTEST_SKIP() << *why;
}

TEST(FSRead, TextThatIsNotUtf8IsAFailure) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "bad";
  writeFile(path, "ab\xff");
  EXPECT_EQ(fs.readFromFile(path).error().text(),
            path + ": hGetContents: invalid argument (invalid byte sequence)");
  writeFile(path, "h\xc3\xa9llo\n\r\n");
  EXPECT_EQ(fs.readFromFile(path).value(), "h\xc3\xa9llo\n\r\n");
}

TEST(FSRead, CallbackFailures) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "f";
  writeFile(path, "content");
  // An I/O failure raised inside the callback becomes the result.
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t, ByteStream &) {
    throw IOException("other", "openFile", IOErrorKind::NoSuchThing, "gone");
  });
  EXPECT_EQ(r.error().text(), "other: openFile: does not exist (gone)");
  // Anything else passes through, and the file is closed (it can be written).
  EXPECT_THROW((void)fs.actOnLengthAndBLFromFile(
                   path, [](int64_t, ByteStream &) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_THROW((void)fs.processLengthAndBLFromFile(
                   path, [](int64_t, ByteStream &) { fatalError("broken"); }),
               FatalError);
  EXPECT_TRUE(fs.appendToFile(path, "!").has_value());
  // A callback that stops early: success, and the file is closed.
  EXPECT_TRUE(fs.actOnLengthAndBLFromFile(path, [](int64_t, ByteStream &) {}).has_value());
  EXPECT_TRUE(fs.appendToFile(path, "!").has_value());
  EXPECT_EQ(fstest::readFile(path), "content!!");
}

TEST(FSRead, OpenFileRule) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "f";
  writeFile(path, "source");
  std::string locked = path + ": openFile: resource busy (file is locked)";
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t, ByteStream &) {
    // Many readers at once are fine.
    EXPECT_EQ(fs.readFromFile(path).value(), "source");
    EXPECT_TRUE(fs.processLengthAndBLFromFilePrime(path).has_value());
    // No writer while it is open for reading.
    EXPECT_EQ(fs.appendToFile(path, "x").error().text(), locked);
    std::string_view chunks[] = {"y"};
    EXPECT_EQ(fs.appendBLsToFile(path, chunks).error().text(), locked);
    OwnedChunkStream content({"overwritten"});
    auto w = fs.writeBLToFileAndDo(path, content, [](std::string_view) {});
    EXPECT_EQ(w.error(), WritingError::whileOpening(Failure(locked)));
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(fstest::readFile(path), "source");

  // No reader while it is open for writing.
  OwnedChunkStream content({"new"});
  auto w = fs.writeBLToFileAndDo(path, content, [&](std::string_view) {
    EXPECT_EQ(fs.readFromFile(path).error().text(),
              path + ": openFile: resource busy (file is locked)");
    EXPECT_EQ(fs.processLengthAndBLFromFilePrime(path).error().text(),
              path + ": openBinaryFile: resource busy (file is locked)");
  });
  ASSERT_TRUE(w.has_value());
  // Closed again: the lock is gone.
  EXPECT_EQ(fs.readFromFile(path).value(), "new");
}

TEST(FSRead, LockFollowsTheFileNotTheName) {
  TempDir dir;
  RealFS fs;
  auto path = dir / "f";
  auto link = dir / "link";
  writeFile(path, "data");
  ASSERT_TRUE(fs.createSymlink(path, link).has_value());
  auto r = fs.actOnLengthAndBLFromFile(path, [&](int64_t, ByteStream &) {
    EXPECT_EQ(fs.appendToFile(link, "x").error().text(),
              link + ": openFile: resource busy (file is locked)");
  });
  ASSERT_TRUE(r.has_value());
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

TEST(FSRead, CatchDoesNotExistTurnsOnlyMissingFilesIntoAbsence) {
  auto missing = catchDoesNotExist([]() -> int {
    throw IOException("/nope", "openFile", IOErrorKind::NoSuchThing, "No such file or directory");
  });
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(catchDoesNotExist([] { return 7; }), std::optional<int>(7));
  EXPECT_THROW(catchDoesNotExist([]() -> int {
                 throw IOException("/x", "openFile", IOErrorKind::PermissionDenied, "");
               }),
               IOException);
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// A digest from the stamp of a look before it: what the read found is the
// identity, whatever came in the file's place since the look; what took its
// place fails as it would without the look.
TEST(FSRead, DigestOfAFileLookedAtBefore) {
  TempDir dir;
  RealFS fs;
  auto p = dir / "f";
  auto stampOf = [&](const std::string &bytes) {
    std::filesystem::remove_all(p);
    writeFile(p, bytes);
    return fs.directoryOrFileSize(p).stamp;
  };
  const std::string big(300000, 'b'); // more than one read
  struct Case {
    const char *name;
    std::string before;
    std::function<void()> change;
    Result<FileId> want;
  } cases[] = {
      {"unchanged", "abc", [] {}, FileId{3, sha1ShortStrict("abc")}},
      {"empty", "", [] {}, FileId{0, sha1ShortStrict("")}},
      {"one read's size", std::string(262144, 'r'), [] {},
       FileId{262144, sha1ShortStrict(std::string(262144, 'r'))}},
      {"several reads", big, [] {}, FileId{300000, sha1ShortStrict(big)}},
      {"grown", "abc", [&] { writeFile(p, "abcdef"); }, FileId{6, sha1ShortStrict("abcdef")}},
      {"shrunk", big, [&] { writeFile(p, "ab"); }, FileId{2, sha1ShortStrict("ab")}},
      {"gone", "abc", [&] { std::filesystem::remove(p); },
       fail(p + ": openBinaryFile: does not exist (No such file or directory)")},
      {"a directory now", "abc",
       [&] {
         std::filesystem::remove(p);
         ::mkdir(p.c_str(), 0700);
       },
       fail(p + ": openBinaryFile: inappropriate type (is a directory)")},
      {"a pipe now", "abc",
       [&] {
         std::filesystem::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       fail(p + ": hFileSize: inappropriate type (not a regular file)")},
  };
  for (const auto &c : cases) {
    auto look = stampOf(c.before);
    ASSERT_TRUE(look.has_value()) << c.name;
    c.change();
    auto got = fs.digestFile(p, 4096, look);
    if (!c.want) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().text(), c.want.error().text()) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->fid, *c.want) << c.name;
    // The head, from the bytes read.
    auto shown = fstest::readFile(p);
    EXPECT_EQ(got->head, shown.substr(0, 4096)) << c.name;
    EXPECT_EQ(got->whole, shown.size() <= 4096) << c.name;
    // Without the look, the same.
    auto plain = fs.digestFile(p, 4096, std::nullopt);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->fid, got->fid) << c.name;
  }
  EXPECT_EQ(fs.digestFile(dir.path(), 0, std::nullopt).error().text(),
            dir.path() + ": openBinaryFile: inappropriate type (is a directory)");
}

} // namespace
} // namespace gvm
