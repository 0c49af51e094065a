// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Identity.hpp"

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/FS/ByteStream.hpp"
#include "GVM/IOError.hpp"

#include <algorithm>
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

// What is at a directory's identity file.
struct IdentityLook {
  enum Kind { Absent, Taken, Unreadable, NotTaken } kind;
  Text text;       // Taken: the file's whole text, not yet checked for an id
  Failure failure; // Unreadable: the file system's; NotTaken: whose it is
};

// Another user's file may not name the storage a run records under: only
// the reader's own, root's and those of the directory's owner (who can put
// anything there anyway) are taken.
bool mayBeTaken(const OwnedText &read) {
  return read.owner == read.reader || read.owner == 0 || read.owner == read.directoryOwner;
}

IdentityLook lookAtIdentity(FileSystem &fs, const Text &dir) {
  auto read = fs.readOwnedFile(dir, Text(kStorageIdFileName));
  if (read) {
    if (mayBeTaken(*read))
      return {IdentityLook::Taken, std::move(read->text), {}};
    const Text file = storageIdFilePath(dir);
    return {IdentityLook::NotTaken,
            {},
            Failure::ofLine("Storage identity file " + OutputLine::quoted(file) +
                            " is owned by user " + std::to_string(read->owner) +
                            ", neither this user, root nor its directory's owner: not taken")};
  }
  // The layer's own finding of what is at the name (a link, a directory, a
  // pipe; no system error, which a directory on the way that is none would
  // be): something is there. A look that follows links must not take a link
  // to nothing for no file.
  if (read.error().ioKind() == IOErrorKind::InappropriateType && read.error().errnum() == 0)
    return {IdentityLook::Unreadable, {}, std::move(read.error())};
  // Only a missing file means "no storage here".
  if (!fs.doesFileOrDirectoryExist(storageIdFilePath(dir)))
    return {IdentityLook::Absent, {}, {}};
  return {IdentityLook::Unreadable, {}, std::move(read.error())};
}

} // namespace

Result<std::optional<Text>> readStorageIdentity(FileSystem &fs, const Text &dir) {
  IdentityLook look = lookAtIdentity(fs, dir);
  switch (look.kind) {
  case IdentityLook::Absent:
    return std::optional<Text>();
  case IdentityLook::Taken: {
    auto id = storageIdOf(std::move(look.text), storageIdFilePath(dir));
    if (!id)
      return fail(id.error());
    return std::optional<Text>(std::move(*id));
  }
  case IdentityLook::Unreadable:
  case IdentityLook::NotTaken:
    break;
  }
  return fail(std::move(look.failure));
}

std::optional<Text> readStorageIdFile(FileSystem &fs, const Text &dir) {
  auto r = readStorageIdentity(fs, dir);
  if (!r)
    return std::nullopt;
  return std::move(*r);
}

StorageRootsFound readStorageIds(FileSystem &fs, const Text &sid, const std::vector<Text> &dirs) {
  StorageRootsFound out;
  for (const Text &d : dirs) {
    IdentityLook look = lookAtIdentity(fs, d);
    if (look.kind == IdentityLook::Taken && isStorageIdText(look.text) && look.text == sid)
      out.roots.push_back(d);
    else if (!out.failedLook && (look.kind == IdentityLook::NotTaken ||
                                 (look.kind == IdentityLook::Unreadable && look.failure.ioKind())))
      out.failedLook = std::move(look.failure);
  }
  return out;
}

namespace {

// The directory of a path without trailing separators: nothing for a path
// of one name (or none).
std::optional<Text> parentOf(const Text &path) {
  Text p = withoutTrailingSeparators(path);
  size_t slash = p.rfind('/');
  if (slash == Text::npos)
    return std::nullopt;
  size_t end = p.find_last_not_of('/', slash);
  return end == Text::npos ? Text("/") : p.substr(0, end + 1);
}

// Writes the id as the root's identity file (see the header), making the
// root with its parents where it is not there yet; `made`: the directories
// it made, the deepest first.
Result<void> writeIdentityFile(ActionContext &ctx, const Text &root, const Text &id,
                               std::vector<Text> &made) {
  const Text file = storageIdFilePath(root);
  const Bytes bytes = toOsBytes(id);
  auto write = [&] {
    const std::string_view chunks[] = {bytes};
    ChunkStream content(chunks);
    return ctx.writeTemporaryBelow(
        PlaceBelow{root, {Text(kStorageIdFileName)}}, content, [](std::string_view) {},
        std::nullopt);
  };
  auto pending = write();
  // A root that is not there yet (a backup's or a restore's new directory)
  // is made only now, once the questions are answered.
  if (!pending && !ctx.doesDirectoryExist(root)) {
    for (std::optional<Text> p = root; p && !ctx.doesFileOrDirectoryExist(*p); p = parentOf(*p))
      made.push_back(*p);
    if (auto dir = ctx.createDirectoryIfMissing(true, root); !dir)
      return fail(dir.error());
    pending = write();
  }
  if (!pending)
    return fail(pending.error().failure());
  PendingFile &tmp = **pending;
  if (auto r = tmp.sync(); !r)
    return fail(dropAfterFailure(tmp, r.error()));
  if (auto r = tmp.name(true); !r) {
    Failure failure = dropAfterFailure(tmp, r.error());
    auto there = ctx.readFromFile(file);
    // Named, but its directory's flush failed: not known to last, so not
    // left to stand for a storage whose label this session did not record.
    if (there && *there == id) {
      (void)ctx.deleteFile(file);
      return fail(std::move(failure));
    }
    if (there || ctx.doesFileOrDirectoryExist(file))
      return fail("Storage identity file already exists: " + file);
    return fail(std::move(failure));
  }
  return {};
}

} // namespace

