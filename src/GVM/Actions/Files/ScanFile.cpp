// SPDX-License-Identifier: GPL-3.0-or-later
// The examination of one file by the scan.
#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/Actions/Files/ScanAhead.hpp"
#include "GVM/Actions/Files/ScanRecorder.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Show.hpp"

#include <cerrno>

namespace gvm {

namespace {

bool says(ActionContext &ctx, VerbosityLevel level) {
  return level <= ctx.state()._st_verbosity._verb_level;
}

} // namespace

bool isScanReadError(const Failure &failure) {
  const std::optional<IOErrorKind> &kind = failure.ioKind();
  return !kind || (*kind != IOErrorKind::NoSuchThing && *kind != IOErrorKind::InappropriateType);
}

ScanLook scanLookOf(const DirectoryOrSize &what) {
  if (what.directory)
    return ScanLook::Directory;
  // A link that loops leads to nothing there is, as a link to nothing does;
  // its failure keeps the system's words ("invalid argument").
  if (!what.size)
    return what.size.error().errnum() == ELOOP || !isScanReadError(what.size.error())
               ? ScanLook::NoFile
               : ScanLook::Unknown;
  return what.stamp && !what.regular ? ScanLook::NoFile : ScanLook::File;
}

namespace {

// The record of the next path: the recorder's, or one recorded at once.
ScanRecord &recordFor(ScanRecorder *recorder) {
  if (recorder)
    return recorder->next();
  thread_local ScanRecord record;
  record.clear();
  return record;
}

void handOver(ActionContext &ctx, ScanRecorder *recorder, ScanRecord &r) {
  if (recorder) {
    recorder->submit();
    return;
  }
  registerScanned(ctx.state()._st_opEnv.edit()._openv_fids, r);
  recordScanned(ctx, r);
}

} // namespace

void recordReplacedFile(ActionContext &ctx, ScanRecorder *recorder, const RichPath &rp,
                        ExpectedFile &entry) {
  entry.met = true;
  ScanRecord &r = recordFor(recorder);
  r.sid = rp.rp_sid;
  r.sPath = rp.rp_sPath;
  r.missing.push_back(rp.rp_relPath);
  handOver(ctx, recorder, r);
}

bool scanFile(ActionContext &ctx, bool rescan, const RichPath &rp, DirectoryOrSize &what,
              ExpectedFiles &expected, AheadAnswers *ahead, ScanRecorder *recorder) {
  // The reading ahead looked the entry up for the same sid path already.
  ExpectedFile *entry =
      ahead && ahead->sameRichPath ? ahead->expected : expected.find(sidPathViewOf(rp));
  // A copy: the registry grows as files are recorded.
  std::optional<FileId> previous;
  if (entry) {
    entry->met = true;
    ScanRecorder::Hold hold(recorder);
    previous = lookupFidIndex(recorder ? recorder->registry() : ctx.state()._st_opEnv->_openv_fids,
                              entry->fid);
  }

  const ScanLook kind = scanLookOf(what);
  std::optional<FileStamp> look;
  if (what.regular)
    look = what.stamp;
  int64_t size = -1;
  std::optional<Failure> failed; // the look's, then the read's
  if (what.size) {
    size = *what.size;
  } else {
    ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + what.size.error().text());
    failed = std::move(what.size.error());
  }
  bool whole = kind != ScanLook::Unknown;
  // Where the look found nothing (gone meanwhile, a link to nothing or one
  // that loops) a read would only fail again.
  const bool hash = (what.size || kind == ScanLook::Unknown) &&
                    scanReads(previous ? &*previous : nullptr, size, rescan);
  const bool exif = ctx.state()._st_withExif;
  FileIdAndHead read;
  bool unchanged = false;
  if (hash) {
    // The digest needs nothing of the application state: it is taken
    // beneath the state layer, which would save and restore the state. The
    // head kept on the way spares the picture date a second reading.
    Result<FileDigest> r = FileDigest{};
    if (ahead && ahead->digest) {
      ctx.takeAhead(AheadStep::Digest, rp.rp_canPath, false);
      r = std::move(*ahead->digest);
    } else {
      r = ctx.inner().digestFile(rp.rp_canPath, exif ? kPictureHead : 0, look);
    }
    if (!r) {
      ctx.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + r.error().text());
      // What the look saw as no regular file is passed over by design,
      // whatever its reading says.
      whole = whole && (!isScanReadError(r.error()) || kind == ScanLook::NoFile);
      failed = std::move(r.error());
    } else {
      read = std::move(*r);
    }
  }
  if (failed) {
    if (entry) {
      // The known content is no longer there when nothing, or nothing to
      // read, is at its place, or a file of another size that cannot be
      // read: its sighting goes. After any other failure it may well be.
      const bool otherSize = what.size && previous && size != previous->size;
      if (!isScanReadError(*failed) || kind == ScanLook::NoFile || otherSize)
        recordReplacedFile(ctx, recorder, rp, *entry);
    } else if (kind == ScanLook::Unknown) {
      // Nothing is known of the path now (it may be a directory that could
      // not even be examined): keep what is known below it.
      expected.forEachBelow(rp.rp_sid, rp.rp_relPath,
                            [](const Text &, std::string_view, ExpectedFile &e) { e.met = true; });
    }
    // Below anything else the look saw nothing can be: what was known there
    // goes missing, as below a directory removed.
    return whole;
  }
  if (hash) {
    unchanged = previous && *previous == read.fid;
    // One buffer for every file's line: a scan says this for each file.
    thread_local Text adding;
    adding.assign("Adding ");
    adding += rp.rp_canPath;
    // A line is made of the text only where it is said.
    if (says(ctx, VerbosityLevel::Chatty))
      ctx.sayAtLevel(VerbosityLevel::Chatty, adding);
    ctx.sayStatus(adding);
  } else {
    if (says(ctx, VerbosityLevel::Chatty))
      ctx.sayAtLevel(VerbosityLevel::Chatty, "Skipping " + OutputLine::quoted(rp.rp_canPath));
    read.fid = std::move(*previous);
    unchanged = true;
  }
  if (says(ctx, VerbosityLevel::Chatty))
    ctx.sayAtLevel(VerbosityLevel::Chatty,
                   "Adding " + rp.rp_sid + ":" + rp.rp_sPath + ":" + rp.rp_relPath);

  PathAttrs properties;
  if (exif && !unchanged)
    properties = ahead && ahead->exif
                     ? std::move(*ahead->exif)
                     : ctx.getExifPropertiesOfHead(rp.rp_canPath, read.head, read.whole);

  ScanRecord &r = recordFor(recorder);
  r.sid = rp.rp_sid;
  r.sPath = rp.rp_sPath;
  if (!unchanged) {
    // A directory of known files may have stood here.
    if (!entry)
      expected.forEachBelow(rp.rp_sid, rp.rp_relPath,
                            [&](const Text &, std::string_view path, ExpectedFile &e) {
                              if (!e.met) {
                                e.met = true;
                                r.missing.emplace_back(path);
                              }
                            });
    r.seen = true;
    r.missFirst = entry != nullptr;
    r.relPath = rp.rp_relPath;
    r.fid = std::move(read.fid);
    r.properties = std::move(properties);
  }
  handOver(ctx, recorder, r);
  return true;
}

} // namespace gvm
