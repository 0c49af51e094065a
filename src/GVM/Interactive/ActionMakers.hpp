// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the command grammar gets its actions: one maker per kind of command,
// given the values the command's words parsed to, yielding the shell action
// that the line runs. The grammar only calls the makers of the command that
// took the line; a maker runs nothing itself.
//
// ShellActionMakers is the whole interface (tests bind recording stand-ins
// to it). GrammarActions supplies the actions that belong with the grammar:
// the status changes, the scan, the coverage lines, "info --env", the three
// backups, the settings and the labels; the interactive shell supplies the
// rest (listings, reports, restores, the debug dump) by deriving from it.

#include "GVM.hpp"
#include "GVM/Interactive/Status.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gvm {

class ShellActionMakers {
public:
  virtual ~ShellActionMakers() = default;

  // ---- session and navigation
  virtual ShellAction quit() const = 0;
  virtual ShellAction commit() const = 0;
  // The empty path names the current directory of the current context.
  virtual ShellAction listDirectory(const Text &path) const = 0;
  virtual ShellAction changeDirectory(const Text &dir) const = 0;
  virtual ShellAction changeToPreviousContext() const = 0;
  virtual ShellAction changeStorage(const Text &prefix) const = 0;
  virtual ShellAction changeToLocal() const = 0;
  virtual ShellAction changeTimeMerged() const = 0;
  virtual ShellAction changeTime(TimeStamp t) const = 0;
  // ---- scan: the words as typed, local paths
  virtual ShellAction scan(std::optional<Priority> priority,
                           const std::vector<Text> &paths) const = 0;
  // ---- show
  virtual ShellAction showCoverage() const = 0;
  virtual ShellAction showStats() const = 0;
  virtual ShellAction showSettings() const = 0;
  virtual ShellAction showSessions() const = 0;
  virtual ShellAction showStorages() const = 0;
  virtual ShellAction showUnreachable() const = 0;
  virtual ShellAction showKnowledgeSize() const = 0;
  // ---- info
  virtual ShellAction infoStorageFile(const Text &sid, const Text &path) const = 0;
  virtual ShellAction infoLocalFile(const Text &path) const = 0;
  virtual ShellAction infoFid(const Text &prefix) const = 0;
  // The storage id exactly as given (typed, or the current storage).
  virtual ShellAction infoStorageReport(const Text &sid) const = 0;
  // "info --env" alone, and with an environment id.
  virtual ShellAction infoEnv() const = 0;
  virtual ShellAction infoEnvironment(const Text &envid) const = 0;
  // ---- restore and symlink: sid is the current storage
  virtual ShellAction restoreFiles(bool track, const Text &sid, const Text &path,
                                   const Text &localPath) const = 0;
  virtual ShellAction symlinkFiles(const Text &sid, const Text &path,
                                   const Text &localPath) const = 0;
  // ---- backup
  virtual ShellAction backupSize(int64_t budget, const Text &localDir) const = 0;
  virtual ShellAction backupStoragePath(const Text &sid, const Text &path,
                                        const Text &localDir) const = 0;
  virtual ShellAction backupLocalPath(const Text &path, const Text &localDir) const = 0;
  // ---- set, debug, label
  virtual ShellAction setRescan(bool rescan) const = 0;
  virtual ShellAction setVerbosity(VerbosityLevel level) const = 0;
  virtual ShellAction debugDump() const = 0;
  virtual ShellAction labelEnvironment(const Text &envid, const Text &label) const = 0;
  virtual ShellAction labelStorage(const Text &sid, const Text &label) const = 0;
};

// The actions of the grammar's own commands (GVM/Interactive/GrammarActions.hpp
// says what each does); the others stay for the interactive shell.
class GrammarActions : public ShellActionMakers {
public:
  ShellAction quit() const override;
  ShellAction commit() const override;
  ShellAction changeDirectory(const Text &dir) const override;
  ShellAction changeToPreviousContext() const override;
  ShellAction changeStorage(const Text &prefix) const override;
  ShellAction changeToLocal() const override;
  ShellAction changeTimeMerged() const override;
  ShellAction changeTime(TimeStamp t) const override;
  ShellAction scan(std::optional<Priority> priority, const std::vector<Text> &paths) const override;
  ShellAction showCoverage() const override;
  ShellAction infoEnv() const override;
  ShellAction infoEnvironment(const Text &envid) const override;
  ShellAction backupSize(int64_t budget, const Text &localDir) const override;
  ShellAction backupStoragePath(const Text &sid, const Text &path,
                                const Text &localDir) const override;
  ShellAction backupLocalPath(const Text &path, const Text &localDir) const override;
  ShellAction setRescan(bool rescan) const override;
  ShellAction setVerbosity(VerbosityLevel level) const override;
  ShellAction labelEnvironment(const Text &envid, const Text &label) const override;
  ShellAction labelStorage(const Text &sid, const Text &label) const override;
};

} // namespace gvm
