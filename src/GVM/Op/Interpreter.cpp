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

// Where the facts go: appended to a vector, or written over the slots of a
// FactBuffer. add<T>() gives the next fact, whose every field the caller
// assigns; it is called only once nothing can stop the program, so a stop
// leaves no half-made fact behind.
struct VectorSink {
  std::vector<Fact> &facts;
  template <class T> T &add() { return std::get<T>(facts.emplace_back(std::in_place_type<T>)); }
  void noteCurrentIndex(FidIndex) {}
  void fileIndexOfLast(const FidStore &, const FileId &) {}
};
struct BufferSink {
  FactBuffer &facts;
  template <class T> T &add() { return facts.add<T>(); }
  void noteCurrentIndex(FidIndex i) { facts.noteCurrentIndex(i); }
  // The noted index when it is the one the fold would find; else, when
  // asked to, the fold's own lookup.
  void fileIndexOfLast(const FidStore &fids, const FileId &f) {
    if (const auto &settled = facts.settledIndex()) {
      facts.setLastFileIndex(*settled);
      return;
    }
    if (auto i = confirmedFileIndex(fids, f, facts.currentIndex())) {
      facts.setLastFileIndex({FactFileIndex::State::Found, *i});
      return;
    }
    if (!facts.resolveFileIndexes)
      return;
    auto [holder, index] = findDigest(fids, f.digest);
    facts.setLastFileIndex(holder ? FactFileIndex{FactFileIndex::State::Found, index}
                                  : FactFileIndex{FactFileIndex::State::Missing, 0});
  }
};

// The attribute as alternative A, reusing the one it holds when it is an A.
template <class A, class Marker> A &attrAs(FilePathAttr<Marker> &a) {
  if (A *x = std::get_if<A>(&a.attr))
    return *x;
  return a.attr.template emplace<A>();
}

template <class Sink> void seen(const OpEnv &env, Sink &facts) {
  if (!env._openv_fid || !env._openv_storage)
    return;
  TimeStamp ts = expectedTimeStamp(env);
  FileSeen &f = facts.template add<FileSeen>();
  f.fact_ts = ts;
  f.fact_file = *env._openv_fid;
  f.fact_storage = env._openv_storage->first;
  f.fact_path = env._openv_path;
  facts.fileIndexOfLast(env._openv_fids, f.fact_file);
}

// Reads the marks of the environment before the operation, then drops them.
template <class Sink> void mark(OpEnv &env, Sink &facts) {
  if (env._openv_fid && (!env._openv_tags.empty() || !env._openv_props.empty())) {
    TimeStamp ts = expectedTimeStamp(env);
    FileAttr &f = facts.template add<FileAttr>();
    f.fact_ts = ts;
    f.fact_file = *env._openv_fid;
    std::vector<FilePathAttr<FPFile>> &attrs = f.fact_file_attrs;
    attrs.resize(env._openv_tags.size() + env._openv_props.size());
    size_t n = 0;
    for (const Text &t : env._openv_tags)
      attrAs<AttrTag>(attrs[n++]).tag = t;
    for (const auto &[k, v] : env._openv_props) {
      AttrProperty &p = attrAs<AttrProperty>(attrs[n++]);
      p.key = k;
      p.value = v;
    }
    facts.fileIndexOfLast(env._openv_fids, f.fact_file);
  }
  clearMarks(env);
}

template <class Sink> struct Step {
  OpEnv &env;
  Sink &facts;

  void operator()(const op::StartSession &o) {
    resetSession(env);
    env._openv_envid = o.envId;
    env._openv_ts = o.timestamp;
  }
  void operator()(const op::EndSession &) { resetSession(env); }
  void operator()(const op::AddEnvironmentLabel &o) {
    LabelEnvironment &f = facts.template add<LabelEnvironment>();
    f.fact_env = o.envId;
    f.fact_tag = o.label;
  }
  void operator()(const op::AddStorageLabel &o) {
    LabelStorage &f = facts.template add<LabelStorage>();
    f.fact_storage = o.storageId;
    f.fact_tag = o.label;
  }
  void operator()(const op::WithStorage &o) {
    // The time is taken first, so with both unset the message names it.
    TimeStamp ts = expectedTimeStamp(env);
    const EnvironmentId &envId = expectedEnvId(env);
    StorageSeen &f = facts.template add<StorageSeen>();
    f.fact_ts = ts;
    f.fact_env = envId;
    f.fact_storage = o.storageId;
    f.fact_path = o.rootPath;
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
    facts.noteCurrentIndex(insertFileId(env._openv_fids, o.fid));
  }
  void operator()(const op::WithKnownFid &o) {
    // Assigned over the current identity, so its digest keeps its room.
    auto [found, index] = findDigest(env._openv_fids, o.key);
    if (!found)
      noKnownFidError(o.key);
    env._openv_fid = *found;
    facts.noteCurrentIndex(index);
  }
  void operator()(const op::MarkPath &) {
    if (env._openv_storage && env._openv_priority) {
      TimeStamp ts = expectedTimeStamp(env);
      PathAttr &f = facts.template add<PathAttr>();
      f.fact_ts = ts;
      f.fact_storage = env._openv_storage->first;
      f.fact_path = env._openv_path;
      f.fact_path_attrs.resize(1);
      AttrRequire &r = attrAs<AttrRequire>(f.fact_path_attrs[0]);
      r.priority = *env._openv_priority;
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
    if (env._openv_storage) {
      TimeStamp ts = expectedTimeStamp(env);
      FileMiss &f = facts.template add<FileMiss>();
      f.fact_ts = ts;
      f.fact_storage = env._openv_storage->first;
      f.fact_path = env._openv_path;
    }
  }
  void operator()(const op::Nop &) {}
};

} // namespace

void interpretOp(OpEnv &env, const Op &op, std::vector<Fact> &facts) {
  VectorSink sink{facts};
  std::visit(Step<VectorSink>{env, sink}, op);
}

void interpretOp(OpEnv &env, const Op &op, FactBuffer &facts) {
  facts.clear();
  interpretOpAppending(env, op, facts);
}

void interpretOpAppending(OpEnv &env, const Op &op, FactBuffer &facts) {
  BufferSink sink{facts};
  std::visit(Step<BufferSink>{env, sink}, op);
}

std::vector<Fact> interpretOp(OpEnv &env, const Op &op) {
  std::vector<Fact> facts;
  interpretOp(env, op, facts);
  return facts;
}

void noKnownFidError(std::string_view key) {
  std::string shown;
  showsBytes(shown, key);
  shown += "(\"";
  shown += hexOfBytes(key);
  shown += "\")";
  fatalError("No known fid with prefix " + OutputLine::printed(std::move(shown)));
}

} // namespace gvm
