// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A layer that carries a state of its own over an inner file system: the
// byte-buffer layer (IOWithBuffer) and the application-state layer are such
// layers. Every operation is passed to the inner file system unchanged,
// except:
//  - doesFileOrDirectoryExist is composed at the layer (doesFileExist, then
//    doesDirectoryExist only when that says no), so a logging layer beneath
//    shows those one or two queries;
//  - actOnLengthAndBLFromFile, writeBLToFileAndDo and writeTemporaryBelow:
//    the callback and the steps work on the layer's live state; a failure
//    result puts the state back to its value at the call;
//  - catchFS: when the action throws an exception the handler accepts, the
//    state goes back to its value at the call before the handler runs;
//  - saveLayerStates (the line editor's runs, controlIO) copies this
//    layer's state and those beneath;
//  - forkFS: the task runs on a layer of its own over the inner task's file
//    system, with an independent copy of the state taken at the fork; the
//    caller's state never sees the task's changes.
// Buffer operations go to the BufferMonad beneath (the inner file system must
// offer one; a call without it is a broken invariant).
//
// The state is saved and restored through LayerStateTraits<S>: by default a
// copy; a state type can make saving cheap (OpBuffer keeps a mark).

#include "GVM/Error.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/FS/OpBuffer.hpp"

#include <memory>
#include <utility>

