// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real actions of the interactive shell: the grammar's own commands
// (GrammarActions) and the listings, reports, restores and the debug dump.
// The shell binds one ShellActions to the command grammar.
//
// Result lines go to standard output with putLine at every verbosity; a
// failure a command tolerates is a "Warning: " line. No action changes the
// shell status; only the tracked restore records operations.

#include "GVM/Interactive/ActionMakers.hpp"

namespace gvm {

class ShellActions : public GrammarActions {
public:
  ShellAction listDirectory(const Text &path) const override;
  ShellAction showStats() const override;
  ShellAction showSettings() const override;
  ShellAction showSessions() const override;
  ShellAction showStorages() const override;
  ShellAction showUnreachable() const override;
  ShellAction showKnowledgeSize() const override;
  ShellAction infoStorageFile(const Text &sid, const Text &path) const override;
  ShellAction infoLocalFile(const Text &path) const override;
  ShellAction infoFid(const Text &prefix) const override;
  ShellAction infoStorageReport(const Text &sid) const override;
  ShellAction restoreFiles(bool track, const Text &sid, const Text &path,
                           const Text &localPath) const override;
  ShellAction symlinkFiles(const Text &sid, const Text &path,
                           const Text &localPath) const override;
  ShellAction debugDump() const override;
};

} // namespace gvm
