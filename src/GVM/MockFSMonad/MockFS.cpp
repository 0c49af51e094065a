// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/MockFSMonad/MockFS.hpp"

#include "GVM/Error.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/IOError.hpp"
#include "GVM/MockFSMonad/Children.hpp"

#include <cerrno>

namespace gvm {

// Runs file system operations against one replaceable in-memory state, passing terminal output,
// questions and random ids to a host. Operations fetch the state through live(), which stops when
// it has been taken away, and then check and change it directly. Places below a destination are
// first walked from their root by wayStop, so that a missing directory or a file on the way is
// reported before anything is changed. Content written below a destination stays in a pending
// object until that is named, and the locked operations meet in runLocked, which hands the body an
// object working on the state itself.
std::string mockFileNotFound(const Text &path) { return "File " + path + " not found"; }

namespace {

// A content handed out in chunks of the real file system's reads.
class ContentStream final : public ByteStream {
public:
  explicit ContentStream(Bytes content) : content_(std::move(content)) {}
  // The chunk is a view into content_, so it is valid only while the stream lives. Chunks are
  // kReadChunk bytes long, except that the last may be shorter; empty content ends at the first
  // call.
  std::optional<std::string_view> next() override {
    if (pos_ >= content_.size())
      return std::nullopt;
    std::string_view chunk = std::string_view(content_).substr(pos_, kReadChunk);
    pos_ += chunk.size();
    return chunk;
  }

private:
  Bytes content_;
  size_t pos_ = 0;
};

} // namespace

MockFS::MockFS(std::unique_ptr<MockFSState> state, RealFS &host)
    : host_(&host), state_(std::move(state)) {
  if (!state_)
    fatalError("A mock file system needs a state");
}

// The initialisers run in the order the members are declared, so ownHost_ must stay declared
// before host_, which takes its pointer.
MockFS::MockFS(std::unique_ptr<MockFSState> state)
    : ownHost_(std::make_unique<RealFS>()), host_(ownHost_.get()), state_(std::move(state)) {
  if (!state_)
    fatalError("A mock file system needs a state");
}

MockFS::~MockFS() = default;

void MockFS::setState(std::unique_ptr<MockFSState> state) {
  // Checked before the assignment, so a refused null leaves the present state in place. The
  // assignment destroys the old state, and references got from state() end with it.
  if (!state)
    fatalError("A mock file system needs a state");
  state_ = std::move(state);
}

// state_ is null between takeState and setState. state() does not check for that, so operations
// come through here.
MockFSState &MockFS::live() {
  if (!state_)
    fatalError("The mock file system's state was taken");
  return *state_;
}

FileSystem::StateRestorer MockFS::saveLayerStates() {
  fatalError("controlIO for MockFS not implemented");
}

void MockFS::putLine(const OutputLine &line) { host_->putLine(line); }
Text MockFS::newRandomId() { return host_->newRandomId(); }
Text MockFS::askLine(const Text &question) { return host_->askLine(question); }
TimeStamp MockFS::getTime() { return live().mockNow(); }

Result<Text> MockFS::readFromFile(const Text &path) {
  auto c = live().mockLookupFile(path);
  if (!c)
    return fail(mockFileNotFound(path));
  return fromOsBytes(*c);
}

Result<OwnedText> MockFS::readOwnedFile(const Text &dir, const Text &name) {
  auto text = readFromFile(joinDirName(dir, name));
  if (!text)
    return fail(std::move(text.error()));
  return OwnedText{std::move(*text), 0, 0, 0};
}

Result<void> MockFS::actOnLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  auto c = live().mockLookupFile(path);
  if (!c)
    return fail(mockFileNotFound(path));
  // Taken before the move below, after which the length of *c can no longer be relied on.
  auto size = static_cast<int64_t>(c->size());
  // The callback reads its own copy: it may change the file meanwhile.
  ContentStream stream(std::move(*c));
  return ioExceptionToLeft([&] { f(size, stream); });
}

