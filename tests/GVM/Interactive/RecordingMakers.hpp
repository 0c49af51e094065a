// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-in actions for the grammar's tests: every maker yields an action
// that, when run, appends to a log which command it stands for and with
// which values, and does nothing else.

#include "GVM/Interactive/ActionMakers.hpp"
#include "GVM/Show.hpp"

#include <memory>
#include <string>
#include <vector>

namespace gvm::shelltest {

using Log = std::shared_ptr<std::vector<std::string>>;

// Turns each shell command into one line of text. A maker formats its arguments at once and hands
// the line to rec, which wraps it in an action; the line reaches the shared log only when that
// action is run. A test can therefore tell a command that was built from one that was executed,
// and compare values by comparing strings.
class RecordingMakers : public ShellActionMakers {
public:
  // The caller keeps its own copy of the pointer to read the lines afterwards. It must not be
  // null, since running an action dereferences it.
  explicit RecordingMakers(Log log) : log_(std::move(log)) {}

  ShellAction quit() const override { return rec("quit"); }
  ShellAction commit() const override { return rec("commit"); }
  ShellAction listDirectory(const Text &p) const override { return rec("ls " + q(p)); }
  ShellAction changeDirectory(const Text &d) const override { return rec("cd " + q(d)); }
  ShellAction changeToPreviousContext() const override { return rec("cs -"); }
  ShellAction changeStorage(const Text &p) const override { return rec("cs " + q(p)); }
  ShellAction changeToLocal() const override { return rec("cs"); }
  ShellAction changeTimeMerged() const override { return rec("ct *"); }
  ShellAction changeTime(TimeStamp t) const override { return rec("ct " + std::to_string(t)); }
  // A missing priority is written as "-", so the first word after "scan" is the priority slot and
  // paths follow it. With no priority and no paths the line is "scan -".
  ShellAction scan(std::optional<Priority> p, const std::vector<Text> &ps) const override {
    std::string out = "scan " + (p ? showPriority(*p) : std::string("-"));
    for (const Text &x : ps)
      out += " " + q(x);
    return rec(out);
  }
  ShellAction showCoverage() const override { return rec("show coverage"); }
  ShellAction showStats() const override { return rec("show stats"); }
  ShellAction showSettings() const override { return rec("show settings"); }
  ShellAction showSessions() const override { return rec("show sessions"); }
  ShellAction showStorages() const override { return rec("show storages"); }
  ShellAction showUnreachable() const override { return rec("show unreachable"); }
  ShellAction showKnowledgeSize() const override { return rec("show knowledgeSize"); }
  ShellAction infoStorageFile(const Text &sid, const Text &p) const override {
    return rec("info storage file " + q(sid) + " " + q(p));
  }
  ShellAction infoLocalFile(const Text &p) const override { return rec("info local file " + q(p)); }
  ShellAction infoFid(const Text &f) const override { return rec("info fid " + q(f)); }
  ShellAction infoStorageReport(const Text &sid) const override {
    return rec("info storage " + q(sid));
  }
  ShellAction infoEnv() const override { return rec("info env"); }
  // Shares its prefix with infoEnv; only the argument after "info env" tells the two apart.
  ShellAction infoEnvironment(const Text &e) const override { return rec("info env " + q(e)); }
  // The flag is spelled out in both cases, so a wrong value shows up as a different word and not
  // as a missing one.
  ShellAction restoreFiles(bool track, const Text &sid, const Text &p,
                           const Text &l) const override {
    return rec(std::string(track ? "restore track " : "restore notrack ") + q(sid) + " " + q(p) +
               " " + q(l));
  }
  ShellAction symlinkFiles(const Text &sid, const Text &p, const Text &l) const override {
    return rec("symlink " + q(sid) + " " + q(p) + " " + q(l));
  }
  // The size is logged as a plain decimal number: 1024 gives "backup size 1024 " followed by the
  // directory.
  ShellAction backupSize(int64_t b, const Text &d) const override {
    return rec("backup size " + std::to_string(b) + " " + q(d));
  }
  ShellAction backupStoragePath(const Text &sid, const Text &p, const Text &d) const override {
    return rec("backup storage " + q(sid) + " " + q(p) + " " + q(d));
  }
  ShellAction backupLocalPath(const Text &p, const Text &d) const override {
    return rec("backup local " + q(p) + " " + q(d));
  }
  ShellAction setRescan(bool b) const override { return rec(b ? "rescan True" : "rescan False"); }
  ShellAction setVerbosity(VerbosityLevel l) const override {
    return rec("verbosity " + showVerbosityLevel(l));
  }
  ShellAction debugDump() const override { return rec("debug"); }
  ShellAction labelEnvironment(const Text &e, const Text &l) const override {
    return rec("label env " + q(e) + " " + q(l));
  }
  ShellAction labelStorage(const Text &s, const Text &l) const override {
    return rec("label storage " + q(s) + " " + q(l));
  }

private:
  // Text arguments pass through here, so expected lines must spell them as showText does.
  static std::string q(const Text &t) { return showText(t); }
  ShellAction rec(std::string what) const {
    // Captures a copy of the log pointer and not this, so an action stays valid after its maker is
    // destroyed. The line is copied on each run, so running an action twice logs it twice.
    return [log = log_, what = std::move(what)](InteractionStatus &, ActionContext &) {
      log->push_back(what);
    };
  }
  // Shared by the actions of this maker; lines stand in the order of running, not of making.
  Log log_;
};

} // namespace gvm::shelltest
