// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Putting one known content at a destination from a list of candidate
// copies: a verified copy, or a symbolic link to a copy of the right size.
//
// Candidates are tried in list order; the first attempt that succeeds ends
// the work and the failures before it are dropped unseen. When none
// succeeds the failure is "No candidate for file" followed directly by the
// texts of the attempts, in order, told apart by "; ", a text said once
// however many attempts ended with it (a full destination fails each
// alike); "No candidate for file" alone for an empty list. Neither prints a
// failure: the callers decide. Both leave the application state as it was.

#include "GVM/Actions/Common.hpp"

#include <memory>
#include <string>
#include <vector>

namespace gvm {

inline constexpr std::string_view kNoCandidate = "No candidate for file";
// Whether the failure is a candidate loop's that had no candidate to try
// (told from an operating-system failure by having no kind).
inline bool isNoCandidate(const Failure &failure) {
  return !failure.ioKind() && failure.text() == kNoCandidate;
}

// The failure of a candidate loop, its attempts' texts added in order.
class CandidateFailures {
public:
  void add(const std::string &attempt);
  std::string text() && { return std::move(text_); }

private:
  std::string text_{kNoCandidate};
  std::vector<std::string> seen_;
};

// The candidate loop: attempt(candidate) gives a Result<void>.
template <class Attempt>
[[nodiscard]] Result<void> tryCandidates(const std::vector<Text> &candidates, Attempt &&attempt) {
  CandidateFailures failures;
  for (const Text &c : candidates) {
    Result<void> r = attempt(c);
    if (r)
      return {};
    failures.add(r.error().text());
  }
  return fail(std::move(failures).text());
}

// Why a file could not be put in place, for a line that names it: the
// texts of the attempts of a candidate loop's failure ("not found anywhere"
// when there was no candidate), any other failure as it is (an
// operating-system failure is never the loop's, whatever its text).
inline std::string transferFailureReason(const Failure &failure) {
  if (failure.ioKind() || !failure.text().starts_with(kNoCandidate))
    return failure.text();
  std::string attempts = failure.text().substr(kNoCandidate.size());
  return attempts.empty() ? std::string("not found anywhere") : attempts;
}

// "Hash mismatch copying <src> to <dst>: should be <hex>, is <hex> (<what
// mends it>)": a source of the identity's size whose bytes are not its
// content. A source at the content's own place in a backup directory
// (".../d1d2/d3d4/<digest>_<size>", fileIdNames) is a damaged backup copy:
// "(the backup copy is damaged: delete it, --scan <the backup directory> to
// record it gone, and back up again)"; a rescan there would record the
// damaged bytes as a content, which later backups would copy on. Any other
// source: "(the file changed since it was scanned; -R --scan records it)".
Text hashMismatchText(const Text &src, const Text &dstPath, const FileId &expected,
                      std::string_view found);

// Copies the first candidate that proves right to the place `dst` (its
// directories there already; nothing here makes them). An attempt shows
// prefix + "Copying <src> to <dst>" on the status line and "Copying <src> to
// <dst>" at Chatty, opens the source, and
//  - fails with the layer's text when the source cannot be opened or
//    measured;
//  - where the size the system says is not the identity's, reads the source
//    through first, writing nothing: the bytes decide, since the system's
//    size may be wrong (a procfs file says 0, a sysfs file 4096). A count of
//    bytes that is not the identity's size fails with "Length mismatch
//    copying <src> to <dst>: should be <size>, is <count>", another digest
//    with hashMismatchText; bytes that are the content are read again, as
//    below;
//  - otherwise writes the content to a temporary for dst while hashing and
//    counting it (writeTemporaryBelow), and only when the count and the
//    digest of the bytes written are the identity's (else the texts above:
//    a file may grow or shrink while it is read), flushes it to the disk and
//    gives it dst's name (never replacing anything there). A failure to make
//    the temporary, to write it, to read or close the source, a mismatch
//    and a failure to name it drop the temporary
//    (when the drop fails, its text is the attempt's).
// A file already at dst is therefore never changed.
[[nodiscard]] Result<void> verifiedCopy(ActionContext &ctx, const FileId &expected,
                                        const std::vector<Text> &candidates, const PlaceBelow &dst,
                                        const Text &statusPrefix);

// verifiedCopy without its last step: the verified copy is left pending,
// neither flushed to the disk nor named. The caller makes it durable and
// names it, or drops it; until then dst is untouched. Prints and fails as
// verifiedCopy.
[[nodiscard]] Result<std::unique_ptr<PendingFile>>
verifiedCopyToTemporary(ActionContext &ctx, const FileId &expected,
                        const std::vector<Text> &candidates, const PlaceBelow &dst,
                        const Text &statusPrefix);

// What one attempt asked of the file system, for a log taken where the
// run takes the attempt: the reads of the source it started (two where the
// first found the content at a source whose size the system misreports),
// and whether the temporary was asked for.
struct CopySteps {
  int reads = 0;
  bool wrote = false;
};

// The two halves of one attempt of verifiedCopyToTemporary, for a copy
// written ahead on another thread (GVM/Actions/Files/CopiesAhead): the
// lines it shows, and the attempt on `fs`, which prints nothing and counts
// its steps into `steps`.
void sayCopying(ActionContext &ctx, const Text &src, const PlaceBelow &dst,
                const Text &statusPrefix);
[[nodiscard]] Result<std::unique_ptr<PendingFile>>
copyToTemporaryOn(FileSystem &fs, const FileId &expected, const Text &src, const PlaceBelow &dst,
                  CopySteps &steps);

// Links the place `dst` to the first candidate whose size, as the file
// system reports it, is the identity's; no content is read. Where the size
// the system says is another (it may be wrong: a procfs file says 0), the
// candidate is read, and is linked only when its bytes are the content. An
// attempt fails with the layer's text when the size cannot be taken or the
// candidate read, and with "Size mismatch" for another count of bytes
// ("Hash mismatch" for other bytes of the size), printing nothing;
// otherwise it shows prefix +
// "Symlinking <src> to <dst>" on the status line and "Symlinking <src> to
// <dst>" at Chatty and creates the link, its target the candidate text
// unchanged (a relative candidate gives a relative target). A failure to
// create the link (dst exists, no directory) is the layer's text; dst is
// never replaced.
[[nodiscard]] Result<void> symlinkFromCandidates(ActionContext &ctx, const FileId &expected,
                                                 const std::vector<Text> &candidates,
                                                 const PlaceBelow &dst, const Text &statusPrefix);

} // namespace gvm
