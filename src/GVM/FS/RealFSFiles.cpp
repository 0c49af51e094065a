// SPDX-License-Identifier: GPL-3.0-or-later
// The real file system: reading, appending and writing files.
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/OpenFiles.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/InOrderPieces.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <vector>

#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gvm {

namespace {

// The reads of a file's content, one routine for every reader of one (the
// scan's digest, a copy's source, the check of a copy): whole buffers of
// kContentRead bytes from the file's start, so each of them reads the bytes
// the others read. What the system says of the size plays no part: a
// /proc/sys integer says 0 and gives end of file to any read after its
// first, so it is read whole by a first read that asks for a whole buffer,
// and by nothing less.
constexpr size_t kContentRead = size_t{256} << 10;

class ContentReader {
public:
  // The thread's spare buffer, kept: a fresh one of this size would be
  // mapped and unmapped again for every file. A reader made while another
  // holds it has one of its own.
  ContentReader() : buf_(std::move(spare())) {
    if (!buf_)
      buf_ = std::make_unique_for_overwrite<char[]>(kContentRead);
  }
  ~ContentReader() {
    if (!spare())
      spare() = std::move(buf_);
  }
  ContentReader(const ContentReader &) = delete;
  ContentReader &operator=(const ContentReader &) = delete;

  // The next bytes of the open file, empty at its end; valid until the next
  // call. Throws IOException.
  std::string_view next(int fd, const Text &path) {
    return {buf_.get(), readSome(fd, buf_.get(), kContentRead, path, "hGetBufSome")};
  }

private:
  static std::unique_ptr<char[]> &spare() {
    thread_local std::unique_ptr<char[]> buffer;
    return buffer;
  }
  std::unique_ptr<char[]> buf_;
};

// The contents of an open file, read on demand as every content is
// (ContentReader). Reaching the end closes the file.
class FileByteStream : public ByteStream {
public:
  FileByteStream(OsFile &file, const Text &path) : file_(file), path_(path) {}

  std::optional<std::string_view> next() override {
    if (ended_)
      return std::nullopt;
    if (!file_.isOpen())
      throw IOException(path_, "hGetBufSome", IOErrorKind::IllegalOperation, "handle is closed");
    std::string_view chunk = reader_.next(file_.fd(), path_);
    if (chunk.empty()) {
      ended_ = true;
      file_.close(path_);
      return std::nullopt;
    }
    return chunk;
  }

  std::optional<FileAccess> access() const override {
    const struct stat &st = file_.status();
    return FileAccess{static_cast<uint32_t>(st.st_gid), static_cast<uint32_t>(st.st_mode & 07777)};
  }

private:
  OsFile &file_;
  const Text &path_;
  ContentReader reader_;
  bool ended_ = false;
};

OsFile openSized(const Text &path, int64_t &size) {
  OsFile f = OsFile::openForReading(path, "openBinaryFile");
  if (!f.isRegular())
    throw IOException(path, "hFileSize", IOErrorKind::InappropriateType, "not a regular file");
  size = f.status().st_size;
  return f;
}

// openSized for an operation log: a shared flock on the descriptor until it
// is closed, and the size taken under it. An append holds the exclusive one
// for its whole length, so the read waits for it and never sees half a
// session.
OsFile openLogSized(const Text &path, int64_t &size) {
  OsFile f = openSized(path, size);
  while (::flock(f.fd(), LOCK_SH) != 0)
    if (errno != EINTR)
      throwErrno(path, "flock", errno);
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0)
    throwErrno(path, "hFileSize", errno);
  size = st.st_size;
  return f;
}

Result<void> readSized(const Text &path, const FileSystem::SizeContentCallback &f) {
  return ioExceptionToLeft([&] {
    int64_t size = 0;
    OsFile file = openSized(path, size);
    FileByteStream stream(file, path);
    f(size, stream);
    file.close(path);
  });
}

// Runs `writes` on the open file, closes it, and gives the first failure; a
// failing close replaces an earlier failure.
template <class F>
std::expected<void, WritingError> writeAndClose(OsFile &file, const Text &path, F &&writes) {
  std::optional<WritingError> failure;
  try {
    writes();
  } catch (const IOException &e) {
    failure = WritingError::whileWriting(e.failure());
  } catch (const WritingError &e) {
    failure = e;
  }
  try {
    file.close(path);
  } catch (const IOException &e) {
    failure = WritingError::whileWriting(e.failure());
  }
  if (failure)
    return std::unexpected(*failure);
  return {};
}

