// SPDX-License-Identifier: GPL-3.0-or-later
// STAND-IN (for the lead): see StandIns.hpp.
#include "GVM/Actions/Backup/StandIns.hpp"

#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

namespace gvm::standin {

// Computes file identities by streaming content through SHA-1, turns recorded sightings into
// candidate paths, and places content at a destination from such candidates. The two transfers
// share one pattern: candidates are tried in order, the first success returns at once, and failure
// texts are gathered into one final error. The copy checks size and digest before the destination
// gets its name, while the link compares sizes without reading content.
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

// Built from records alone, without a look at the disk. A storage found at two roots gives two
// paths for one sighting, and a storage that was not found gives none.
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
    // A wrong length is refused before anything is written.
    if (size != f.size) {
      outcome = fail("Length mismatch copying " + src + " to " + dest + ": should be " +
                     std::to_string(f.size) + ", is " + std::to_string(size));
      return;
    }
    Sha1 h;
    // Hashing inside the write's callback lets one pass over the source serve both the copy and
    // the check.
    auto w = ctx.writeBLToFileAndDo(tmp, content, [&](std::string_view c) { h.update(c); });
    if (!w) {
      if (w.error().kind() == WritingError::Kind::WhileWriting)
        (void)ctx.deleteFile(tmp);
      outcome = fail(w.error().text());
      return;
    }
    Bytes digest = h.finish();
    // The temporary goes before the mismatch is reported; if deleting it fails, that failure is
    // reported instead.
    if (digest != f.digest) {
      auto d = ctx.deleteFile(tmp);
      outcome = d ? fail("Hash mismatch copying " + src + " to " + dest + ": should be " +
                         hexOfBytes(f.digest) + ", is " + hexOfBytes(digest))
                  : fail(d.error());
      return;
    }
    // The temporary's name is dest plus a suffix, so the rename stays within one directory, and a
    // failure before this point leaves dest as it was.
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
