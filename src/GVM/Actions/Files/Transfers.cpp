// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Transfers.hpp"

#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

#include <optional>

namespace gvm {

Text copyTemporaryPath(const Text &dst, const Text &id) {
  size_t slash = dst.rfind('/');
  size_t nameStart = slash == Text::npos ? 0 : slash + 1;
  return dst.substr(0, nameStart) + "." + dst.substr(nameStart) + "." + id + ".tmp";
}

namespace {

// How an attempt that got past opening the source ended.
struct CopyOutcome {
  enum class Kind { Copied, NotWritten, Written } kind = Kind::NotWritten;
  std::string text; // the failure of NotWritten and Written
};

std::unexpected<std::string> removeTemporary(ActionContext &ctx, const Text &tmp,
                                             std::string failure) {
  if (auto d = ctx.deleteFile(tmp); !d)
    return fail(std::move(d.error()));
  return fail(std::move(failure));
}

// Writes and verifies the copy of src into a new temporary beside dst and
// gives the temporary's path; on failure nothing is left.
Result<Text> writeVerifiedTemporary(ActionContext &ctx, const FileId &expected, const Text &src,
                                    const Text &dst, const Text &statusPrefix) {
  const Text what = "Copying " + src + " to " + dst;
  ctx.sayStatus(statusPrefix + what);
  ctx.sayAtLevel(VerbosityLevel::Chatty, what);

  const Text tmp = copyTemporaryPath(dst, ctx.newRandomId());
  CopyOutcome out;
  auto read = ctx.actOnLengthAndBLFromFile(src, [&](int64_t size, ByteStream &content) {
    if (size != expected.size) {
      out.text = "Length mismatch copying " + src + " to " + dst + ": should be " +
                 std::to_string(expected.size) + ", is " + std::to_string(size);
      return;
    }
    Sha1 h;
    auto w = ctx.writeBLToFileAndDo(tmp, content, [&](std::string_view c) { h.update(c); });
    if (!w) {
      out.kind = w.error().kind() == WritingError::Kind::WhileOpening
                     ? CopyOutcome::Kind::NotWritten
                     : CopyOutcome::Kind::Written;
      out.text = w.error().text();
      return;
    }
    out.kind = CopyOutcome::Kind::Written;
    Bytes digest = h.finish();
    if (digest != expected.digest) {
      out.text = "Hash mismatch copying " + src + " to " + dst + ": should be " +
                 hexOfBytes(expected.digest) + ", is " + hexOfBytes(digest);
      return;
    }
    out.kind = CopyOutcome::Kind::Copied;
  });
  if (!read) {
    // The source failed to open, or to close after the copy.
    if (out.kind != CopyOutcome::Kind::NotWritten)
      return removeTemporary(ctx, tmp, std::move(read.error()));
    return fail(std::move(read.error()));
  }
  switch (out.kind) {
  case CopyOutcome::Kind::NotWritten:
    return fail(std::move(out.text));
  case CopyOutcome::Kind::Written:
    return removeTemporary(ctx, tmp, std::move(out.text));
  case CopyOutcome::Kind::Copied:
    break;
  }
  return tmp;
}

Result<void> copyAttempt(ActionContext &ctx, const FileId &expected, const Text &src,
                         const Text &dst, const Text &statusPrefix) {
  auto written = writeVerifiedTemporary(ctx, expected, src, dst, statusPrefix);
  if (!written)
    return fail(std::move(written.error()));
  const Text &tmp = *written;
  // The copy reaches the disk before its name does, so the destination is
  // the whole verified copy or what was there before, even after a crash.
  if (auto s = ctx.syncFile(tmp); !s)
    return removeTemporary(ctx, tmp, std::move(s.error()));
  if (auto r = ctx.renameFile(tmp, dst); !r) {
    if (ctx.doesFileExist(tmp))
      return removeTemporary(ctx, tmp, std::move(r.error()));
    return r;
  }
  return {};
}

} // namespace

Result<void> verifiedCopy(ActionContext &ctx, const FileId &expected,
                          const std::vector<Text> &candidates, const Text &dst,
                          const Text &statusPrefix) {
  return tryCandidates(candidates, [&](const Text &src) {
    return copyAttempt(ctx, expected, src, dst, statusPrefix);
  });
}

Result<Text> verifiedCopyToTemporary(ActionContext &ctx, const FileId &expected,
                                     const std::vector<Text> &candidates, const Text &dst,
                                     const Text &statusPrefix) {
  Text tmp;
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
                                   const std::vector<Text> &candidates, const Text &dst,
                                   const Text &statusPrefix) {
  return tryCandidates(candidates, [&](const Text &src) -> Result<void> {
    auto size = ctx.fileSize(src);
    if (!size)
      return fail(std::move(size.error()));
    if (*size != expected.size)
      return fail("Size mismatch");
    const Text what = "Symlinking " + src + " to " + dst;
    ctx.sayStatus(statusPrefix + what);
    ctx.sayAtLevel(VerbosityLevel::Chatty, what);
    return ctx.createSymlink(src, dst);
  });
}

} // namespace gvm
