// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the scan tests: a scratch tree on the real file system with a
// database file beside it, scans run as whole sessions appended to that
// file, and the sessions read back from it, their operations in a readable
// form and the knowledge replayed from the log.

#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Actions/OpsFixture.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Op/Show.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "support/ScriptedFS.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace gvm::scantest {

using Lines = std::vector<std::string>;

// An operation as the tests compare it: the path operations as "Path <the
// path they lead to>", identities as "WithFid <size>" or "WithKnownFid",
// everything else in its printed form.
inline std::string shownOp(const Op &o, const GVMState &after) {
  if (std::holds_alternative<op::RetailPath>(o) || std::holds_alternative<op::PatchPath>(o))
    return "Path " + after._st_opEnv->_openv_path;
  if (auto *f = std::get_if<op::WithFid>(&o))
    return "WithFid " + std::to_string(f->fid.size);
  if (std::holds_alternative<op::WithKnownFid>(o))
    return "WithKnownFid";
  return showOp(o);
}

template <class FS = testsupport::ScriptedFS> struct Scanner {
  fstest::TempDir t;
  Text root = RealFS().canonicalizePath(t.path());
  Text db = root + "/db.gvm";
  FS fs;
  IOWithBuffer buffer{fs};
  ActionContext ctx;
  TimeStamp time = 1000;
  bool wholeScan = false; // what the last scan answered

  explicit Scanner(VerbosityLevel level = VerbosityLevel::Chatty, bool exif = true)
      : ctx(buffer, initialGVMState(*appKnowledge(), MetaDB{db}, Verbosity{level, false},
                                    UseDefault{}, exif, false, std::nullopt)) {}

  Text operator/(const std::string &p) const { return root + "/" + p; }
  void dir(const std::string &p) const { std::filesystem::create_directories(*this / p); }
  void file(const std::string &p, const std::string &bytes) const {
    dir(std::filesystem::path(p).parent_path().string());
    fstest::writeFile(*this / p, bytes);
  }
  void storage(const std::string &p, const std::string &sid) const { file(p + "/.gvm-id", sid); }
  void remove(const std::string &p) const { std::filesystem::remove_all(*this / p); }

  // action() as one session, a second after the one before, with the
  // events of the terminal cleared first.
  template <class F> void session(F &&action) {
    fs.clearEvents();
    ++time;
    runSession(ctx, opstest::kEnv, time, "session" + std::to_string(time), action);
  }

  // One scan as one session; its printed lines, without those of the
  // roots' resolution ("Forcing storage on ", "Found ").
  Lines scan(const std::vector<Text> &roots, std::optional<Priority> priority = std::nullopt) {
    session([&] { wholeScan = addFiles(ctx, priority, roots); });
    Lines out;
    for (auto &l : fs.lines())
      if (!l.starts_with("Forcing storage on ") && !l.starts_with("Found RichPath "))
        out.push_back(std::move(l));
    return out;
  }

  // Every session of the database file, read back from it: the operations
  // of each body without its StartSession and EndSession.
  std::vector<Lines> sessions() {
    Bytes log = fstest::readFile(db);
    GVMState replay = opstest::freshState(db);
    std::vector<Lines> out;
    SessionStream stream(log);
    while (SessionOpDecoder *d = stream.next()) {
      Lines ops;
      while (const Op *o = d->nextOp()) {
        applyOp(replay, *o);
        if (!std::holds_alternative<op::StartSession>(*o) &&
            !std::holds_alternative<op::EndSession>(*o))
          ops.push_back(shownOp(*o, replay));
      }
      out.push_back(std::move(ops));
    }
    replayed = std::move(replay);
    return out;
  }
  // The last session's operations (none when the scan wrote no session).
  Lines lastOps() {
    auto all = sessions();
    return all.empty() ? Lines{} : all.back();
  }

  // The files of the storage's newest tree, from the knowledge replayed out
  // of the log: "path size" lines in path order, names as stored.
  Lines latestFiles(const Text &sid) {
    sessions();
    Lines out;
    const auto &contents = kd_contents(replayed->_st_knowledge.get());
    if (auto it = contents.find(sid); it != contents.end())
      addTreeFiles(out, "", storyTreeAt(latestStoryTime, it->second));
    return out;
  }
  void addTreeFiles(Lines &out, const Text &path, const FileTree<FidIndex> &t) {
    if (const FidIndex *i = t.file()) {
      const FileId &f = lookupFidIndex(replayed->_st_opEnv->_openv_fids, *i);
      out.push_back(path + " " + std::to_string(f.size));
      return;
    }
    for (const auto &[name, child] : *t.dir())
      addTreeFiles(out, path.empty() ? name : path + "/" + name, child);
  }

  // The sightings of every content in the replayed knowledge: "sid:path".
  Lines sightings() {
    sessions();
    Lines out;
    kd_files(replayed->_st_knowledge.get()).forEach([&](FidIndex, const FileData &fd) {
      for (const auto &s : fd._fd_seen)
        out.push_back(s.sid.str() + ":" + s.path.str());
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  std::optional<GVMState> replayed;
};

// n bytes of the letter c.
inline std::string bytesOf(size_t n, char c = 'x') { return std::string(n, c); }

} // namespace gvm::scantest
