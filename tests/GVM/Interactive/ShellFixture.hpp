// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shell over a real temporary directory: a scripted terminal (printed
// lines recorded; ShellFixtureOn takes a scripted file system of another
// kind), the program's composite knowledge, a database file in
// the directory, and a shell status whose local directory is the temporary
// directory.

#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/Interactive/Status.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "support/ScriptedFS.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <string>

namespace gvm::shelltest {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;

template <class FS> struct ShellFixtureOn {
  TempDir tmp;
  // The temporary directory as the file system names it (no link in it).
  std::string root = std::filesystem::canonical(tmp.path()).string();
  FS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{root + "/db.gvm"},
                                            Verbosity{VerbosityLevel::Quiet, false}, UseDefault{},
                                            false, false, std::nullopt)};
  InteractionStatus status = [this] {
    InteractionStatus s;
    s._is_directories[Local{}] = root;
    return s;
  }();

  std::string path(const std::string &rel) const { return root + "/" + rel; }
  void mkdir(const std::string &rel) const { std::filesystem::create_directories(path(rel)); }
  void put(const std::string &rel, const std::string &bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    writeFile(path(rel), bytes);
  }
  // A storage root below the directory with identity `sid`.
  void storage(const std::string &rel, const std::string &sid) const {
    mkdir(rel);
    writeFile(path(rel) + "/.gvm-id", sid);
  }
  // Makes `sid` a storage the knowledge has seen.
  void seeStorage(const Text &sid) {
    seenStorages(ctx.state()._st_knowledge.edit()).try_emplace(sid);
  }
};

using ShellFixture = ShellFixtureOn<testsupport::ScriptedFS>;

} // namespace gvm::shelltest