Result<void> MockFS::processLengthAndBLFromFile(const Text &path, const SizeContentCallback &f) {
  return actOnLengthAndBLFromFile(path, f);
}

Result<void> MockFS::appendToFile(const Text &path, const Text &text) {
  live().mockAppendFile(path, toOsBytes(text));
  return {};
}

Result<void> MockFS::appendBLsToFile(const Text &path, std::span<const std::string_view> chunks) {
  MockFSState &s = live();
  // An empty list still creates the file.
  s.mockAppendFile(path, {});
  for (std::string_view c : chunks)
    s.mockAppendFile(path, c);
  return {};
}

bool MockFS::doesDirectoryExist(const Text &path) { return live().mockIsDir(path); }
// Asks whether a size is there, not whether it is nonzero: an empty file exists.
bool MockFS::doesFileExist(const Text &path) { return live().mockFileSize(path).has_value(); }

Result<int64_t> MockFS::fileSize(const Text &path) {
  auto size = live().mockFileSize(path);
  if (!size)
    return fail(mockFileNotFound(path));
  return *size;
}

// The names follow the order of the full paths, not their own: for /a, the paths /a//z and /a/b
// give z before b. A path that is both file and directory gives one name, while /a/b and /a/b/ are
// two paths and give b twice.
Result<std::vector<Text>> MockFS::getDirectoryContents(const Text &path) {
  PathComponents dir = mockPathComponents(path);
  const MockFSState &s = live();
  std::vector<MockChild> all = mockdetail::mergeChildren(s.mockDirChildren(dir),
                                                         s.mockFileChildren(dir));
  std::vector<Text> names;
  names.reserve(all.size());
  for (auto &c : all)
    names.push_back(std::move(c.name));
  return names;
}

Result<void> MockFS::createDirectoryIfMissing(bool createParents, const Text &path) {
  MockFSState &s = live();
  // For /a/b the path /a must be recorded; for a bare name it is "." that must be. With
  // createParents the parent is neither checked nor recorded.
  if (!createParents && !s.mockIsDir(mockParentDirectory(path)))
    fatalError("Unable to create " + path);
  s.mockMakeDir(path);
  return {};
}

Result<void> MockFS::deleteFile(const Text &path) {
  live().mockDeleteFile(path);
  return {};
}

Result<void> MockFS::createSymlink(const Text &, const Text &) {
  fatalError("Not implemented in Mock FS monads");
}

// ---- the locked append

