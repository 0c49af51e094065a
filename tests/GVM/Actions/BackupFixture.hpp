// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session over real temporary trees for the backup and restore tests: a
// scripted terminal (lines recorded), a knowledge with known data, and
// helpers that record what a scan would have recorded for real files.

#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Op/Show.hpp"
#include "support/ScriptedFS.hpp"
#include "support/TempDir.hpp"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace gvm::backuptest {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

inline constexpr const char *kEnv = "env0";

// The printed forms of the operations in the context's buffer.
inline std::vector<std::string> recordedOps(ActionContext &ctx) {
  BufferContents c = ctx.bufferContents();
  std::string bytes = c.array.substr(0, static_cast<size_t>(c.count));
  BeReader r(bytes);
  std::vector<std::string> out;
  while (!r.atEnd())
    out.push_back(showOp(getOp(r)));
  return out;
}

struct BackupFixture {
  TempDir tmp;
  testsupport::ScriptedFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{tmp / "db"},
                                            Verbosity{VerbosityLevel::Chatty, false}, UseDefault{},
                                            true, false, ActiveSession{kEnv, 100})};

  BackupFixture() { startSession(100); }

  // Starts the operation environment of a session at time t (nothing
  // recorded), as the session runner does.
  void startSession(TimeStamp t) {
    ctx.state()._st_session = ActiveSession{kEnv, t};
    interpretOp(ctx.state()._st_opEnv.edit(),
                op::StartSession{SessionVersion::V0_1, "s", kEnv, t, 0});
  }

  void setLevel(VerbosityLevel l, bool tracing = false) {
    ctx.state()._st_verbosity = Verbosity{l, tracing};
  }

  // A directory below the temporary one that is the storage `sid`.
  std::string makeStorage(const std::string &name, const std::string &sid) {
    std::string dir = tmp / name;
    std::filesystem::create_directories(dir);
    writeFile(dir + "/.gvm-id", sid);
    return dir;
  }

  // Writes the file root/rel and records that it was seen there.
  FileId putFile(const std::string &sid, const std::string &root, const std::string &rel,
                 const std::string &bytes) {
    std::filesystem::path p = root + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    writeFile(p.string(), bytes);
    return see(sid, root, rel);
  }

  // Records that the file root/rel (as it is now) was seen there.
  FileId see(const std::string &sid, const std::string &root, const std::string &rel) {
    FileId f = *localFileId(ctx, root + "/" + rel);
    recordAt(sid, root, rel, f);
    return f;
  }

  // Records the content f at root/rel, whatever the disk holds.
  void recordAt(const std::string &sid, const std::string &root, const std::string &rel,
                const FileId &f) {
    recordStorage(ctx, sid, root);
    recordFid(ctx, f);
    recordPath(ctx, rel);
    recordOp(ctx, op::SeenMark{});
  }

  void clearRecorded() {
    ctx.clearBuffer();
    real.clearEvents();
  }

  // The printed forms of the operations recorded since the last clear.
  std::vector<std::string> recorded() { return recordedOps(ctx); }

  std::vector<std::string> lines() { return real.lines(); }

  // The file index of a content.
  FidIndex indexOf(const FileId &f) {
    return lookupFileIdIndex(ctx.state()._st_opEnv->_openv_fids, f);
  }
  // The places the knowledge holds the content at, as "sid:path".
  std::vector<std::string> placesOf(const FileId &f) {
    std::vector<std::string> out;
    for (const Sighting &s : fileDataOf(ctx.state()._st_knowledge.get(), indexOf(f))._fd_seen)
      out.push_back(s.sid.str() + ":" + std::string(s.path.view()));
    return out;
  }
};

// The file-size limit of the process for a scope, its signal ignored as
// the program ignores it: a write past it fails (EFBIG).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cut = old_;
    cut.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  struct rlimit old_ {};
  void (*oldSignal_)(int) = SIG_DFL;
};

// A flush hook under which every file's flush finds the disk full but the
// identity file's of a set-up, which comes before any copy.
inline Result<void> diskFullButTheSetUp(const Text &path) {
  if (path.ends_with("/.gvm-id"))
    return {};
  return fail(ioFailure(path, "fsync", ENOSPC));
}

// The place of a content below a backup directory.
inline std::string backupPlace(const std::string &dir, const FileId &f) {
  auto [d, n] = fileIdNames(f);
  return dir + "/" + d + "/" + n;
}

} // namespace gvm::backuptest
