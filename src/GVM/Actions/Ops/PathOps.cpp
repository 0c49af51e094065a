// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/PathOps.hpp"

#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/FidStore.hpp"

namespace gvm {

namespace {

constexpr int64_t kMaxCount = 255;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Equal characters have equal bytes (Texts hold the shortest forms), so the
// shared start and end are found on bytes and moved to character bounds.
size_t sharedStartBytes(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i])
    ++i;
  if (i < a.size() || i < b.size())
    while (i > 0 && (i < a.size() ? continuation(a[i]) : continuation(b[i])))
      --i;
  return i;
}

size_t sharedEndBytes(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k < n && a[a.size() - 1 - k] == b[b.size() - 1 - k])
    ++k;
  // The shared end starts at a character's first byte (the same in both).
  while (k > 0 && continuation(a[a.size() - k]))
    --k;
  return k;
}

// One edit from `from` to `to` with counts within a byte. It leaves `to`
// (reached) unless more than 255 characters had to be dropped; then the path
// it leaves is put in `after`.
Op oneEdit(const Text &from, const Text &to, Text &after, bool &reached) {
  size_t p = sharedStartBytes(from, to);
  std::string_view oldRest = std::string_view(from).substr(p);
  std::string_view newRest = std::string_view(to).substr(p);
  int64_t drop = charCount(oldRest);
  if (drop > kMaxCount) {
    reached = false;
    after = dropLastChars(from, kMaxCount);
    return op::RetailPath{kMaxCount, Text()};
  }
  reached = true;
  std::string_view shared = newRest.substr(newRest.size() - sharedEndBytes(oldRest, newRest));
  int64_t q = std::min(charCount(shared), kMaxCount);
  if (q >= 2) {
    size_t keep = lastCharsOffset(newRest, q);
    return op::PatchPath{drop, q, Text(newRest.substr(0, keep))};
  }
  return op::RetailPath{drop, Text(newRest)};
}

// False when `path` cannot be the backup path of `f` (its last name is the
// digest in hexadecimal, "_" and the size): most paths are told apart
// without writing that name out.
bool mayBeBackupPath(std::string_view path, const FileId &f) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return false;
  std::string_view name = path.substr(slash + 1);
  size_t hex = 2 * f.digest.size();
  return name.size() > hex + 1 && name[hex] == '_';
}

} // namespace

std::vector<Op> pathEdits(const Text &from, const Text &to) {
  std::vector<Op> out;
  Text current = from;
  while (current != to) {
    Text after;
    bool reached = false;
    out.push_back(oneEdit(current, to, after, reached));
    if (reached)
      break;
    current = std::move(after);
  }
  return out;
}

void recordPath(ActionContext &ctx, const Text &path) {
  const OpEnv &env = ctx.state()._st_opEnv.get();
  if (path == env._openv_path)
    return;
  if (env._openv_fid && mayBeBackupPath(path, *env._openv_fid)) {
    auto [dir, name] = fileIdNames(*env._openv_fid);
    if (path == dir + "/" + name) {
      recordOp(ctx, op::BackupPath{});
      return;
    }
  }
  // One edit nearly always (a walk's next path): made without copying a
  // path, and recorded before it changes the current one.
  Text after;
  bool reached = false;
  Op edit = oneEdit(env._openv_path, path, after, reached);
  if (reached) {
    recordOp(ctx, edit);
    return;
  }
  for (const Op &op : pathEdits(env._openv_path, path))
    recordOp(ctx, op);
}

// A known identity is recorded by its key, another one whole.
void recordFid(ActionContext &ctx, const FileId &f) {
  if (auto key = lookupKnownPrefix(ctx.state()._st_opEnv->_openv_fids, f))
    recordOp(ctx, op::WithKnownFid{std::move(*key)});
  else
    recordOp(ctx, op::WithFid{f});
}

// The facts' index is the one the interpreter and the fold would take
// right after the registration: confirmed without a search, else that of
// the identity with f's digest, else a miss (the fold's fatal stop).
RegisteredFid registerFid(FidStore &fids, const FileId &f) {
  FileRegistration reg = registerFileId(fids, f);
  RegisteredFid r{std::move(reg.knownKey), reg.index, {}};
  if (auto i = confirmedFileIndex(fids, f, reg.index)) {
    r.facts = {FactFileIndex::State::Found, *i};
  } else {
    auto [holder, index] = findDigest(fids, f.digest);
    r.facts = holder ? FactFileIndex{FactFileIndex::State::Found, index}
                     : FactFileIndex{FactFileIndex::State::Missing, 0};
  }
  return r;
}

void recordRegisteredFid(ActionContext &ctx, FileId &&f, RegisteredFid &&r) {
  // The operation recordFid records; interpreting it would set the current
  // identity (f, or the registered one equal to it) and note its index.
  if (r.knownKey)
    appendOp(ctx, op::WithKnownFid{std::move(*r.knownKey)});
  else
    appendOp(ctx, op::WithFid{f});
  ctx.state()._st_opEnv.edit()._openv_fid = std::move(f);
  recordingFacts().settleCurrentIndex(r.index, r.facts);
}

} // namespace gvm