// The text of a small regular file opened for reading (an identity file,
// some from foreign disks): a device, a pipe or a huge file in its place
// must not fill the memory or block. Closes the file.
std::string readSmallFile(OsFile &file, const Text &path) {
  if (!file.isRegular())
    throw IOException(path, "openFile", IOErrorKind::InappropriateType, "not a regular file");
  auto tooLarge = [&] {
    return IOException(path, "hGetContents", IOErrorKind::ResourceExhausted,
                       "more than " + std::to_string(kReadFromFileLimit) + " bytes");
  };
  if (file.status().st_size > static_cast<off_t>(kReadFromFileLimit))
    throw tooLarge();
  std::string bytes;
  auto buf = std::make_unique_for_overwrite<char[]>(kReadChunk);
  while (size_t n = readSome(file.fd(), buf.get(), kReadChunk, path, "hGetContents")) {
    if (n > kReadFromFileLimit - bytes.size())
      throw tooLarge(); // it grew while being read
    bytes.append(buf.get(), n);
  }
  file.close(path);
  return bytes;
}

// The text is UTF-8; bytes that do not decode are a failure, not a guess.
Result<void> checkDecodes(const std::string &raw, const Text &path) {
  if (fromOsBytes(raw) != raw)
    return fail(
        ioFailure(path, "hGetContents", IOErrorKind::InvalidArgument, "invalid byte sequence"));
  return {};
}

} // namespace

Result<Text> RealFS::readFromFile(const Text &path) {
  auto raw = ioExceptionToLeft([&] {
    OsFile file = OsFile::openForReading(path, "openFile");
    return readSmallFile(file, path);
  });
  if (!raw)
    return raw;
  if (auto decodes = checkDecodes(*raw, path); !decodes)
    return fail(decodes.error());
  return raw;
}

Result<OwnedText> RealFS::readOwnedFile(const Text &dir, const Text &name) {
  const Text path = joinDirName(dir, name);
  auto read = ioExceptionToLeft([&] {
    struct stat dirStatus {};
    OsFile file = OsFile::openForReadingIn(dir, name, path, "openFile", dirStatus);
    const uint32_t owner = file.status().st_uid;
    return OwnedText{readSmallFile(file, path), owner, dirStatus.st_uid,
                     static_cast<uint32_t>(::geteuid())};
  });
  if (!read)
    return read;
  if (auto decodes = checkDecodes(read->text, path); !decodes)
    return fail(decodes.error());
  return read;
}

Result<void> RealFS::actOnLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  return readSized(path, f);
}

Result<void> RealFS::processLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  return readSized(path, f);
}

Result<SizedContent> RealFS::processLengthAndBLFromFilePrime(const Text &path) {
  return ioExceptionToLeft([&] {
    SizedContent out;
    OsFile file = openSized(path, out.size);
    int64_t left = out.size;
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<int64_t>(left, kReadChunk));
      Bytes chunk(want, '\0');
      size_t got = 0;
      while (got < want) {
        size_t n = readSome(file.fd(), chunk.data() + got, want - got, path, "hGetBuf");
        if (n == 0)
          break;
        got += n;
      }
      if (got == 0)
        break;
      chunk.resize(got);
      left -= static_cast<int64_t>(got);
      out.chunks.push_back(std::move(chunk));
      if (got < want)
        break; // the file ended early
    }
    file.close(path);
    return out;
  });
}

