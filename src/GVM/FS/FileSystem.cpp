// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/FileSystem.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <algorithm>
#include <cerrno>
#include <map>

namespace gvm {

// Builds the derived operations of the file-system interface out of its other virtual operations,
// so overriding a basic one such as doesFileExist or getDirectoryContents also changes the
// defaults that call it. Reads go through processLengthAndBLFromFile or actOnLengthAndBLFromFile,
// whose callbacks copy the bytes out because the stream is valid only during the call. Writes go
// through appendBLsToFile, and replacing a whole file adds syncFile and then renameFile. The free
// functions beside them print write errors, work out copy permissions, match mount points and join
// or list paths.
WritingError::WritingError(Kind kind, Failure failure) : kind_(kind), failure_(std::move(failure)) {
  showsPrecWritingError(shown_, 0, *this);
}

void showsPrecWritingError(std::string &out, int prec, const WritingError &e) {
  showParen(out, prec > kAppPrec, [&] {
    out += e.kind() == WritingError::Kind::WhileOpening ? "WhileOpening " : "WhileWriting ";
    showsText(out, e.text());
  });
}

std::string showWritingError(const WritingError &e) {
  std::string out;
  showsPrecWritingError(out, 0, e);
  return out;
}

uint32_t copyMode(const FileAccess &source, uint32_t copyGroup) {
  // Read and write bits of each class, as a 3-bit field without execute.
  const uint32_t owner = (source.mode >> 6) & 06;
  const uint32_t group = (source.mode >> 3) & 06;
  const uint32_t others = source.mode & 06;
  // Anyone but the copy's owner may be the source's owner, in its group or
  // neither; in the copy's group, where that is the source's, one of the
  // first two.
  const uint32_t everyone = owner & group & others;
  // A source of mode 0664 has owner 6, group 6 and others 4, so everyone is 4: the copy gets 0664
  // in the source's group and 0644 in another. Mode 0604 gives 0600, because the source's group
  // had no access and its members could be among the copy's others.
  const uint32_t copyGroupBits = copyGroup == source.group ? owner & group : everyone;
  return 0600 | copyGroupBits << 3 | everyone;
}

// Each step runs only if the one before it succeeded, and the first failure is the result. An
// exception from the content passes through, with the temporary still deleted on the way out.
Result<void> FileSystem::writeFileWholeFrom(const Text &path, const ContentWriter &content,
                                            const Text &lockPath,
                                            const std::function<bool(const Text &)> &stale) {
  if (!doesFileExist(lockPath))
    return fail(ioFailure(lockPath, "openFile", ENOENT));
  // The directory of "a/b" is "a", that of "/b" is "/", and that of a bare "b" is ".".
  size_t slash = path.find_last_of('/');
  const Text dir = slash == Text::npos ? Text(".") : slash == 0 ? Text("/") : path.substr(0, slash);
  // This clean-up is best effort: a listing or deletion that fails does not stop the write. The
  // predicate sees the bare name, while the deletion needs the joined path.
  if (Result<std::vector<Text>> names = getDirectoryContents(dir))
    for (const Text &name : *names)
      if (stale(name))
        (void)deleteFile(joinDirName(dir, name));
  // Appending to the full path keeps the temporary in the target's own directory, so the final
  // rename stays within one directory.
  Text temp = path + ".tmp-" + newRandomId();
  // The temporary goes whatever stops the content.
  struct Removed {
    FileSystem &fs;
    const Text &temp;
    bool named = false;
    ~Removed() {
      if (!named)
        (void)fs.deleteFile(temp);
    }
  } removed{*this, temp};
  // Made first, so an empty content is a file too.
  Result<void> r = appendBLsToFile(temp, {});
  if (r)
    r = content([&](std::string_view piece) {
      return appendBLsToFile(temp, std::span<const std::string_view>(&piece, 1));
    });
  // The data is flushed before the rename, so that the final name is not given to content that has
  // yet to reach the disk.
  if (r)
    r = syncFile(temp);
  if (r)
    r = renameFile(temp, path);
  // Set only after the rename succeeded; until then the guard's destructor deletes the temporary
  // on every way out.
  removed.named = bool(r);
  if (!r) {
    // The caller knows nothing of the temporary, so its name at the front of the text is exchanged
    // for the real path: "c.tmp-1f: step" becomes "c: step". The substring starts at the colon.
    if (r.error().text().starts_with(temp + ":"))
      r = fail(r.error().keepingKind(path + r.error().text().substr(temp.size())));
  }
  return r;
}

Result<SizedContent> FileSystem::processLengthAndBLFromFilePrime(const Text &path) {
  SizedContent got;
  auto r = processLengthAndBLFromFile(path, [&](int64_t size, ByteStream &content) {
    got.size = size;
    while (auto chunk = content.next())
      got.chunks.emplace_back(*chunk);
  });
  if (!r)
    return fail(r.error());
  return got;
}

Result<Bytes> FileSystem::readExactly(const Text &path) {
  Result<SizedContent> got = processLengthAndBLFromFilePrime(path);
  if (!got)
    return fail(got.error());
  Bytes out;
  for (const auto &c : got->chunks)
    out += c;
  return out;
}

Result<Bytes> FileSystem::readExactlyAsItArrives(const Text &path, const ArrivalStep &arrived) {
  Result<Bytes> got = readExactly(path);
  if (got)
    arrived(*got);
  return got;
}

Result<WholeFile> FileSystem::readUnchangingFile(const Text &path) {
  auto out = std::make_shared<Bytes>();
  Result<void> r = processLengthAndBLFromFile(path, [&](int64_t size, ByteStream &content) {
    // The size is the file's own, measured when it was opened (never a
    // stored count), so its room is taken at once.
    size_t want = static_cast<size_t>(std::max<int64_t>(size, 0));
    out->reserve(want);
    // With a size of 10 and chunks of 8 and 8, the second append takes only 2 bytes. Growth after
    // the opening is thus left out, and a stream that ends early gives shorter content without a
    // failure.
    while (out->size() < want) {
      auto chunk = content.next();
      if (!chunk)
        break;
      out->append(chunk->substr(0, want - out->size()));
    }
  });
  if (!r)
    return fail(r.error());
  // The view stays valid when the holder is moved, since moving a shared_ptr leaves the Bytes
  // object where it is.
  std::string_view bytes = *out;
  return WholeFile{bytes, std::move(out)};
}

std::expected<void, WritingError>
FileSystem::writeBLToFileAndDo(const Text &path, ByteStream &content, const ChunkStep &step) {
  // Appends first and folds afterwards: an existing file is never emptied.
  // Pulling the content is part of the append: what came before a failure
  // of the stream is still appended, and then the failure is the result
  // (an I/O failure as WhileWriting, anything else thrown on), unless the
  // append itself failed first.
  std::vector<Bytes> chunks;
  std::exception_ptr pullFailure;
  try {
    while (auto chunk = content.next())
      chunks.emplace_back(*chunk);
  } catch (...) {
    pullFailure = std::current_exception();
  }
  Bytes whole;
  for (const auto &c : chunks)
    whole += c;
  // All chunks go down as one piece in a single append, and an empty stream still makes that call.
  std::string_view one[] = {whole};
  auto r = appendBLsToFile(path, one);
  if (!r)
    return std::unexpected(WritingError::whileWriting(r.error()));
  if (pullFailure) {
    try {
      std::rethrow_exception(pullFailure);
    } catch (const IOException &e) {
      return std::unexpected(WritingError::whileWriting(e.failure()));
    }
  }
  // Steps run only once the whole content is appended and the stream ended without failure, so an
  // exception from a step leaves the file already written.
  for (const auto &c : chunks)
    step(c);
  return {};
}

std::optional<IsFileOrDirectory> FileSystem::doesFileOrDirectoryExist(const Text &path) {
  if (doesFileExist(path))
    return IsFileOrDirectory::IsFile;
  if (doesDirectoryExist(path))
    return IsFileOrDirectory::IsDirectory;
  return std::nullopt;
}

std::optional<ReadAhead> FileSystem::readAheadNewest(const Text &,
                                                     const std::function<bool(const Text &)> &) {
  return std::nullopt;
}

Result<WholeFile> FileSystem::takeReadAhead(const Text &path, const ReadAhead &) {
  return readUnchangingFile(path);
}

std::optional<DeviceInode> FileSystem::deviceInode(const Text &) { return std::nullopt; }

Result<std::vector<MountedFileSystem>> FileSystem::mountedFileSystems() {
  return std::vector<MountedFileSystem>{};
}

Result<std::optional<Text>> FileSystem::removeTemporariesUnlessHeld(const std::vector<Text> &,
                                                                    const PlaceBelow &dir) {
  if (auto removed = removeTemporariesBelow(dir, nullptr); !removed)
    return fail(std::move(removed.error()));
  // Success holding an empty optional means that the removal was done and no directory was found
  // held; a path here would mean the opposite.
  return std::optional<Text>{};
}

std::vector<std::vector<Text>> mountPointsBelow(const Text &canonicalRoot,
                                                const std::vector<MountedFileSystem> &mounted) {
  // The table names mount points by their real paths, as the root's
  // canonical path is.
  const Text prefix = canonicalRoot.ends_with('/') ? canonicalRoot : canonicalRoot + "/";
  // The map sorts the points and lets a later mount replace an earlier one at the same place. The
  // flag is stored, not filtered on at once, because a later mount that holds no files must also
  // hide an earlier one that does.
  std::map<std::vector<Text>, bool> below;
  // For the root "/mnt/a", the mount "/mnt/a/b/c" becomes the names b, c, while "/mnt/ab" is
  // passed over because the prefix ends in a slash.
  for (const MountedFileSystem &m : mounted)
    if (m.mountPoint == canonicalRoot)
      below.insert_or_assign(std::vector<Text>{}, m.holdsFiles);
    else if (m.mountPoint.size() > prefix.size() && m.mountPoint.starts_with(prefix))
      below.insert_or_assign(splitPathTexts(std::string_view(m.mountPoint).substr(prefix.size())),
                             m.holdsFiles);
  std::vector<std::vector<Text>> out;
  for (auto &[names, holdsFiles] : below)
    if (holdsFiles)
      out.push_back(names);
  return out;
}

Result<void> FileSystem::renameFileNoReplace(const Text &from, const Text &to) {
  if (doesFileOrDirectoryExist(to))
    return fail(ioFailure(to, "rename", EEXIST));
  return renameFile(from, to);
}

size_t namedTemporaryDepth(const std::vector<std::vector<Text>> &mountPoints,
                           std::span<const Text> way) {
  size_t deepest = 0;
  // With points {b} and {b, c}, the way {b, c, d} gives 2, {b, x} gives 1 and {bc} gives 0, as
  // whole names are compared. The size test must come before std::equal, which would otherwise
  // read past the end of a shorter way.
  for (const std::vector<Text> &point : mountPoints)
    if (point.size() > deepest && point.size() <= way.size() &&
        std::equal(point.begin(), point.end(), way.begin()))
      deepest = point.size();
  return deepest;
}

Result<void> FileSystem::removeEmptyDirectory(const Text &path) {
  return fail(ioFailure(path, "removeDirectory", EOPNOTSUPP));
}

// Drops this one reference before returning; the object is destroyed here only if no other
// shared_ptr holds it.
void FileSystem::releaseInBackground(std::shared_ptr<const void> value) { value.reset(); }

PathAttrs FileSystem::getExifPropertiesOfHead(const Text &path, std::string_view, bool) {
  return getExifProperties(path);
}

DirectoryOrSize FileSystem::directoryOrFileSize(const Text &path) {
  if (doesDirectoryExist(path))
    return {true, 0};
  return {false, fileSize(path)};
}

Text PlaceBelow::path() const {
  Text out = root;
  for (const Text &n : names)
    out = joinDirName(out, n);
  return out;
}

// The parent of the root is the root again, so a loop that climbs must stop when names is empty.
PlaceBelow PlaceBelow::parent() const {
  PlaceBelow up{root, names};
  if (!up.names.empty())
    up.names.pop_back();
  return up;
}

Result<FileDigest> FileSystem::digestFile(const Text &path, size_t headLimit,
                                          const std::optional<FileStamp> &) {
  FileDigest out;
  // The size is the count of the bytes hashed, whatever the system says.
  auto r = actOnLengthAndBLFromFile(path, [&](int64_t, ByteStream &content) {
    Sha1 h;
    int64_t size = 0;
    // Starts true so that an empty file, which delivers no chunk, counts as wholly held in its
    // empty head.
    out.whole = true;
    while (auto chunk = content.next()) {
      h.update(*chunk);
      size += static_cast<int64_t>(chunk->size());
      if (out.whole) {
        // The head never exceeds the limit, so this subtraction cannot wrap. With a limit of 10
        // and chunks of 6 and 6, room is 10 and then 4: the head takes 4 more bytes and whole
        // turns false, after which chunks are only hashed and counted. Chunks of 6 and 4 fill the
        // head exactly and whole stays true.
        size_t room = headLimit - out.head.size();
        out.head.append(chunk->substr(0, room));
        out.whole = chunk->size() <= room;
      }
    }
    out.fid = FileId{size, h.finishInline()};
  });
  if (!r)
    return fail(r.error());
  return out;
}

Result<std::vector<DirectoryEntry>> FileSystem::getDirectoryEntries(const Text &path) {
  auto names = getDirectoryContents(path);
  if (!names)
    return fail(names.error());
  std::vector<DirectoryEntry> out;
  out.reserve(names->size());
  for (auto &n : *names)
    out.push_back(DirectoryEntry{std::move(n), EntryKind::Unknown});
  return out;
}

void FileSystem::takeAhead(AheadStep, const Text &, bool) {}

Result<std::vector<Text>> listDirectoryFS(FileSystem &fs, const Text &dir) {
  auto r = fs.getDirectoryContents(dir);
  if (!r)
    return r;
  std::vector<Text> names;
  for (auto &n : *r)
    if (n != "." && n != "..")
      names.push_back(std::move(n));
  // Texts compare as unsigned bytes, which is code-point order.
  std::stable_sort(names.begin(), names.end());
  return names;
}

Text displayText(FileSystem &fs, std::string_view text) {
  return fs.outputIsTerminal() ? escapeForTerminal(text) : Text(text);
}

Text joinDirName(const Text &dir, const Text &name) {
  // An empty dir must not gain a slash, which would turn the relative "a" into the absolute "/a".
  if (dir.empty() || dir.back() == '/')
    return dir + name;
  return dir + "/" + name;
}

Result<std::vector<std::pair<bool, Text>>> walkDirectoryTree(FileSystem &fs, const Text &dir) {
  auto r = fs.getDirectoryContents(dir);
  if (!r)
    return fail(r.error());
  std::vector<std::pair<bool, Text>> out;
  out.reserve(r->size());
  for (auto &n : *r) {
    // Must be asked before the next line moves the name away.
    bool isDir = fs.doesDirectoryExist(joinDirName(dir, n));
    out.emplace_back(isDir, std::move(n));
  }
  return out;
}

// Dropping explicitly lets a failed removal be reported, which the quiet drop in the destructor
// cannot do; the first failure is then discarded.
Failure dropAfterFailure(PendingFile &tmp, Failure failure) {
  auto d = tmp.drop();
  return d ? std::move(failure) : std::move(d.error());
}

} // namespace gvm