namespace {

// Holds the state and the path by reference, so both must outlive it; runLocked keeps it on its
// own stack for the length of the body. Each call looks the path up again, so a file deleted while
// the body runs has size 0 and reads as no bytes.
class MockLockedFile final : public LockedFile {
public:
  MockLockedFile(MockFSState &state, const Text &path) : state_(state), path_(path) {}
  int64_t size() override { return state_.mockFileSize(path_).value_or(0); }
  Bytes readAt(int64_t offset, int64_t length) override {
    return state_.mockReadAt(path_, offset, length).value_or(Bytes());
  }
  // Rewrites the whole content at the new length: "abc" cut to 2 is "ab", cut to 5 it gains two
  // zero bytes, and a negative length empties it. A missing file is created.
  void truncate(int64_t length) override {
    Bytes c = state_.mockLookupFile(path_).value_or(Bytes());
    // Cutting longer extends with zero bytes, as the system does.
    c.resize(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
    state_.mockWriteFile(path_, std::move(c));
  }
  void append(std::span<const std::string_view> chunks) override {
    for (std::string_view c : chunks)
      state_.mockAppendFile(path_, c);
  }
  void sync() override {}

private:
  MockFSState &state_;
  const Text &path_;
};

} // namespace

Result<void> MockFS::runLocked(const Text &path, const LockedFileBody &body) {
  MockFSState &s = live();
  // A path may be both a file and a directory; the file then wins and the body runs. This must
  // come before the append, which would create a file at the directory's path.
  if (!s.mockFileSize(path) && s.mockIsDir(path))
    return fail(ioFailure(path, "openFile", EISDIR));
  // Created when missing, as the opening for appending does.
  s.mockAppendFile(path, {});
  MockLockedFile file(s, path);
  return ioExceptionToLeft([&] { body(file); });
}

Result<void> MockFS::withLockedAppend(const Text &path, const LockedFileBody &body) {
  return runLocked(path, body);
}

Result<void> MockFS::renameFile(const Text &from, const Text &to) {
  MockFSState &s = live();
  auto c = s.mockLookupFile(from);
  if (!c)
    return fail(mockFileNotFound(from));
  // Without this return the delete below would remove the content just written. It stands after
  // the lookup, so renaming a missing file to itself still fails.
  if (from == to)
    return {};
  s.mockWriteFile(to, std::move(*c));
  s.mockDeleteFile(from);
  return {};
}

Result<void> MockFS::renameFileUnsynced(const Text &from, const Text &to) {
  return renameFile(from, to);
}

// ---- below a destination

namespace {

// The directory of each name on the way to names[0..upTo) below the root,
// the root first: the first that is no recorded directory, with its
// failure text (`absent`: nothing is there).
struct WayStop {
  Failure text;
  bool absent = false;
};

// Checks upTo + 1 directories, so upTo must not exceed the number of names. With root /d, names x
// and f, and upTo 1, it checks /d and /d/x but not /d/x/f. Nothing is returned when all of them
// are recorded.
std::optional<WayStop> wayStop(const MockFSState &s, const PlaceBelow &place, size_t upTo,
                               std::string_view step) {
  Text dir = place.root;
  for (size_t i = 0;; ++i) {
    if (!s.mockIsDir(dir)) {
      bool file = s.mockFileSize(dir).has_value();
      return WayStop{ioFailure(dir, step, file ? ENOTDIR : ENOENT), !file};
    }
    // Tested after the check of `dir`, so that the directory at depth upTo is itself covered.
    if (i == upTo)
      return std::nullopt;
    dir = joinDirName(dir, place.names[i]);
  }
}

// With no names the place is the root itself; the guard keeps the unsigned subtraction from
// wrapping round.
size_t parentDepth(const PlaceBelow &place) {
  return place.names.empty() ? 0 : place.names.size() - 1;
}

// Keeps the MockFS rather than its state, so name() writes to whichever state is in place when it
// is called. Until then the state knows nothing of the file, and dropping it has nothing to undo
// there.
class MockPendingFile final : public PendingFile {
public:
  MockPendingFile(MockFS &fs, PlaceBelow place, Bytes content)
      : fs_(fs), place_(std::move(place)), content_(std::move(content)) {}
  Result<void> sync() override { return {}; }
  Result<void> name(bool) override {
    if (done_)
      return fail(ioFailure(place_.path(), "rename", ENOENT));
    MockFSState &s = fs_.state();
    // The way is walked again because the state may have changed since the content was collected.
    // A failure here or below leaves content_ and done_ untouched, so naming can be tried again.
    if (auto stop = wayStop(s, place_, parentDepth(place_), "rename"))
      return fail(stop->text);
    const Text path = place_.path();
    // Naming never replaces: a file or a directory already at the path refuses it.
    if (s.mockFileSize(path) || s.mockIsDir(path))
      return fail(ioFailure(path, "rename", EEXIST));
    s.mockWriteFile(path, std::move(content_));
    done_ = true;
    return {};
  }
  Result<void> drop() override {
    done_ = true;
    return {};
  }

private:
  MockFS &fs_;
  PlaceBelow place_;
  Bytes content_;
  bool done_ = false;
};

} // namespace

PlaceStatus MockFS::statBelow(const PlaceBelow &place) {
  PlaceStatus out;
  const MockFSState &s = live();
  if (auto stop = wayStop(s, place, parentDepth(place), "getFileStatus")) {
    // A missing directory on the way leaves the status at its defaults; a file on the way is
    // reported as blocking.
    if (!stop->absent)
      out.blocked = stop->text;
    return out;
  }
  const Text path = place.path();
  if (s.mockFileSize(path))
    out.kind = PlaceStatus::Kind::RegularFile;
  else if (s.mockIsDir(path))
    out.kind = PlaceStatus::Kind::Directory;
  out.reached = out.kind;
  return out;
}

Result<void> MockFS::createDirectoriesBelow(const PlaceBelow &dir) {
  MockFSState &s = live();
  // Depth 0 checks the root alone: it must already be recorded, while the names below it are made
  // by the loop.
  if (auto stop = wayStop(s, dir, 0, "createDirectory"))
    return fail(stop->text);
  Text path = dir.root;
  for (const Text &name : dir.names) {
    path = joinDirName(path, name);
    if (s.mockIsDir(path))
      continue;
    // Directories recorded before this failure stay: for names a, f, b with a file at f, a is kept
    // and b is never reached.
    if (s.mockFileSize(path))
      return fail(ioFailure(path, "createDirectory", ENOTDIR));
    s.mockMakeDir(path);
  }
  return {};
}

std::expected<std::unique_ptr<PendingFile>, WritingError>
MockFS::writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                            const std::optional<FileAccess> &) {
  if (auto stop = wayStop(live(), file, parentDepth(file), "openFile"))
    return std::unexpected(WritingError::whileOpening(stop->text));
  Bytes whole;
  try {
    while (auto chunk = content.next()) {
      // Copied at once, since a stream's chunk may be a view that does not outlast the next call.
      // The step runs afterwards and may throw; the bytes gathered are then discarded and the
      // state is unchanged.
      whole.append(*chunk);
      step(*chunk);
    }
  } catch (const IOException &e) {
    return std::unexpected(WritingError::whileWriting(e.failure()));
  } catch (const WritingError &e) {
    return std::unexpected(e);
  }
  return std::make_unique<MockPendingFile>(*this, file, std::move(whole));
}

