// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/Interpreter.hpp"

#include "GVM/Error.hpp"
#include "GVM/Show.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils.hpp"

namespace gvm {

namespace {

// Everything but the registry returns to the initial context. Cleared in
// place so the path keeps its capacity over a long replay.
void resetSession(OpEnv &env) {
  env._openv_envid.reset();
  env._openv_ts.reset();
  env._openv_storage.reset();
  env._openv_priority.reset();
  env._openv_fid.reset();
  env._openv_path.clear();
  env._openv_tags.clear();
  env._openv_props.clear();
}

void clearMarks(OpEnv &env) {
  env._openv_priority.reset();
  env._openv_tags.clear();
  env._openv_props.clear();
}

void seen(const OpEnv &env, std::vector<Fact> &facts) {
  if (!env._openv_fid || !env._openv_storage)
    return;
  facts.emplace_back(FileSeen{expectedTimeStamp(env), *env._openv_fid, env._openv_storage->first,
                              env._openv_path});
}

// Reads the marks of the environment before the operation, then drops them.
void mark(OpEnv &env, std::vector<Fact> &facts) {
  if (env._openv_fid && (!env._openv_tags.empty() || !env._openv_props.empty())) {
    TimeStamp ts = expectedTimeStamp(env);
    std::vector<FilePathAttr<FPFile>> attrs;
    attrs.reserve(env._openv_tags.size() + env._openv_props.size());
    for (const Text &t : env._openv_tags)
      attrs.push_back({AttrTag{t}});
    for (const auto &[k, v] : env._openv_props)
      attrs.push_back({AttrProperty{k, v}});
    facts.emplace_back(FileAttr{ts, *env._openv_fid, std::move(attrs)});
  }
  clearMarks(env);
}

struct Step {
  OpEnv &env;
  std::vector<Fact> &facts;

  void operator()(const op::StartSession &o) {
    resetSession(env);
    env._openv_envid = o.envId;
    env._openv_ts = o.timestamp;
  }
  void operator()(const op::EndSession &) { resetSession(env); }
  void operator()(const op::AddEnvironmentLabel &o) {
    facts.emplace_back(LabelEnvironment{o.envId, o.label});
  }
  void operator()(const op::AddStorageLabel &o) {
    facts.emplace_back(LabelStorage{o.storageId, o.label});
  }
  void operator()(const op::WithStorage &o) {
    // The time is taken first, so with both unset the message names it.
    TimeStamp ts = expectedTimeStamp(env);
    facts.emplace_back(StorageSeen{ts, expectedEnvId(env), o.storageId, o.rootPath});
    env._openv_storage.emplace(o.storageId, o.rootPath);
    env._openv_path.clear();
  }
  void operator()(const op::WithTag &o) { env._openv_tags.insert(o.tag); }
  void operator()(const op::WithPriority &o) { env._openv_priority = o.priority; }
  void operator()(const op::WithProperty &o) { env._openv_props.insert_or_assign(o.key, o.value); }
  void operator()(const op::RetailPath &o) {
    Text &path = env._openv_path;
    path.resize(lastCharsOffset(path, o.n));
    path += o.text;
  }
  void operator()(const op::PatchPath &o) {
    Text &path = env._openv_path;
    Text tail = path.substr(lastCharsOffset(path, o.b));
    path.resize(lastCharsOffset(path, o.a));
    path += o.text;
    path += tail;
  }
  void operator()(const op::BackupPath &) {
    if (!env._openv_fid)
      fatalError(std::string(kBackupPathWithoutFid));
    auto [dir, name] = fileIdNames(*env._openv_fid);
    env._openv_path = dir + "/" + name;
  }
  void operator()(const op::WithFid &o) {
    env._openv_fid = o.fid;
    insertFileId(env._openv_fids, o.fid);
  }
  void operator()(const op::WithKnownFid &o) {
    auto found = lookupDigest(env._openv_fids, o.key);
    if (!found)
      noKnownFidError(o.key);
    env._openv_fid = std::move(found->first);
  }
  void operator()(const op::MarkPath &) {
    if (env._openv_storage && env._openv_priority) {
      TimeStamp ts = expectedTimeStamp(env);
      facts.emplace_back(PathAttr{ts, env._openv_storage->first, env._openv_path,
                                  {FilePathAttr<FPPath>{AttrRequire{*env._openv_priority}}}});
    }
    clearMarks(env);
  }
  void operator()(const op::Seen &) { seen(env, facts); }
  void operator()(const op::Mark &) { mark(env, facts); }
  void operator()(const op::SeenMark &) {
    seen(env, facts);
    mark(env, facts);
  }
  void operator()(const op::Missing &) {
    if (env._openv_storage)
      facts.emplace_back(FileMiss{expectedTimeStamp(env), env._openv_storage->first, env._openv_path});
  }
  void operator()(const op::Nop &) {}
};

} // namespace

void interpretOp(OpEnv &env, const Op &op, std::vector<Fact> &facts) {
  std::visit(Step{env, facts}, op);
}

std::vector<Fact> interpretOp(OpEnv &env, const Op &op) {
  std::vector<Fact> facts;
  interpretOp(env, op, facts);
  return facts;
}

void noKnownFidError(std::string_view key) {
  std::string msg = "No known fid with prefix ";
  showsBytes(msg, key);
  msg += "(\"";
  msg += hexOfBytes(key);
  msg += "\")";
  fatalError(std::move(msg));
}

} // namespace gvm
