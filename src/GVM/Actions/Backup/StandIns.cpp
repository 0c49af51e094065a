// SPDX-License-Identifier: GPL-3.0-or-later
// STAND-IN (for the lead): see StandIns.hpp.
#include "GVM/Actions/Backup/StandIns.hpp"

#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/Interpreter.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

namespace gvm::standin {

void recordOp(ActionContext &ctx, const Op &op) {
  std::string bytes;
  BeWriter w(bytes);
  putOp(w, op);
  if (!bytes.empty())
    ctx.appendToBuffer(bytes);
  GVMState &s = ctx.state();
  OpEnv &env = s._st_opEnv.edit();
  auto facts = interpretOp(env, op);
  if (facts.empty())
    return;
  Knowledge &k = s._st_knowledge.edit();
  for (const Fact &f : facts)
    k.learnFact(env._openv_fids, f);
}

void recordPath(ActionContext &ctx, const Text &path) {
  const Text &cur = ctx.state()._st_opEnv->_openv_path;
  if (cur == path)
    return;
  int64_t n = charCount(cur);
  while (n > 255) {
    recordOp(ctx, op::RetailPath{255, ""});
    n -= 255;
  }
  recordOp(ctx, op::RetailPath{n, path});
}

void recordFid(ActionContext &ctx, const FileId &f) {
  if (auto key = lookupKnownPrefix(ctx.state()._st_opEnv->_openv_fids, f))
    recordOp(ctx, op::WithKnownFid{*key});
  else
    recordOp(ctx, op::WithFid{f});
}

void recordStorage(ActionContext &ctx, const Text &sid, const Text &root) {
  const auto &cur = ctx.state()._st_opEnv->_openv_storage;
  if (cur && cur->first == sid && cur->second == root)
    return;
  Text trimmed = root;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  recordOp(ctx, op::WithStorage{sid, trimmed});
}

EnvironmentRoots showEnvironment(ActionContext &ctx) {
  const Text &env = st_sessionEnvid(ctx.state());
  ctx.sayAtLevel(VerbosityLevel::Timid, "Env: " + env);
  EnvironmentRoots out;
  for (auto &[sid, roots] : storagePathsFrom(env, kd_storages(ctx.state()._st_knowledge.get()))) {
    auto &found = out[sid];
    for (const Text &root : roots) {
      auto id = ctx.readFromFile(joinDirName(root, Text(storageMarkerName)));
      if (id && *id == sid)
        found.push_back(root);
    }
  }
  return out;
}

Result<Text> storageIdOrInit(ActionContext &ctx, const Text &dir) {
  Text file = joinDirName(dir, Text(storageMarkerName));
  if (auto r = ctx.readFromFile(file))
    return std::move(*r);
  if (ctx.doesFileOrDirectoryExist(file))
    return fail("Cannot read storage identity file: " + file);
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Init-ing storage on " + dir);
  Text proposal = dir + " on " + st_sessionEnvid(ctx.state());
  Text answer = askUser(ctx, proposal, "Add label to created storage. Default is " + proposal);
  Text id = ctx.newRandomId();
  if (auto r = ctx.appendToFile(file, id); !r)
    return fail(r.error());
  recordOp(ctx, op::AddStorageLabel{id, answer.empty() ? proposal : answer});
  return id;
}

RichPath localRichPath(FileSystem &fs, const Text &path) {
  Text canonical = fs.canonicalizePath(path);
  return RichPath{"", canonical, "", canonical};
}

Result<RichPath> resolveRichPath(ActionContext &ctx, const Text &path) {
  Text canonical = ctx.canonicalizePath(path);
  for (Text dir = canonical; !dir.empty();) {
    if (auto id = ctx.readFromFile(joinDirName(dir, Text(storageMarkerName)))) {
      Text rel = canonical.size() > dir.size() ? canonical.substr(dir == "/" ? 1 : dir.size() + 1)
                                               : Text();
      return RichPath{*id, dir, rel, canonical};
    }
    if (dir == "/")
      break;
    size_t slash = dir.rfind('/');
    dir = slash == 0 ? Text("/") : dir.substr(0, slash);
  }
  auto sid = storageIdOrInit(ctx, canonical);
  if (!sid)
    return fail(sid.error());
  return RichPath{*sid, canonical, "", canonical};
}

Result<FileId> localFileId(FileSystem &fs, const Text &path) {
  FileId out;
  auto r = fs.processLengthAndBLFromFile(path, [&](int64_t size, ByteStream &content) {
    Sha1 h;
    while (auto chunk = content.next())
      h.update(*chunk);
    out = FileId{size, h.finish()};
  });
  if (!r)
    return fail(r.error());
  return out;
}

std::vector<Text> fileLocations(const EnvironmentRoots &roots, const FileData &fd) {
  std::vector<Text> out;
  for (const Sighting &s : fd._fd_seen) {
    auto it = roots.find(s.sid.str());
    if (it == roots.end())
      continue;
    for (const Text &root : it->second)
      out.push_back(joinPosixPath(root, Text(s.path.view())));
  }
  return out;
}

namespace {

Result<void> copyOnce(ActionContext &ctx, const FileId &f, const Text &src, const Text &dest) {
  Text tmp = dest + ".gvm-partial";
  std::optional<Result<void>> outcome;
  auto read = ctx.actOnLengthAndBLFromFile(src, [&](int64_t size, ByteStream &content) {
    if (size != f.size) {
      outcome = fail("Length mismatch copying " + src + " to " + dest + ": should be " +
                     std::to_string(f.size) + ", is " + std::to_string(size));
      return;
    }
    Sha1 h;
    auto w = ctx.writeBLToFileAndDo(tmp, content, [&](std::string_view c) { h.update(c); });
    if (!w) {
      if (w.error().kind() == WritingError::Kind::WhileWriting)
        (void)ctx.deleteFile(tmp);
      outcome = fail(w.error().text());
      return;
    }
    Bytes digest = h.finish();
    if (digest != f.digest) {
      auto d = ctx.deleteFile(tmp);
      outcome = d ? fail("Hash mismatch copying " + src + " to " + dest + ": should be " +
                         hexOfBytes(f.digest) + ", is " + hexOfBytes(digest))
                  : fail(d.error());
      return;
    }
    if (auto r = ctx.renameFile(tmp, dest); !r) {
      (void)ctx.deleteFile(tmp);
      outcome = fail(r.error());
      return;
    }
    outcome = Result<void>{};
  });
  if (!read)
    return fail(read.error());
  return *outcome;
}

} // namespace

Result<void> verifiedCopy(ActionContext &ctx, const FileId &f, const std::vector<Text> &candidates,
                          const Text &dest, const Text &statusPrefix) {
  Text errors;
  for (const Text &src : candidates) {
    Text line = "Copying " + src + " to " + dest;
    ctx.sayStatus(statusPrefix + line);
    ctx.sayAtLevel(VerbosityLevel::Chatty, line);
    auto r = copyOnce(ctx, f, src, dest);
    if (r)
      return r;
    errors += r.error();
  }
  return fail("No candidate for file" + errors);
}

Result<void> symlinkFromCandidates(ActionContext &ctx, const FileId &f,
                                   const std::vector<Text> &candidates, const Text &dest,
                                   const Text &statusPrefix) {
  Text errors;
  for (const Text &src : candidates) {
    auto size = ctx.fileSize(src);
    if (!size) {
      errors += size.error();
      continue;
    }
    if (*size != f.size) {
      errors += "Size mismatch";
      continue;
    }
    Text line = "Symlinking " + src + " to " + dest;
    ctx.sayStatus(statusPrefix + line);
    ctx.sayAtLevel(VerbosityLevel::Chatty, line);
    auto r = ctx.createSymlink(src, dest);
    if (r)
      return r;
    errors += r.error();
  }
  return fail("No candidate for file" + errors);
}

} // namespace gvm::standin