namespace {

// Files from this size are read by several threads, each its own slice of
// at least kSliceBytes: the kernel's copy into fresh pages (and their
// zeroing) then runs on several processors.
constexpr size_t kSliceBytes = size_t{16} << 20;

// Reads [p, p + n) of the file from `offset` on; fewer bytes only where the
// file ends early.
size_t readRange(int fd, char *p, size_t n, int64_t offset, const Text &path) {
  size_t got = 0;
  while (got < n) {
    size_t step = std::min(n - got, size_t{1} << 30);
    size_t k = readSomeAt(fd, p + got, step, offset + static_cast<int64_t>(got), path, "hGetBuf");
    if (k == 0)
      break; // the file ended early
    got += k;
  }
  return got;
}

// Fills p with up to n bytes of the file from its start, in slices read side
// by side, and gives the length read. As a read from start to end would, it
// stops at the first slice that failed (its failure is thrown) or that the
// file cut short (what came after it is not the file's).
size_t readSlices(int fd, char *p, size_t n, const Text &path) {
  size_t slices = std::min(workerLimit(), n / kSliceBytes);
  if (slices < 2)
    return readRange(fd, p, n, 0, path);
  std::vector<size_t> starts(slices + 1), got(slices);
  std::vector<std::exception_ptr> failures(slices);
  for (size_t i = 0; i < slices; ++i)
    starts[i] = n / slices * i;
  starts[slices] = n;
  // Each slice keeps its failure: one after a short slice is no failure of
  // the read.
  parallelFor(slices, [&](size_t i) {
    try {
      got[i] = readRange(fd, p + starts[i], starts[i + 1] - starts[i],
                         static_cast<int64_t>(starts[i]), path);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (size_t i = 0; i < slices; ++i) {
    if (failures[i])
      std::rethrow_exception(failures[i]);
    if (got[i] < starts[i + 1] - starts[i])
      return starts[i] + got[i];
  }
  return n;
}

// The pieces a file shown as it arrives is read in: at most 2 MiB (a
// digest of the first ones then starts early), about 32 of them, in
// multiples of 64 KiB; and the readers: a few, enough to keep ahead of a
// digest, whose copies then take less of the memory's bandwidth from it.
constexpr size_t kPieceAlign = size_t{64} << 10;
constexpr size_t kMaxPiece = size_t{2} << 20;
constexpr size_t kMaxPieceReaders = 4;

// Fills p with up to n bytes of the file from its start as readSlices does,
// in pieces read side by side and shown to `arrived` in order as they are
// done (readPiecesInOrder); an exception of `arrived` is kept in
// `stepFailure` as well.
size_t readShowingPieces(int fd, char *p, size_t n, const Text &path,
                         const FileSystem::ArrivalStep &arrived, std::exception_ptr &stepFailure) {
  const size_t pieceBytes = std::clamp(n / 32 / kPieceAlign * kPieceAlign, kPieceAlign, kMaxPiece);
  return readPiecesInOrder(
      n, pieceBytes, std::min(workerLimit() - 1, kMaxPieceReaders),
      [&](size_t from, size_t length) {
        return readRange(fd, p + from, length, static_cast<int64_t>(from), path);
      },
      [&](size_t length) {
        try {
          arrived(std::string_view(p, length));
        } catch (...) {
          stepFailure = std::current_exception();
          throw;
        }
      });
}

// readExactly's work; with `arrived`, a large file is shown to it as it is
// read, and any other content once whole. An exception of `arrived` is
// rethrown as it is, never made a failure.
Result<Bytes> readWholeLog(const Text &path, const FileSystem::ArrivalStep *arrived) {
  std::exception_ptr stepFailure;
  bool shown = false;
  Result<Bytes> r = ioExceptionToLeft([&] {
    int64_t size = 0;
    OsFile file = openLogSized(path, size);
    Bytes out;
    // Read into the buffer's room without zero-filling it first; a failure
    // is thrown only once the buffer is whole again.
    std::exception_ptr failure;
    out.resize_and_overwrite(
        static_cast<size_t>(std::max<int64_t>(size, 0)), [&](char *p, size_t n) noexcept {
          size_t got = 0;
          try {
            if (arrived && splitsReading(n) && workerLimit() > 1 && n >= 2 * kPieceAlign) {
              shown = true;
              got = readShowingPieces(file.fd(), p, n, path, *arrived, stepFailure);
            } else {
              got = readSlices(file.fd(), p, n, path);
            }
          } catch (...) {
            failure = std::current_exception();
          }
          return got;
        });
    if (stepFailure)
      return out; // the file closes quietly; the exception passes below
    if (failure)
      std::rethrow_exception(failure);
    file.close(path);
    return out;
  });
  if (stepFailure)
    std::rethrow_exception(stepFailure);
  if (r && arrived && !shown)
    (*arrived)(*r);
  return r;
}

} // namespace

Result<Bytes> RealFS::readExactly(const Text &path) { return readWholeLog(path, nullptr); }

Result<Bytes> RealFS::readExactlyAsItArrives(const Text &path, const ArrivalStep &arrived) {
  return readWholeLog(path, &arrived);
}

Result<WholeFile> RealFS::readUnchangingFile(const Text &path) {
  constexpr int64_t kMapFrom = int64_t{1} << 20;
  std::optional<WholeFile> mapped;
  Result<void> opened = ioExceptionToLeft([&] {
    int64_t size = 0;
    OsFile file = openSized(path, size);
    if (size < kMapFrom || static_cast<uint64_t>(size) > SIZE_MAX)
      return;
    auto n = static_cast<size_t>(size);
    void *p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd(), 0);
    if (p == MAP_FAILED)
      return; // read instead
    std::shared_ptr<const void> holder(p,
                                       [n](const void *q) { ::munmap(const_cast<void *>(q), n); });
    file.close(path);
    mapped = WholeFile{std::string_view(static_cast<const char *>(p), n), std::move(holder), true};
  });
  if (!opened)
    return fail(opened.error());
  if (mapped)
    return std::move(*mapped);
  return FileSystem::readUnchangingFile(path);
}

namespace {

// The stamp of a regular file; nothing for anything else or a failed look.
std::optional<FileStamp> regularFileStamp(const Text &path) {
  std::optional<struct stat> st = statOf(path);
  if (!st || !S_ISREG(st->st_mode))
    return std::nullopt;
  return stampOf(*st);
}

} // namespace

std::optional<ReadAhead> RealFS::readAheadNewest(const Text &dir,
                                                 const std::function<bool(const Text &)> &wanted) {
  Result<std::vector<Text>> names = getDirectoryContents(dir);
  if (!names)
    return std::nullopt;
  std::optional<ReadAhead> newest;
  for (const Text &name : *names) {
    if (!wanted(name))
      continue;
    Text path = joinDirName(dir, name);
    std::optional<FileStamp> stamp = regularFileStamp(path);
    if (stamp && (!newest || stamp->modifiedNs > newest->stamp.modifiedNs))
      newest = ReadAhead{std::move(path), {}, *stamp};
  }
  if (!newest)
    return std::nullopt;
  Result<WholeFile> content = readUnchangingFile(newest->path);
  // A file replaced or grown while it was read is not the one stamped.
  if (!content || regularFileStamp(newest->path) != newest->stamp ||
      static_cast<int64_t>(content->bytes.size()) != newest->stamp.size)
    return std::nullopt;
  newest->content = std::move(*content);
  return newest;
}

Result<WholeFile> RealFS::takeReadAhead(const Text &path, const ReadAhead &ahead) {
  if (path == ahead.path && ahead.content.holder && regularFileStamp(path) == ahead.stamp)
    return ahead.content;
  return readUnchangingFile(path);
}

Result<FileDigest> RealFS::digestFile(const Text &path, size_t headLimit,
                                      const std::optional<FileStamp> &look) {
  return ioExceptionToLeft([&] {
    OsFile file;
    int64_t size = 0;
    // Whether the open file itself was looked at: without a look before,
    // at once; with one, only where the reads do not bear it out.
    bool checked = !look;
    if (look) {
      struct stat seen {};
      seen.st_dev = static_cast<dev_t>(look->device);
      seen.st_ino = static_cast<ino_t>(look->inode);
      seen.st_size = static_cast<off_t>(look->size);
      seen.st_mode = S_IFREG;
      file = OsFile::openLooked(path, "openBinaryFile", seen);
      size = look->size;
    } else {
      file = openSized(path, size);
    }
    auto check = [&] {
      file.checkRegular(path, "openBinaryFile", "hFileSize");
      size = file.status().st_size;
      checked = true;
    };
    FileDigest out;
    out.whole = true;
    Sha1 h;
    ContentReader reader;
    int64_t total = 0;
    for (;;) {
      std::string_view chunk;
      try {
        chunk = reader.next(file.fd(), path);
      } catch (const IOException &) {
        if (!checked)
          check(); // a directory or a pipe in the file's place fails as such
        throw;
      }
      const size_t n = chunk.size();
      if (n == 0)
        break;
      h.update(chunk);
      if (out.whole) {
        size_t room = headLimit - out.head.size();
        out.head.append(chunk.substr(0, room));
        out.whole = n <= room;
      }
      total += static_cast<int64_t>(n);
      if (!checked && total > size)
        check(); // grown, or no regular file: a device would never end
      // A short read that completes the size looked at ends the file as it
      // was seen: no read more to find its end.
      if (!checked && n < kContentRead && total == size)
        break;
    }
    if (!checked && total != size)
      check();
    file.close(path);
    // The identity is that of the bytes read: the size the system tells is
    // no more than a hint (a procfs file says 0, a sysfs file 4096, and a
    // file may grow or shrink while it is read).
    out.fid = FileId{total, h.finishInline()};
    return out;
  });
}

Result<void> RealFS::appendToFile(const Text &path, const Text &text) {
  return ioExceptionToLeft([&] {
    OsFile file = OsFile::openForAppending(path, "openFile");
    writeAll(file.fd(), toOsBytes(text), path, "hPutBuf");
    file.close(path);
  });
}

Result<void> RealFS::appendBLsToFile(const Text &path, std::span<const std::string_view> chunks) {
  return ioExceptionToLeft([&] {
    OsFile file = OsFile::openForAppending(path, "openFile");
    for (auto chunk : chunks)
      writeAll(file.fd(), chunk, path, "hPutBuf");
    file.close(path);
  });
}

std::expected<void, WritingError> RealFS::writeBLToFileAndDo(const Text &path, ByteStream &content,
                                                             const ChunkStep &step) {
  OsFile file;
  try {
    file = OsFile::openForWriting(path, "openFile");
  } catch (const IOException &e) {
    return std::unexpected(WritingError::whileOpening(e.failure()));
  }
  return writeAndClose(file, path, [&] {
    while (auto chunk = content.next()) {
      if (!chunk->empty())
        writeAll(file.fd(), *chunk, path, "hPutBuf");
      step(*chunk);
    }
  });
}

} // namespace gvm