Result<op::AddStorageLabel> setUpStorage(ActionContext &ctx, const Text &root) {
  ctx.sayAtLevel(VerbosityLevel::Chatty, "Init-ing storage on " + root);
  Text proposal = root + " on " + st_sessionEnvid(ctx.state());
  Text answer = askUser(ctx, proposal, "Add label to created storage. Default is " + proposal);
  Text label = answer.empty() ? proposal : answer;
  Text id = ctx.newRandomId();
  Text file = storageIdFilePath(root);
  if (ctx.doesFileExist(file))
    return fail("Storage identity file already exists: " + file);
  // Whole or absent: the id goes to a temporary, is flushed and only then
  // linked to the name, which never replaces a file there; so a full disk
  // or a failing one leaves no empty or cut identity file, and of two runs
  // setting one directory up at once the second fails, the first's id left
  // in place.
  std::vector<Text> made;
  if (auto written = writeIdentityFile(ctx, root, id, made); !written) {
    // A run that placed nothing leaves no directory it made; one that
    // another run has put something in meanwhile is not empty, and stays.
    // A level listed but never made (the making stopped above it) is passed.
    removeEmptyDirectories(ctx, made);
    return fail(written.error());
  }
  ctx.state()._st_madeIdentities.push_back(file);
  return op::AddStorageLabel{id, label};
}

void recordSetUp(ActionContext &ctx, const op::AddStorageLabel &label, const Text &root) {
  if (auto &held = ctx.state()._st_heldSetUps)
    held->setUps.push_back({label.storageId, label.label, root});
  else
    recordOp(ctx, label);
}

Result<Text> initStorage(ActionContext &ctx, const Text &root) {
  auto made = setUpStorage(ctx, root);
  if (!made)
    return fail(made.error());
  recordSetUp(ctx, *made, root);
  return made->storageId;
}

SetUpHold::SetUpHold(ActionContext &ctx, bool holding) : ctx_(ctx) {
  auto &held = ctx_.state()._st_heldSetUps;
  if (holding && !held) {
    held.emplace();
    owner_ = true;
  }
}

SetUpHold::~SetUpHold() {
  if (!owner_)
    return;
  try {
    recordHeldSetUps(ctx_);
  } catch (...) {
    // Only while another failure ends the run: the session is lost with it.
  }
}

bool SetUpHold::holdsSetUp() const {
  const auto &held = ctx_.state()._st_heldSetUps;
  return owner_ && held && !held->setUps.empty();
}

void SetUpHold::drop() {
  if (!owner_)
    return;
  owner_ = false;
  auto held = std::move(ctx_.state()._st_heldSetUps);
  ctx_.state()._st_heldSetUps.reset();
  if (!held)
    return;
  for (const GVMState::HeldSetUp &s : held->setUps) {
    const Text file = storageIdFilePath(s.root);
    if (auto there = ctx_.readFromFile(file); there && *there == s.id)
      (void)ctx_.deleteFile(file);
    std::erase(ctx_.state()._st_madeIdentities, file);
  }
  ctx_.state()._st_storages.clear(); // it knew those roots as storages
}

void recordStorageAfterSetUps(ActionContext &ctx, const Text &sid, const Text &root) {
  if (auto &held = ctx.state()._st_heldSetUps; held && !held->setUps.empty())
    held->storage.emplace(sid, root);
  else
    recordStorage(ctx, sid, root);
}

void recordHeldSetUps(ActionContext &ctx) {
  auto held = std::move(ctx.state()._st_heldSetUps);
  ctx.state()._st_heldSetUps.reset();
  if (!held)
    return;
  for (const GVMState::HeldSetUp &s : held->setUps)
    recordOp(ctx, op::AddStorageLabel{s.id, s.label});
  if (held->storage)
    recordStorage(ctx, held->storage->first, held->storage->second);
}

void removeEmptyDirectories(FileSystem &fs, const std::vector<Text> &dirs) {
  for (const Text &dir : dirs)
    (void)fs.removeEmptyDirectory(dir);
}

Result<Text> storageIdOrInit(ActionContext &ctx, const Text &dir) {
  IdentityLook look = lookAtIdentity(ctx, dir);
  switch (look.kind) {
  case IdentityLook::Absent:
    return initStorage(ctx, dir);
  case IdentityLook::Taken:
    return storageIdOf(std::move(look.text), storageIdFilePath(dir));
  case IdentityLook::Unreadable:
    // A storage whose file cannot be read is still that storage.
    return fail("Cannot read storage identity file: " + look.failure.text());
  case IdentityLook::NotTaken:
    break;
  }
  // Never set up over it: the directory is no storage this run may use.
  return fail(std::move(look.failure));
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
