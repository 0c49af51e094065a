// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/ActionMakers.hpp"

#include "GVM/Interactive/GrammarActions.hpp"
#include "GVM/Interactive/Navigation.hpp"

namespace gvm {

using S = InteractionStatus;
using C = ActionContext;

// Calling a maker changes nothing yet: it returns a closure, and the work happens when that
// closure is called with a status and a context.
ShellAction GrammarActions::quit() const {
  return [](S &s, C &) { quitShell(s); };
}
ShellAction GrammarActions::commit() const {
  return [](S &s, C &) { commitShell(s); };
}
// The closure holds its own copy of dir, since the reference may be dead by the time the action
// runs. The gvm:: is needed: inside this member the bare name finds the member itself, which hides
// the free function and takes one argument.
ShellAction GrammarActions::changeDirectory(const Text &dir) const {
  return [dir](S &s, C &c) { gvm::changeDirectory(s, c, dir); };
}
ShellAction GrammarActions::changeToPreviousContext() const {
  return [](S &s, C &) { gvm::changeToPreviousContext(s); };
}
ShellAction GrammarActions::changeStorage(const Text &prefix) const {
  return [prefix](S &s, C &c) { gvm::changeStorage(s, c, prefix); };
}
ShellAction GrammarActions::changeToLocal() const {
  return [](S &s, C &) { gvm::changeToLocal(s); };
}
ShellAction GrammarActions::changeTimeMerged() const {
  return [](S &s, C &) { gvm::changeTimeMerged(s); };
}
ShellAction GrammarActions::changeTime(TimeStamp t) const {
  return [t](S &s, C &) { gvm::changeTime(s, t); };
}
// An absent priority and an empty path list are passed on as they are; no default is filled in
// here.
ShellAction GrammarActions::scan(std::optional<Priority> priority,
                                 const std::vector<Text> &paths) const {
  return [priority, paths](S &s, C &c) { shellScan(s, c, priority, paths); };
}
ShellAction GrammarActions::showCoverage() const {
  return [](S &, C &c) { shellShowCoverage(c); };
}
// Both "info --env" forms are accepted and do nothing: no environment
// report is defined.
ShellAction GrammarActions::infoEnv() const {
  return [](S &, C &) {};
}
// The argument is unnamed and never read, so an unknown id is accepted as quietly as a known one.
ShellAction GrammarActions::infoEnvironment(const Text &) const {
  return [](S &, C &) {};
}
ShellAction GrammarActions::backupSize(int64_t budget, const Text &localDir) const {
  return [budget, localDir](S &s, C &c) { shellBackupSize(s, c, budget, localDir); };
}
// All three captures are Text, so swapping two of them in the call would still compile; keep the
// order storage id, path, local directory.
ShellAction GrammarActions::backupStoragePath(const Text &sid, const Text &path,
                                              const Text &localDir) const {
  return [sid, path, localDir](S &s, C &c) { shellBackupStoragePath(s, c, sid, path, localDir); };
}
ShellAction GrammarActions::backupLocalPath(const Text &path, const Text &localDir) const {
  return [path, localDir](S &s, C &c) { shellBackupLocalPath(s, c, path, localDir); };
}
ShellAction GrammarActions::setRescan(bool rescan) const {
  return [rescan](S &, C &c) { shellSetRescan(c, rescan); };
}
ShellAction GrammarActions::setVerbosity(VerbosityLevel level) const {
  return [level](S &, C &c) { shellSetVerbosity(c, level); };
}
// Works on the context alone; the interaction status is left unnamed and untouched.
ShellAction GrammarActions::labelEnvironment(const Text &envid, const Text &label) const {
  return [envid, label](S &, C &c) { shellLabelEnvironment(c, envid, label); };
}
ShellAction GrammarActions::labelStorage(const Text &sid, const Text &label) const {
  return [sid, label](S &, C &c) { shellLabelStorage(c, sid, label); };
}

} // namespace gvm
