// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Transfers.hpp"

#include "GVM/Actions/Files/LocalFileId.hpp"

#include "GVM.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

#include <algorithm>
#include <optional>

namespace gvm {

void CandidateFailures::add(const std::string &attempt) {
  if (std::find(seen_.begin(), seen_.end(), attempt) != seen_.end())
    return;
  if (!seen_.empty())
    text_ += "; ";
  text_ += attempt;
  seen_.push_back(attempt);
}

namespace {

// The backup directory whose copy of `f` src is, when src is that copy's
// place in one ("." for a copy named from the directory itself).
std::optional<Text> backupDirectoryOfCopy(const Text &src, const FileId &f) {
  auto [dir, name] = fileIdNames(f);
  const Text place = dir + "/" + name;
  if (src == place)
    return Text(".");
  if (!src.ends_with("/" + place))
    return std::nullopt;
  Text root = src.substr(0, src.size() - place.size() - 1);
  return root.empty() ? Text("/") : root;
}

} // namespace

Text hashMismatchText(const Text &src, const Text &dstPath, const FileId &expected,
                      std::string_view found) {
  // Of the right size, so most likely edited in place since its scan, or,
  // in a backup, damaged: what the user can do about it is said with it.
  Text out = "Hash mismatch copying " + src + " to " + dstPath + ": should be " +
             hexOfBytes(expected.digest) + ", is " + hexOfBytes(found);
  if (auto backup = backupDirectoryOfCopy(src, expected))
    return out + " (the backup copy is damaged: delete it, --scan " + *backup +
           " to record it gone, and back up again)";
  return out + " (the file changed since it was scanned; -R --scan records it)";
}

void sayCopying(ActionContext &ctx, const Text &src, const PlaceBelow &dst,
                const Text &statusPrefix) {
  const Text what = "Copying " + src + " to " + dst.path();
  ctx.sayStatus(statusPrefix + what);
  ctx.sayAtLevel(VerbosityLevel::Chatty, what);
}

namespace {

// The failure that says how the bytes read from src (their count and
// digest) are not expected's content; nothing when they are.
std::optional<Failure> contentMismatch(const Text &src, const Text &dstPath,
                                       const FileId &expected, int64_t count,
                                       const DigestBytes &digest) {
  if (count != expected.size)
    return Failure("Length mismatch copying " + src + " to " + dstPath + ": should be " +
                   std::to_string(expected.size) + ", is " + std::to_string(count));
  if (digest != expected.digest)
    return Failure(hashMismatchText(src, dstPath, expected, digest));
  return std::nullopt;
}

} // namespace

Result<std::unique_ptr<PendingFile>> copyToTemporaryOn(FileSystem &fs, const FileId &expected,
                                                       const Text &src, const PlaceBelow &dst,
                                                       CopySteps &steps) {
  const Text dstPath = dst.path();
  std::unique_ptr<PendingFile> tmp;
  std::optional<Failure> failure;
  // The source's bytes are the content although the system says another
  // size: they are read again, into the temporary.
  bool bytesBearOut = false;
  auto attempt = [&] {
    ++steps.reads;
    return fs.actOnLengthAndBLFromFile(src, [&](int64_t size, ByteStream &content) {
      Sha1 h;
      int64_t count = 0;
      if (size != expected.size && !bytesBearOut) {
        // What the system says of a size is a hint only (a procfs file says
        // 0, a sysfs file 4096): the bytes decide, read through before
        // anything is written.
        while (auto chunk = content.next()) {
          h.update(*chunk);
          count += static_cast<int64_t>(chunk->size());
        }
        failure = contentMismatch(src, dstPath, expected, count, h.finishInline());
        bytesBearOut = !failure;
        return;
      }
      steps.wrote = true;
      // The copy keeps out whoever the file read keeps out; a stream that
      // cannot tell who that is gives a copy for its owner alone.
      const FileAccess source = content.access().value_or(FileAccess{0, 0600});
      auto w = fs.writeTemporaryBelow(
          dst, content,
          [&](std::string_view c) {
            h.update(c);
            count += static_cast<int64_t>(c.size());
          },
          source);
      if (!w) {
        failure = w.error().failure();
        return;
      }
      tmp = std::move(*w);
      // A file that grew or shrank while it was read fails by its count.
      failure = contentMismatch(src, dstPath, expected, count, h.finishInline());
    });
  };
  auto read = attempt();
  if (read && bytesBearOut)
    read = attempt();
  if (!read) {
    // The source failed to open, or to close after the copy.
    if (tmp)
      return fail(dropAfterFailure(*tmp, std::move(read.error())));
    return fail(std::move(read.error()));
  }
  if (failure) {
    if (tmp)
      return fail(dropAfterFailure(*tmp, std::move(*failure)));
    return fail(std::move(*failure));
  }
  return tmp;
}

namespace {

// Writes and verifies the copy of src into a new temporary for dst; on
// failure nothing is left.
Result<std::unique_ptr<PendingFile>> writeVerifiedTemporary(ActionContext &ctx,
                                                            const FileId &expected, const Text &src,
                                                            const PlaceBelow &dst,
                                                            const Text &statusPrefix) {
  sayCopying(ctx, src, dst, statusPrefix);
  CopySteps steps;
  return copyToTemporaryOn(ctx, expected, src, dst, steps);
}

Result<void> copyAttempt(ActionContext &ctx, const FileId &expected, const Text &src,
                         const PlaceBelow &dst, const Text &statusPrefix) {
  auto written = writeVerifiedTemporary(ctx, expected, src, dst, statusPrefix);
  if (!written)
    return fail(std::move(written.error()));
  PendingFile &tmp = **written;
  // The copy reaches the disk before its name does, so the destination is
  // the whole verified copy or absent, even after a crash.
  if (auto s = tmp.sync(); !s)
    return fail(dropAfterFailure(tmp, std::move(s.error())));
  if (auto r = tmp.name(true); !r)
    return fail(dropAfterFailure(tmp, std::move(r.error())));
  return {};
}

} // namespace

Result<void> verifiedCopy(ActionContext &ctx, const FileId &expected,
                          const std::vector<Text> &candidates, const PlaceBelow &dst,
                          const Text &statusPrefix) {
  return tryCandidates(candidates, [&](const Text &src) {
    return copyAttempt(ctx, expected, src, dst, statusPrefix);
  });
}

Result<std::unique_ptr<PendingFile>> verifiedCopyToTemporary(ActionContext &ctx,
                                                             const FileId &expected,
                                                             const std::vector<Text> &candidates,
                                                             const PlaceBelow &dst,
                                                             const Text &statusPrefix) {
  std::unique_ptr<PendingFile> tmp;
  auto r = tryCandidates(candidates, [&](const Text &src) -> Result<void> {
    auto written = writeVerifiedTemporary(ctx, expected, src, dst, statusPrefix);
    if (!written)
      return fail(std::move(written.error()));
    tmp = std::move(*written);
    return {};
  });
  if (!r)
    return fail(std::move(r.error()));
  return tmp;
}

Result<void> symlinkFromCandidates(ActionContext &ctx, const FileId &expected,
                                   const std::vector<Text> &candidates, const PlaceBelow &dst,
                                   const Text &statusPrefix) {
  const Text dstPath = dst.path();
  return tryCandidates(candidates, [&](const Text &src) -> Result<void> {
    auto size = ctx.fileSize(src);
    if (!size)
      return fail(std::move(size.error()));
    if (*size != expected.size) {
      // What the system says of a size is a hint only (a procfs file says
      // 0, a sysfs file 4096): where it is not the identity's, the bytes
      // decide.
      auto id = localFileId(ctx, src);
      if (!id)
        return fail(std::move(id.error()));
      if (id->size != expected.size)
        return fail("Size mismatch");
      if (id->digest != expected.digest)
        return fail("Hash mismatch");
    }
    const Text what = "Symlinking " + src + " to " + dstPath;
    ctx.sayStatus(statusPrefix + what);
    ctx.sayAtLevel(VerbosityLevel::Chatty, what);
    return ctx.createSymlinkBelow(src, dst);
  });
}

} // namespace gvm
