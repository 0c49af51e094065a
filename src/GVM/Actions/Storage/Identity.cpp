// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Identity.hpp"

#include "GVM/Actions/Ops/Record.hpp"

#include <string>

namespace gvm {

namespace {

Text withoutTrailingSeparators(const Text &path) {
  size_t end = path.find_last_not_of('/');
  if (end == Text::npos)
    return path; // empty, or separators only
  return path.substr(0, end + 1);
}

} // namespace

Text storageIdFilePath(const Text &dir) { return joinDirName(dir, Text(kStorageIdFileName)); }

bool isStorageIdText(std::string_view text) {
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n'))
    text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxStorageIdBytes)
    return false;
  // Control characters are single bytes in UTF-8, and every other byte of
  // the text belongs to a printable character or a byte kept as it was.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return false;
  return true;
}

namespace {

Result<Text> storageIdOf(Text text, const Text &file) {
  if (!isStorageIdText(text))
    return fail("Storage identity file " + file + " does not hold one line of 1 to " +
                std::to_string(kMaxStorageIdBytes) + " printable characters");
  return text;
}

} // namespace

Result<std::optional<Text>> readStorageIdentity(FileSystem &fs, const Text &dir) {
  Text file = storageIdFilePath(dir);
  auto r = fs.readFromFile(file);
  if (r) {
    auto id = storageIdOf(std::move(*r), file);
    if (!id)
      return fail(id.error());
    return std::optional<Text>(std::move(*id));
  }
  // Only a missing file means "no storage here".
  if (!fs.doesFileOrDirectoryExist(file))
    return std::optional<Text>();
  return fail(r.error());
}

std::optional<Text> readStorageIdFile(FileSystem &fs, const Text &dir) {
  auto r = readStorageIdentity(fs, dir);
  if (!r)
    return std::nullopt;
  return std::move(*r);
}

std::vector<Text> readStorageIds(FileSystem &fs, const Text &sid, const std::vector<Text> &dirs) {
  std::vector<Text> out;
  for (const Text &d : dirs)
    if (auto id = readStorageIdFile(fs, d); id && *id == sid)
      out.push_back(d);
  return out;
}

Result<Text> initStorage(ActionContext &ctx, const Text &root) {
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Init-ing storage on " + root);
  Text proposal = root + " on " + st_sessionEnvid(ctx.state());
  Text answer = askUser(ctx, proposal, "Add label to created storage. Default is " + proposal);
  Text label = answer.empty() ? proposal : answer;
  Text id = ctx.newRandomId();
  Text file = storageIdFilePath(root);
  // Appending after an id already there would make both unreadable as
  // either storage.
  if (ctx.doesFileExist(file))
    return fail("Storage identity file already exists: " + file);
  auto appended = ctx.appendToFile(file, id);
  // A root that is not there yet (a backup's or a restore's new directory)
  // is made only now, once the questions are answered.
  if (!appended && !ctx.doesDirectoryExist(root)) {
    if (auto made = ctx.createDirectoryIfMissing(true, root); !made)
      return fail(made.error());
    appended = ctx.appendToFile(file, id);
  }
  if (!appended)
    return fail(appended.error());
  ctx.state()._st_madeIdentities.push_back(file);
  recordOp(ctx, op::AddStorageLabel{id, label});
  return id;
}

Result<Text> storageIdOrInit(ActionContext &ctx, const Text &dir) {
  Text file = storageIdFilePath(dir);
  auto r = ctx.readFromFile(file);
  if (r)
    return storageIdOf(std::move(*r), file);
  // Only a missing file means "no storage here": a storage whose file
  // cannot be read is still that storage.
  if (ctx.doesFileOrDirectoryExist(file))
    return fail("Cannot read storage identity file: " + r.error());
  return initStorage(ctx, dir);
}

Text formatStorageChoice(int64_t n, const Text &dir) { return std::to_string(n) + " - " + dir; }

void recordStorage(ActionContext &ctx, const Text &sid, const Text &root) {
  const auto &cur = ctx.state()._st_opEnv->_openv_storage;
  if (cur && cur->first == sid && cur->second == root)
    return;
  recordOp(ctx, op::WithStorage{sid, withoutTrailingSeparators(root)});
}

RichPath localRichPath(FileSystem &fs, const Text &path) {
  Text canonical = fs.canonicalizePath(path);
  return RichPath{"", canonical, "", canonical};
}

} // namespace gvm