namespace gvm {

template <class S> struct LayerStateTraits {
  using Saved = S;
  static Saved save(const S &s) { return s; }
  static void restore(S &s, Saved saved) { s = std::move(saved); }
  // The independent copy a background task starts from.
  static S forkCopy(const S &s) { return s; }
};

template <> struct LayerStateTraits<OpBuffer> {
  using Saved = OpBuffer::Mark;
  static Saved save(const OpBuffer &b) { return b.mark(); }
  static void restore(OpBuffer &b, Saved m) { b.rewind(std::move(m)); }
  static OpBuffer forkCopy(const OpBuffer &b) { return b; }
};

template <class S> class StateLayer : public FileSystem, public BufferMonad {
  using Traits = LayerStateTraits<S>;

public:
  StateLayer(FileSystem &inner, S initial)
      : inner_(inner), innerBuffer_(dynamic_cast<BufferMonad *>(&inner)),
        state_(std::move(initial)) {}

  S &state() { return state_; }
  const S &state() const { return state_; }
  FileSystem &inner() { return inner_; }

  void putLine(const OutputLine &l) override { inner_.putLine(l); }
  bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
  void putStatus(const Text &t) override { inner_.putStatus(t); }
  bool statusIsTerminal() override { return inner_.statusIsTerminal(); }
  void clearStatus() override { inner_.clearStatus(); }
  PathAttrs getExifProperties(const Text &p) override { return inner_.getExifProperties(p); }
  PathAttrs getExifPropertiesOfHead(const Text &p, std::string_view head, bool whole) override {
    return inner_.getExifPropertiesOfHead(p, head, whole);
  }
  Text newRandomId() override { return inner_.newRandomId(); }
  Text askLine(const Text &q) override { return inner_.askLine(q); }
  TimeStamp getTime() override { return inner_.getTime(); }
  [[nodiscard]] Result<Text> readFromFile(const Text &p) override { return inner_.readFromFile(p); }
  [[nodiscard]] Result<OwnedText> readOwnedFile(const Text &d, const Text &n) override {
    return inner_.readOwnedFile(d, n);
  }
  [[nodiscard]] Result<void> actOnLengthAndBLFromFile(const Text &p,
                                                      const SizeContentCallback &f) override {
    auto saved = Traits::save(state_);
    auto r = inner_.actOnLengthAndBLFromFile(p, f);
    if (!r)
      Traits::restore(state_, std::move(saved));
    return r;
  }
  [[nodiscard]] Result<void> processLengthAndBLFromFile(const Text &p,
                                                        const SizeContentCallback &f) override {
    return inner_.processLengthAndBLFromFile(p, f);
  }
  [[nodiscard]] Result<SizedContent> processLengthAndBLFromFilePrime(const Text &p) override {
    return inner_.processLengthAndBLFromFilePrime(p);
  }
  [[nodiscard]] Result<Bytes> readExactly(const Text &p) override { return inner_.readExactly(p); }
  [[nodiscard]] Result<Bytes> readExactlyAsItArrives(const Text &p,
                                                     const ArrivalStep &arrived) override {
    return inner_.readExactlyAsItArrives(p, arrived);
  }
  [[nodiscard]] Result<WholeFile> readUnchangingFile(const Text &p) override {
    return inner_.readUnchangingFile(p);
  }
  std::optional<ReadAhead> readAheadNewest(const Text &d,
                                           const std::function<bool(const Text &)> &w) override {
    return inner_.readAheadNewest(d, w);
  }
  [[nodiscard]] Result<WholeFile> takeReadAhead(const Text &p, const ReadAhead &a) override {
    return inner_.takeReadAhead(p, a);
  }
  [[nodiscard]] Result<void> appendToFile(const Text &p, const Text &t) override {
    return inner_.appendToFile(p, t);
  }
  [[nodiscard]] Result<void> appendBLsToFile(const Text &p,
                                             std::span<const std::string_view> c) override {
    return inner_.appendBLsToFile(p, c);
  }
  [[nodiscard]] std::expected<void, WritingError>
  writeBLToFileAndDo(const Text &p, ByteStream &content, const ChunkStep &step) override {
    auto saved = Traits::save(state_);
    auto r = inner_.writeBLToFileAndDo(p, content, step);
    if (!r)
      Traits::restore(state_, std::move(saved));
    return r;
  }
  Text canonicalizePath(const Text &p) override { return inner_.canonicalizePath(p); }
  bool doesDirectoryExist(const Text &p) override { return inner_.doesDirectoryExist(p); }
  bool doesFileExist(const Text &p) override { return inner_.doesFileExist(p); }
  // doesFileOrDirectoryExist: the interface's own rule, through this layer.
  [[nodiscard]] Result<int64_t> fileSize(const Text &p) override { return inner_.fileSize(p); }
  std::optional<DeviceInode> deviceInode(const Text &p) override { return inner_.deviceInode(p); }
  [[nodiscard]] Result<std::vector<MountedFileSystem>> mountedFileSystems() override {
    return inner_.mountedFileSystems();
  }
  DirectoryOrSize directoryOrFileSize(const Text &p) override {
    return inner_.directoryOrFileSize(p);
  }
  Text getCurrentDirectory() override { return inner_.getCurrentDirectory(); }
  [[nodiscard]] Result<std::vector<Text>> getDirectoryContents(const Text &p) override {
    return inner_.getDirectoryContents(p);
  }
  [[nodiscard]] Result<void> createDirectoryIfMissing(bool parents, const Text &p) override {
    return inner_.createDirectoryIfMissing(parents, p);
  }
  void catchFS(const std::function<void()> &action, const ExceptionFilter &accepts,
               const ExceptionHandler &handler) override {
    auto saved = std::make_shared<typename Traits::Saved>(Traits::save(state_));
    inner_.catchFS(action, accepts, [this, saved, &handler](const std::exception_ptr &e) {
      Traits::restore(state_, std::move(*saved));
      handler(e);
    });
  }
  [[nodiscard]] Result<void> deleteFile(const Text &p) override { return inner_.deleteFile(p); }
  [[nodiscard]] Result<void> removeEmptyDirectory(const Text &p) override {
    return inner_.removeEmptyDirectory(p);
  }
  void forkFS(Task task) override { forkAs<StateLayer>(std::move(task)); }
  void releaseInBackground(std::shared_ptr<const void> value) override {
    inner_.releaseInBackground(std::move(value));
  }
  [[nodiscard]] Result<void> createSymlink(const Text &t, const Text &l) override {
    return inner_.createSymlink(t, l);
  }

  // The body runs on the live state.
  [[nodiscard]] Result<void> withLockedAppend(const Text &p, const LockedFileBody &body) override {
    return inner_.withLockedAppend(p, body);
  }
  [[nodiscard]] Result<void> syncFile(const Text &p) override { return inner_.syncFile(p); }
  [[nodiscard]] Result<void> renameFile(const Text &from, const Text &to) override {
    return inner_.renameFile(from, to);
  }
  [[nodiscard]] Result<void> renameFileUnsynced(const Text &from, const Text &to) override {
    return inner_.renameFileUnsynced(from, to);
  }
  [[nodiscard]] Result<void> renameFileNoReplace(const Text &from, const Text &to) override {
    return inner_.renameFileNoReplace(from, to);
  }
  [[nodiscard]] Result<void> syncFileSystem(const Text &p) override {
    return inner_.syncFileSystem(p);
  }
  [[nodiscard]] Result<void>
  writeFileWholeFrom(const Text &path, const ContentWriter &content, const Text &lockPath,
                     const std::function<bool(const Text &)> &stale) override {
    return inner_.writeFileWholeFrom(path, content, lockPath, stale);
  }

  PlaceStatus statBelow(const PlaceBelow &p) override { return inner_.statBelow(p); }
  [[nodiscard]] Result<void> createDirectoriesBelow(const PlaceBelow &p) override {
    return inner_.createDirectoriesBelow(p);
  }
  [[nodiscard]] std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &p, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override {
    auto saved = Traits::save(state_);
    auto r = inner_.writeTemporaryBelow(p, content, step, copyOf);
    if (!r)
      Traits::restore(state_, std::move(saved));
    return r;
  }
  [[nodiscard]] Result<void> createSymlinkBelow(const Text &t, const PlaceBelow &l) override {
    return inner_.createSymlinkBelow(t, l);
  }
  [[nodiscard]] Result<void>
  removeTemporariesBelow(const PlaceBelow &d,
                         const std::function<bool(const Text &)> &also) override {
    return inner_.removeTemporariesBelow(d, also);
  }
  [[nodiscard]] Result<std::optional<Text>>
  removeTemporariesUnlessHeld(const std::vector<Text> &above, const PlaceBelow &d) override {
    return inner_.removeTemporariesUnlessHeld(above, d);
  }
  // The bodies run on the live state.
  [[nodiscard]] Result<void> withLockFile(const PlaceBelow &p,
                                          const LockedFileBody &body) override {
    return inner_.withLockFile(p, body);
  }
  [[nodiscard]] Result<void> withDirectoryLock(const Text &d,
                                               const DirectoryLockBody &body) override {
    return inner_.withDirectoryLock(d, body);
  }

  // Reading ahead: nothing of the state is involved.
  [[nodiscard]] Result<FileDigest> digestFile(const Text &p, size_t headLimit,
                                              const std::optional<FileStamp> &look) override {
    return inner_.digestFile(p, headLimit, look);
  }
  [[nodiscard]] Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &p) override {
    return inner_.getDirectoryEntries(p);
  }
  FileSystem *aheadReader() override { return inner_.aheadReader(); }
  void takeAhead(AheadStep step, const Text &p, bool directory) override {
    inner_.takeAhead(step, p, directory);
  }

  StateRestorer saveLayerStates() override {
    return [this, copy = Traits::forkCopy(state_), beneath = inner_.saveLayerStates()] {
      state_ = copy;
      beneath();
    };
  }

  void clearBuffer() override { buffer().clearBuffer(); }
  void appendToBuffer(std::string_view bytes) override { buffer().appendToBuffer(bytes); }
  BufferContents bufferContents() override { return buffer().bufferContents(); }
  std::string_view bufferWithTail(std::string_view tail) override {
    return buffer().bufferWithTail(tail);
  }
  int64_t bufferLength() override { return buffer().bufferLength(); }

protected:
  // Starts the task on a new Layer (constructible from an inner file system
  // and a state) holding a copy of this layer's state.
  template <class Layer> void forkAs(Task task) {
    inner_.forkFS([copy = Traits::forkCopy(state_), task = std::move(task)](FileSystem &innerFs) {
      Layer layer(innerFs, copy);
      task(layer);
    });
  }

private:
  BufferMonad &buffer() {
    if (!innerBuffer_)
      fatalError("no byte buffer beneath this file-system layer");
    return *innerBuffer_;
  }

  FileSystem &inner_;
  BufferMonad *innerBuffer_;
  S state_;
};

} // namespace gvm