Result<void> MockFS::createSymlinkBelow(const Text &, const PlaceBelow &) {
  fatalError("Not implemented in Mock FS monads");
}

Result<void> MockFS::removeTemporariesBelow(const PlaceBelow &dir,
                                            const std::function<bool(const Text &)> &alsoRemove) {
  MockFSState &s = live();
  if (auto stop = wayStop(s, dir, dir.names.size(), "removeLink"))
    return fail(stop->text);
  // The listing is a vector of its own, so deleting while walking it is sound. Files are deleted
  // by the path the state holds, which may be spelled otherwise than the joined one, such as
  // /d//x. An empty alsoRemove is tested first because calling it would throw.
  for (const MockChild &c : s.mockFileChildren(mockPathComponents(dir.path())))
    if (isTemporaryName(c.name) || (alsoRemove && alsoRemove(c.name)))
      s.mockDeleteFile(c.path);
  return {};
}

Result<void> MockFS::withLockFile(const PlaceBelow &lockFile, const LockedFileBody &body) {
  MockFSState &s = live();
  if (auto stop = wayStop(s, lockFile, parentDepth(lockFile), "openFile"))
    return fail(stop->text);
  const Text path = lockFile.path();
  // Comes before runLocked so that a directory gives this failure and not the EISDIR one there.
  if (!s.mockFileSize(path) && s.mockIsDir(path))
    return fail(ioFailure(path, "openFile", IOErrorKind::InappropriateType, "not a regular file"));
  return runLocked(path, body);
}

Result<void> MockFS::withDirectoryLock(const Text &dir, const DirectoryLockBody &body) {
  MockFSState &s = live();
  if (!s.mockIsDir(dir))
    return fail(ioFailure(dir, "openDirectory", s.mockFileSize(dir) ? ENOTDIR : ENOENT));
  // One thread, one run: the lock is always had.
  return ioExceptionToLeft([&] { body(Result<void>{}); });
}

} // namespace gvm
