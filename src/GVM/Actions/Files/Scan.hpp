// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan: walking directory trees on storages and recording, in the
// running session, what is new or changed, with which priority each root is
// kept, and which files the knowledge expects below the roots and are gone.
//
// Order of a scan (addFiles): empty the storage cache; resolve every root
// (a root where nothing exists is refused before any question about its
// storage; warnings for those that fail, after all were tried); print the
// roots at
// SayAll; "Adding files" (Chatty); build the expected files of the roots
// (GVM/Actions/Files/ExpectedFiles.hpp); walk each resolved root in the
// order given, then record its priority; record Missing for every expected
// file not met; clear the status line and empty the storage cache.
//
// A file is read and hashed only when nothing is expected at its place, its
// size is not the expected one, rescan is set, or it is at most 256 bytes
// long; only new and changed files are recorded: storage (when it changes),
// identity, path, the picture date with the EXIF flag, SeenMark. A changed
// file (another content where a known one was) first has Missing recorded
// at its path, so that the old content keeps no sighting there; so has a
// known file whose place now holds nothing, or nothing the scan reads (a
// FIFO, a socket, a device, a link to nothing or one that loops), or a file
// of another size that cannot be read. The tool's own temporaries (isTemporaryName) are
// passed over at any depth, as if they were not there.
//
// Every failure the file system reports becomes "Warning: <text>" (Quiet)
// and the scan goes on; the scan is then not whole when a file or directory
// could not be read because of an error (isScanReadError), while what it
// passes over by design (FIFOs, sockets, devices, links to nothing, cycles)
// leaves it whole; a link that loops is taken at its look for a link to
// nothing (its one warning keeps the system's words). Beyond the plain walk:
//  - a directory that is already on the current descent (a symbolic-link
//    cycle) is not entered, with one warning;
//  - a directory that cannot be listed, and a path that can be neither
//    examined nor read, keep the known files below them: they count as met,
//    so a passing error never records them missing; below any other path
//    that is no directory by its one look (nothing, a file, a FIFO, a
//    socket, a device, a link to nothing or one that loops) nothing can
//    be, so the known files there go missing, as below a directory removed;
//  - where a known file's place now holds a directory, or a new file's place
//    held a directory of known files, those known files are recorded
//    Missing at once, before what replaced them, so that the knowledge
//    shows the new state.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include <optional>
#include <vector>

namespace gvm {

class ScanAhead;
class ScanRecorder;
struct AheadAnswers;

// Files up to this size are read on every scan.
inline constexpr int64_t rehashSizeLimit = 256;

// Whether the scan reads a file of `size` where `previous` is expected
// (null: nothing).
inline bool scanReads(std::optional<int64_t> previousSize, int64_t size, bool rescan) {
  return !previousSize || *previousSize != size || rescan || *previousSize <= rehashSizeLimit;
}
inline bool scanReads(const FileId *previous, int64_t size, bool rescan) {
  return scanReads(previous ? std::optional<int64_t>(previous->size) : std::nullopt, size, rescan);
}

// The scan of the root paths with an optional priority for each root. True
// when every root was resolved and walked whole; false when one could not be
// or something in it could not be read (its warning said why). REQUIRES: inside a session; a
// knowledge with known data.
bool addFiles(ActionContext &ctx, std::optional<Priority> priority, const std::vector<Text> &roots);

// ---- the pieces of the scan, in the order addFiles runs them

// Empties the storage cache.
inline void resetScanStorages(ActionContext &ctx) { ctx.state()._st_storages.clear(); }

// The rich paths of the roots that resolve (resolveExistingRichPath), in
// their order; after all were tried, the labels of the storages set up
// recorded in that order, and "Warning: error setting StorageId for
// <path>: <error>" (Quiet) for each that failed.
std::vector<RichPath> resolveScanRoots(ActionContext &ctx, const std::vector<Text> &roots);

// Walks the tree at rp (a single file when it is no directory), marking met
// the expected files it examines and recording what it finds; with
// `ahead`, taking its answers while it has them (GVM/Actions/Files/ScanAhead);
// with `recorder`, recording there (GVM/Actions/Files/ScanRecorder).
// False when something in it could not be read because of an error.
bool scanPath(ActionContext &ctx, bool rescan, const RichPath &rp, ExpectedFiles &expected,
              ScanAhead *ahead = nullptr, ScanRecorder *recorder = nullptr);

// The examination of one file (see above), given the look at it (what
// directoryOrFileSize found, taken from it) and `ahead`, what was found at
// the path ahead (its digest and picture date are taken when it has them).
// Errors are warnings, one for each step that failed; a failed look that
// found nothing there (scanLookOf: ScanLook::NoFile) is not followed by a
// read. A known file's entry is marked met; its content is recorded Missing
// at its place when the look found nothing or no regular file there, or a
// file of another size that could not be read. The known files below the
// path are kept (marked met) only when the look failed with an error
// (ScanLook::Unknown); otherwise they go missing. False when the file could
// not be read because of an error (isScanReadError) other than at what the
// look saw as no regular file.
bool scanFile(ActionContext &ctx, bool rescan, const RichPath &rp, DirectoryOrSize &what,
              ExpectedFiles &expected, AheadAnswers *ahead = nullptr,
              ScanRecorder *recorder = nullptr);

// Storage, path and Missing for the known file at rp, whose place the walk
// found taken by a directory or by nothing it could read, and its entry
// marked met.
void recordReplacedFile(ActionContext &ctx, ScanRecorder *recorder, const RichPath &rp,
                        ExpectedFile &entry);

// What one look at a path (directoryOrFileSize) found, as the walk, its
// reading ahead and the examination of a file take it.
enum class ScanLook {
  Directory,
  // A regular file, or a file the look could tell no more of (a file
  // system that gives no stamp): read.
  File,
  // Nothing, or nothing to read: a FIFO, a socket, a device, a link to
  // nothing or one that loops. Nothing can be below it.
  NoFile,
  // The look failed with an error (isScanReadError): what was there, and
  // below it, may well still be.
  Unknown,
};
ScanLook scanLookOf(const DirectoryOrSize &what);

// Whether a failure the walk met is an error that leaves the scan short:
// not when its kind says the thing is gone or is no file to read
// (IOErrorKind::NoSuchThing: removed meanwhile, a link to nothing, a
// socket; InappropriateType: a FIFO, a device). A failure without a kind
// is an error.
bool isScanReadError(const Failure &failure);

// The step of one root: scanPath, then markRootPriority; scanPath's answer.
bool scanRoot(ActionContext &ctx, bool rescan, std::optional<Priority> priority,
              const RichPath &root, ExpectedFiles &expected, ScanAhead *ahead = nullptr,
              ScanRecorder *recorder = nullptr);

// With a priority q: storage, path of the root, WithPriority q, MarkPath.
void markRootPriority(ActionContext &ctx, std::optional<Priority> priority, const RichPath &root);

// Storage, path and Missing for each sid path, in sid-path order, on the
// root the map gives its storage (abortUnknownStorage when it has none).
void markMissingFiles(ActionContext &ctx, std::vector<SidPath> missing,
                      const StorageRootMap &roots);

} // namespace gvm
