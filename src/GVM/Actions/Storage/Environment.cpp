// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Environment.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Knowledge/Accessors.hpp"

namespace gvm {

Text loadEnvironmentId(FileSystem &fs, const Text &appDir) {
  Text path = joinDirName(appDir, Text(kEnvironmentIdFileName));
  auto r = fs.readFromFile(path);
  if (r)
    return std::move(*r);
  // A second id appended to one that cannot be read would leave neither.
  if (fs.doesFileOrDirectoryExist(path))
    ioFailureStop("Cannot read environment identity file: " + r.error().text());
  Text id = fs.newRandomId();
  dieOnIOFailure(fs.createDirectoryIfMissing(false, appDir));
  dieOnIOFailure(fs.appendToFile(path, id));
  return id;
}

EnvironmentRoots showEnvironment(ActionContext &ctx) {
  const Text &env = st_sessionEnvid(ctx.state());
  ctx.sayAtLevel(VerbosityLevel::Timid, "Env: " + env);
  EnvironmentRoots out;
  for (auto &[sid, seen] : storagePathsFrom(env, kd_storages(ctx.state()._st_knowledge.get()))) {
    StorageRootsFound found = readStorageIds(ctx, sid, seen);
    // A root whose identity file is not there, or holds another id, is not
    // the storage; one that could not be read may be.
    if (found.failedLook)
      out.failedLooks.emplace(sid, found.failedLook->text());
    out[sid] = std::move(found.roots);
  }
  return out;
}

} // namespace gvm
