// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Transfers.hpp"

#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

#include <optional>

namespace gvm {

Text hashMismatchText(const Text &src, const Text &dstPath, std::string_view expected,
                      std::string_view found) {
  // Of the right size, so most likely edited in place since its scan: what
  // the user can do about it is said with it.
  return "Hash mismatch copying " + src + " to " + dstPath + ": should be " +
         hexOfBytes(expected) + ", is " + hexOfBytes(found) +
         " (the file changed since it was scanned; -R --scan records it)";
}

void sayCopying(ActionContext &ctx, const Text &src, const PlaceBelow &dst,
                const Text &statusPrefix) {
  const Text what = "Copying " + src + " to " + dst.path();
  ctx.sayStatus(statusPrefix + what);
  ctx.sayAtLevel(VerbosityLevel::Chatty, what);
}

Result<std::unique_ptr<PendingFile>> copyToTemporaryOn(FileSystem &fs, const FileId &expected,
                                                       const Text &src, const PlaceBelow &dst,
                                                       bool &wrote) {
  const Text dstPath = dst.path();
  std::unique_ptr<PendingFile> tmp;
  std::optional<Failure> failure;
  auto read = fs.actOnLengthAndBLFromFile(src, [&](int64_t size, ByteStream &content) {
    if (size != expected.size) {
      failure = Failure("Length mismatch copying " + src + " to " + dstPath + ": should be " +
                        std::to_string(expected.size) + ", is " + std::to_string(size));
      return;
    }
    Sha1 h;
    wrote = true;
    auto w = fs.writeTemporaryBelow(dst, content, [&](std::string_view c) { h.update(c); });
    if (!w) {
      failure = w.error().failure();
      return;
    }
    tmp = std::move(*w);
    DigestBytes digest = h.finishInline();
    if (digest != expected.digest)
      failure = Failure(hashMismatchText(src, dstPath, expected.digest, digest));
  });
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
  bool wrote = false;
  return copyToTemporaryOn(ctx, expected, src, dst, wrote);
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
    if (*size != expected.size)
      return fail("Size mismatch");
    const Text what = "Symlinking " + src + " to " + dstPath;
    ctx.sayStatus(statusPrefix + what);
    ctx.sayAtLevel(VerbosityLevel::Chatty, what);
    return ctx.createSymlinkBelow(src, dst);
  });
}

} // namespace gvm
