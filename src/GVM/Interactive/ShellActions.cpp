// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/ShellActions.hpp"

#include "GVM/Interactive/FileCommands.hpp"
#include "GVM/Interactive/Reports.hpp"

namespace gvm {

// Turns each parsed command into a closure that forwards to one shell function; nothing is run or
// printed while the closure is built. The shell loop calls it later with the live status and
// context, so the directory, storage and time are those at the run, not at the parse. Text
// arguments are captured by copy because the references passed in may be gone by then.
ShellAction ShellActions::listDirectory(const Text &path) const {
  return [path](InteractionStatus &s, ActionContext &ctx) { shellListDirectory(s, ctx, path); };
}
// The status parameter stays unnamed: the report is handed the context only, not the current
// storage, directory or reference time.
ShellAction ShellActions::showStats() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowStats(ctx); };
}
ShellAction ShellActions::showSettings() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowSettings(ctx); };
}
ShellAction ShellActions::showSessions() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowSessions(ctx); };
}
ShellAction ShellActions::showStorages() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowStorages(ctx); };
}
ShellAction ShellActions::showUnreachable() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowUnreachable(ctx); };
}
ShellAction ShellActions::showKnowledgeSize() const {
  return [](InteractionStatus &, ActionContext &ctx) { shellShowKnowledgeSize(ctx); };
}
ShellAction ShellActions::infoStorageFile(const Text &sid, const Text &path) const {
  return [sid, path](InteractionStatus &s, ActionContext &ctx) {
    shellInfoStorageFile(s, ctx, sid, path);
  };
}
ShellAction ShellActions::infoLocalFile(const Text &path) const {
  return [path](InteractionStatus &s, ActionContext &ctx) { shellInfoLocalFile(s, ctx, path); };
}
ShellAction ShellActions::infoFid(const Text &prefix) const {
  return [prefix](InteractionStatus &, ActionContext &ctx) { shellInfoFid(ctx, prefix); };
}
ShellAction ShellActions::infoStorageReport(const Text &sid) const {
  // The status supplies the reference time at which the tree is counted; the storage is sid,
  // whichever context the shell is in.
  return [sid](InteractionStatus &s, ActionContext &ctx) { shellInfoStorage(s, ctx, sid); };
}
ShellAction ShellActions::restoreFiles(bool track, const Text &sid, const Text &path,
                                       const Text &localPath) const {
  // [=] copies the objects behind the Text references, and as no member is used the closure keeps
  // no pointer to this ShellActions.
  return [=](InteractionStatus &s, ActionContext &ctx) {
    shellRestore(s, ctx, track, sid, path, localPath);
  };
}
ShellAction ShellActions::symlinkFiles(const Text &sid, const Text &path,
                                       const Text &localPath) const {
  return [=](InteractionStatus &s, ActionContext &ctx) {
    shellSymlink(s, ctx, sid, path, localPath);
  };
}
ShellAction ShellActions::debugDump() const {
  return [](InteractionStatus &s, ActionContext &ctx) { shellDebugDump(s, ctx); };
}

} // namespace gvm
