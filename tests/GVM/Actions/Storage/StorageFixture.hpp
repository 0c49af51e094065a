// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the storage tests: a real file system with a scripted
// terminal that also notes every file read (and can refuse some reads), an
// action context inside a session of environment "E", and the bytes of
// recorded operations.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/BeEncoding.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/IOError.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "support/ScriptedFS.hpp"

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gvm::storagetest {

class ReadLogFS : public testsupport::ScriptedFS {
public:
  Result<Text> readFromFile(const Text &path) override {
    reads.push_back(path);
    if (unreadable.contains(path))
      return fail(path + ": openFile: permission denied (Permission denied)");
    return ScriptedFS::readFromFile(path);
  }
  // The same for a file read with its owners; those that `owners` names for
  // its path replace what the disk says (whose a file is, without root).
  Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override {
    const Text path = joinDirName(dir, name);
    reads.push_back(path);
    if (unreadable.contains(path))
      return fail(path + ": openFile: permission denied (Permission denied)");
    auto r = ScriptedFS::readOwnedFile(dir, name);
    if (auto o = owners.find(path); r && o != owners.end()) {
      r->owner = o->second.owner;
      r->directoryOwner = o->second.directoryOwner;
      r->reader = o->second.reader;
    }
    return r;
  }
  std::map<Text, OwnedText> owners; // their texts unused
  // With `diskFull`, the content of a file written below a place fails as a
  // full disk does, after the file was made.
  std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override {
    if (!diskFull)
      return ScriptedFS::writeTemporaryBelow(file, content, step, copyOf);
    FullDisk full(file.path());
    return ScriptedFS::writeTemporaryBelow(file, full, step, copyOf);
  }
  // With `failMaking`, a making of that directory (or of one below it) makes
  // the levels above it and then fails there as a full disk does.
  Result<void> createDirectoryIfMissing(bool parents, const Text &path) override {
    if (!failMaking || (path != *failMaking && !path.starts_with(*failMaking + "/")))
      return ScriptedFS::createDirectoryIfMissing(parents, path);
    const Text above = failMaking->substr(0, failMaking->rfind('/'));
    if (auto r = ScriptedFS::createDirectoryIfMissing(true, above); !r)
      return r;
    return fail(ioFailure(*failMaking, "createDirectory", ENOSPC));
  }
  std::vector<Text> reads;
  std::set<Text> unreadable;
  bool diskFull = false;
  std::optional<Text> failMaking;

private:
  struct FullDisk : ByteStream {
    explicit FullDisk(Text path) : path(std::move(path)) {}
    std::optional<std::string_view> next() override {
      throw IOException(path, "hPutBuf", IOErrorKind::ResourceExhausted,
                        "No space left on device");
    }
    Text path;
  };
};

inline Bytes opBytes(const std::vector<Op> &ops) {
  Bytes out;
  BeWriter w(out);
  for (const Op &o : ops)
    putOp(w, o);
  return out;
}

struct Session {
  explicit Session(VerbosityLevel level = VerbosityLevel::SayAll, Interactivity mode = Ask{})
      : ctx(buffer, initialGVMState(*appKnowledge(), MetaDB{"db"}, Verbosity{level, false}, mode,
                                    true, false, ActiveSession{"E", 100})) {
    apply(op::StartSession{SessionVersion::V0_1, "sid", "E", 100, 0});
  }

  // Interprets the operation into the state, as a replay does (nothing
  // enters the buffer).
  void apply(const Op &o) { applyOp(ctx.state(), o); }

  Bytes buffered() {
    auto c = buffer.bufferContents();
    return Bytes(c.array.data(), static_cast<size_t>(c.count));
  }

  ReadLogFS fs;
  IOWithBuffer buffer{fs};
  ActionContext ctx;
};

} // namespace gvm::storagetest
