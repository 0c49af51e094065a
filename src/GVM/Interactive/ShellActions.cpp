// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/ShellActions.hpp"

namespace gvm {

namespace {
ShellAction nothing() {
  return [](InteractionStatus &, ActionContext &) {};
}
} // namespace

ShellAction ShellActions::listDirectory(const Text &) const { return nothing(); }
ShellAction ShellActions::showStats() const { return nothing(); }
ShellAction ShellActions::showSettings() const { return nothing(); }
ShellAction ShellActions::showSessions() const { return nothing(); }
ShellAction ShellActions::showStorages() const { return nothing(); }
ShellAction ShellActions::showUnreachable() const { return nothing(); }
ShellAction ShellActions::showKnowledgeSize() const { return nothing(); }
ShellAction ShellActions::infoStorageFile(const Text &, const Text &) const { return nothing(); }
ShellAction ShellActions::infoLocalFile(const Text &) const { return nothing(); }
ShellAction ShellActions::infoFid(const Text &) const { return nothing(); }
ShellAction ShellActions::infoStorageReport(const Text &) const { return nothing(); }
ShellAction ShellActions::restoreFiles(bool, const Text &, const Text &, const Text &) const {
  return nothing();
}
ShellAction ShellActions::symlinkFiles(const Text &, const Text &, const Text &) const {
  return nothing();
}
ShellAction ShellActions::debugDump() const { return nothing(); }

} // namespace gvm
