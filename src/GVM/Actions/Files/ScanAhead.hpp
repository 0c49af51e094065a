// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan's reading ahead: the walk of the roots mirrored ahead of the
// scan's own walk, its files looked at, read and hashed on a bounded pool
// of worker threads, and the answers handed to the scan's walk in its
// order. The scan's walk stays what decides, prints and records: it takes
// each answer where it would have asked the file system (logged there,
// FileSystem::takeAhead), so the session, the messages and the file-operation
// log are those of a walk that asks as it goes.
//
// The mirror walks as the scan does: the roots in order, each directory's
// names sorted without the tool's temporaries, a directory already on the
// descent not entered. It lists the directories and looks at the paths
// whose kind the listing does not tell on the scan's thread, as it runs
// ahead; a worker looks at each other path and, when the scan will read it
// (the look did not find it gone, and nothing expected there, another size,
// a rescan, 256 bytes or less), reads and hashes it with the look's
// stamp, and takes the picture date of a new content. At most a bounded
// number of files and paths are ahead (each holds its path and at most the
// head of its file), so the memory does not grow with the tree.
//
// Files go to the workers in batches of consecutive files, one job each,
// each file of a batch read start to end before the next: a job, its
// hand-over and the wake-up of a worker cost more than a small file's read,
// so the mirror tops the files ahead up a batch at a time and wakes only
// idle workers, once a batch. A stop in one file's reading is kept with
// that file; the rest of its batch is read all the same.
//
// The scan asks for each path in turn (next). When the next path ahead is
// another (a path that was a file when listed and a directory when a worker
// looked at it: the scan enters it, the mirror did not), the reading ahead
// is given up, its pool joined, and the scan asks the file system itself
// from there on. A fatal stop of a worker is thrown to the scan's thread
// where it takes that path; the pool is joined when the scan ends, however
// it ends.

#include "GVM/Actions/Files/ExpectedFiles.hpp"
#include "GVM/Actions/Files/Scan.hpp"
#include "GVM/FS/FileSystem.hpp"
#include "GVM/Utils/WorkerPool.hpp"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace gvm {

// The first bytes of a hashed file kept for its picture date: enough for
// the EXIF reader to turn down a file that is no picture; a picture's date
// block mostly runs on past them and is read from the file again.
inline constexpr size_t kPictureHead = 4096;

// What was found ahead at one path of the walk.
struct AheadAnswers {
  RichPath rp;
  // The file expected there (null: none), looked up for `rp`; the walk sets
  // `sameRichPath` when it walks this very rich path (the same storage and
  // place), whose lookup it then takes.
  ExpectedFile *expected = nullptr;
  bool sameRichPath = false;
  DirectoryOrSize look;
  // A directory the mirror entered: its names, sorted.
  std::optional<Result<std::vector<Text>>> listing;
  // A file the scan will read: its digest, and its picture date when the
  // digest is not the one expected.
  std::optional<Result<FileDigest>> digest;
  std::optional<PathAttrs> exif;
  // The job of the batch of files this one is read in (null: nothing to
  // read), and the stop its reading met, thrown where the walk takes it.
  std::shared_ptr<WorkerPool::Job> job;
  std::exception_ptr failure;
};

class ScanAhead {
public:
  // `reader` (FileSystem::aheadReader), `expected`, `state` (whose
  // registry names the identities expected) and `recorder` (null: none;
  // held back while the registry is read) must outlive it.
  ScanAhead(FileSystem &reader, size_t workers, std::vector<RichPath> roots,
            ExpectedFiles &expected, const GVMState &state, bool rescan, bool exif,
            ScanRecorder *recorder = nullptr);
  ~ScanAhead();
  ScanAhead(const ScanAhead &) = delete;
  ScanAhead &operator=(const ScanAhead &) = delete;

  // The answers at `path` when it is the next path ahead, valid until the
  // next call (their texts are then filled again for a path further on);
  // nothing when it is not (the reading ahead is then over).
  AheadAnswers *next(const Text &path);
  // The same for the child `name` of the directory at `dir` (its path as
  // joinPosixPath makes it, compared without being made).
  AheadAnswers *nextChild(const Text &dir, const Text &name);

private:
  // A file for a worker: its answers (held in ahead_ until the walk takes
  // them, which is after its batch has run), whether the mirror looked at
  // it already and the identity expected there.
  struct Read {
    AheadAnswers *answers = nullptr;
    bool looked = false;
    // The identity expected there, a copy: the scan registers more
    // meanwhile.
    std::optional<FileId> previous;
  };
  struct Frame {
    RichPath dir;
    std::vector<DirectoryEntry> entries;
    size_t next = 0;
    size_t looked = 0; // entries before this one looked ahead or passed
    std::optional<DeviceInode> id;
  };
  // A path the mirror will look at itself (a directory, a link), looked at
  // and listed by a worker ahead of it: what lookAt would find.
  struct Looked {
    DirectoryOrSize look;
    std::optional<DeviceInode> id;
    std::optional<Result<std::vector<DirectoryEntry>>> entries; // a directory's
    std::shared_ptr<WorkerPool::Job> job;
  };

  void fill();
  void step();
  void lookAt(RichPath rp);
  void lookAhead(const Text &path);
  void lookAheadOfMirror();
  void addFile(RichPath rp, std::optional<DirectoryOrSize> look);
  void addFile(std::shared_ptr<AheadAnswers> a, std::optional<DirectoryOrSize> look);
  // Answers to fill: one the walk is done with where there is one, whose
  // texts keep their room, so a file ahead costs no allocation.
  std::shared_ptr<AheadAnswers> freshAnswers();
  void recycle(std::shared_ptr<AheadAnswers> a);
  void submitBatch();
  template <class Matches> AheadAnswers *take(Matches &&matches);
  void giveUp();

  FileSystem &reader_;
  const std::vector<RichPath> roots_;
  ExpectedFiles &expected_;
  const GVMState &state_;
  ScanRecorder *const recorder_;
  const bool rescan_;
  const bool exif_;
  const size_t maxFiles_;
  const size_t batchFiles_;
  size_t nextRoot_ = 0;
  std::vector<Frame> stack_;
  std::vector<DeviceInode> descent_;
  bool over_ = false;
  size_t files_ = 0; // file paths ahead
  std::deque<std::shared_ptr<AheadAnswers>> ahead_;
  std::shared_ptr<AheadAnswers> current_;
  std::vector<std::shared_ptr<AheadAnswers>> spare_;                // taken, to be filled again
  std::optional<std::pair<Text, std::shared_ptr<Looked>>> looking_; // at most one
  std::vector<Read> batch_;                 // the files of the batch being made
  std::shared_ptr<WorkerPool::Job> waited_; // the batch last waited for
  // Last: joined first, before the answers its jobs fill go.
  WorkerPool pool_;
};

} // namespace gvm
