// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ScanAhead.hpp"

#include "GVM/Actions/Files/ScanRecorder.hpp"

#include <algorithm>

namespace gvm {

namespace {

// Enough files ahead to keep every worker busy while the scan records the
// earlier ones (a tiny file costs a worker some ten times what it costs the
// walk, so the walk must not catch up with the batch it needs); directories (and paths that cannot
// be looked at) count as well, by the fourfold, so a tree of empty directories stays bounded too.
size_t filesAheadFor(size_t workers) { return std::clamp<size_t>(256 * workers, 64, 8192); }

// Batches small enough that every worker has two or so of the files ahead,
// and large enough that a job's cost is shared by many small files.
size_t batchFilesFor(size_t workers, size_t filesAhead) {
  return std::clamp<size_t>(filesAhead / (2 * std::max<size_t>(workers, 1)), 1, 16);
}

} // namespace

ScanAhead::ScanAhead(FileSystem &reader, size_t workers, std::vector<RichPath> roots,
                     ExpectedFiles &expected, const GVMState &state, bool rescan, bool exif,
                     ScanRecorder *recorder)
    : reader_(reader), roots_(std::move(roots)), expected_(expected), state_(state),
      recorder_(recorder), rescan_(rescan), exif_(exif), maxFiles_(filesAheadFor(workers)),
      batchFiles_(batchFilesFor(workers, maxFiles_)), pool_(workers) {}

ScanAhead::~ScanAhead() { pool_.stop(); }

void ScanAhead::giveUp() {
  pool_.stop();
  over_ = true;
  batch_.clear();
  waited_.reset();
  ahead_.clear();
  looking_.reset();
  stack_.clear();
  descent_.clear();
  files_ = 0;
}

namespace {

// Whether `p` is joinPosixPath(dir, name).
bool isJoined(std::string_view p, std::string_view dir, std::string_view name) {
  if ((!name.empty() && name.front() == '/') || dir.empty())
    return p == name;
  if (name.empty())
    return p == dir;
  const size_t slash = dir.back() == '/' ? 0 : 1;
  return p.size() == dir.size() + slash + name.size() && p.starts_with(dir) && p.ends_with(name) &&
         (slash == 0 || p[dir.size()] == '/');
}

} // namespace

AheadAnswers *ScanAhead::next(const Text &path) {
  return take([&](const Text &p) { return p == path; });
}

AheadAnswers *ScanAhead::nextChild(const Text &dir, const Text &name) {
  return take([&](const Text &p) { return isJoined(p, dir, name); });
}

std::shared_ptr<AheadAnswers> ScanAhead::freshAnswers() {
  if (spare_.empty())
    return std::make_shared<AheadAnswers>();
  std::shared_ptr<AheadAnswers> a = std::move(spare_.back());
  spare_.pop_back();
  return a;
}

void ScanAhead::recycle(std::shared_ptr<AheadAnswers> a) {
  // Only answers no job can reach any more: the walk has taken them, after
  // their batch ran.
  if (!a || a.use_count() != 1 || spare_.size() >= 64)
    return;
  a->expected = nullptr;
  a->sameRichPath = false;
  a->look = DirectoryOrSize{};
  a->listing.reset();
  a->digest.reset();
  a->exif.reset();
  a->job.reset();
  a->failure = nullptr;
  spare_.push_back(std::move(a));
}

template <class Matches> AheadAnswers *ScanAhead::take(Matches &&matches) {
  recycle(std::move(current_));
  current_.reset();
  if (over_)
    return nullptr;
  fill();
  if (ahead_.empty() || !matches(ahead_.front()->rp.rp_canPath)) {
    giveUp();
    return nullptr;
  }
  current_ = std::move(ahead_.front());
  ahead_.pop_front();
  if (current_->job) {
    --files_;
    // Keep the workers fed while this one is waited for.
    fill();
    // Its whole batch has run once one of its files has been waited for.
    if (current_->job != waited_) {
      pool_.wait(*current_->job);
      waited_ = current_->job;
    }
    if (current_->failure)
      std::rethrow_exception(current_->failure);
  }
  return current_.get();
}

void ScanAhead::fill() {
  // Topped up a batch at a time (or when nothing is ahead).
  const bool room =
      files_ + batchFiles_ <= maxFiles_ && ahead_.size() + batchFiles_ <= 4 * maxFiles_;
  if (over_ || !(room || ahead_.empty()))
    return;
  while (!over_ && files_ < maxFiles_ && ahead_.size() < 4 * maxFiles_ &&
         (nextRoot_ < roots_.size() || !stack_.empty()))
    step();
  // What the walk waits for next is never held back in a batch being made.
  submitBatch();
  // A sleeping worker is woken only when batches pile up: the workers
  // awake take one as they finish the last, and a wake-up costs the walk
  // more than a small file's read.
  pool_.wakeFor(2);
}

void ScanAhead::submitBatch() {
  if (batch_.empty())
    return;
  auto reads = std::make_shared<std::vector<Read>>(std::move(batch_));
  batch_.clear();
  batch_.reserve(batchFiles_);
  auto job = pool_.submit([reads, reader = &reader_, rescan = rescan_, exif = exif_] {
    for (Read &r : *reads) {
      AheadAnswers *a = r.answers;
      try {
        if (!r.looked)
          a->look = reader->directoryOrFileSize(a->rp.rp_canPath);
        if (a->look.directory)
          continue; // the scan enters it on its own
        if (!a->look.size && scanLookOf(a->look) == ScanLook::NoFile)
          continue; // nothing there to read: the scan reads nothing either
        const int64_t size = a->look.size ? *a->look.size : -1;
        if (!scanReads(r.previous ? &*r.previous : nullptr, size, rescan))
          continue;
        std::optional<FileStamp> stamp;
        if (a->look.regular)
          stamp = a->look.stamp;
        a->digest = reader->digestFile(a->rp.rp_canPath, exif ? kPictureHead : 0, stamp);
        if (exif && *a->digest && r.previous != (*a->digest)->fid) {
          a->exif = reader->getExifPropertiesOfHead(a->rp.rp_canPath, (*a->digest)->head,
                                                    (*a->digest)->whole);
          // The walk takes the date found and never reads the head: it goes
          // here, where it was made, not on the walk's thread.
          Bytes().swap((*a->digest)->head);
        }
      } catch (...) {
        a->failure = std::current_exception();
      }
    }
  });
  for (Read &r : *reads)
    r.answers->job = job;
}

void ScanAhead::step() {
  if (stack_.empty()) {
    lookAt(roots_[nextRoot_++]);
    return;
  }
  Frame &f = stack_.back();
  if (f.next == f.entries.size()) {
    if (f.id)
      descent_.pop_back();
    stack_.pop_back();
    return;
  }
  lookAheadOfMirror();
  const size_t k = f.next++;
  if (f.entries[k].kind == EntryKind::RegularFile) {
    std::shared_ptr<AheadAnswers> a = freshAnswers();
    richPathChildInto(a->rp, f.entries[k].name, f.dir);
    addFile(std::move(a), std::nullopt); // a worker looks at it
    return;
  }
  lookAt(richPathChild(f.entries[k].name, f.dir));
}

void ScanAhead::lookAheadOfMirror() {
  if (looking_)
    return;
  // The next path in walk order that the mirror will look at itself, when
  // only regular files, at most a window's worth, come before it: past a
  // directory the order depends on what it holds, and a listing taken much
  // earlier than the mirror would take it would be older than the scan's.
  size_t window = maxFiles_ / 2;
  for (auto fr = stack_.rbegin(); fr != stack_.rend(); ++fr) {
    Frame &f = *fr;
    const size_t end = std::min(f.entries.size(), f.next + window);
    for (f.looked = std::max(f.looked, f.next); f.looked < end; ++f.looked)
      if (f.entries[f.looked].kind != EntryKind::RegularFile) {
        lookAhead(joinPosixPath(f.dir.rp_canPath, f.entries[f.looked].name));
        ++f.looked;
        return;
      }
    if (end < f.entries.size())
      return;
    window -= f.entries.size() - f.next;
  }
}

namespace {

// The listing of a directory as the walk's own is: sorted, without "." and
// "..", nor the tool's temporaries, which it passes over. Texts compare as
// unsigned bytes, which is code-point order, as the walk's own listing is
// sorted.
void putInWalkOrder(std::vector<DirectoryEntry> &entries) {
  std::erase_if(entries, [](const DirectoryEntry &e) {
    return e.name == "." || e.name == ".." || isTemporaryName(e.name);
  });
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry &x, const DirectoryEntry &y) { return x.name < y.name; });
}

} // namespace

void ScanAhead::lookAhead(const Text &path) {
  auto l = std::make_shared<Looked>();
  // The job holds what it fills, and lets go of it once it has run.
  l->job = pool_.submit([l, path, reader = &reader_] {
    l->look = reader->directoryOrFileSize(path);
    if (!l->look.directory)
      return;
    if (l->look.stamp)
      l->id = DeviceInode{l->look.stamp->device, l->look.stamp->inode};
    else
      l->id = reader->deviceInode(path);
    l->entries = reader->getDirectoryEntries(path);
    if (*l->entries)
      putInWalkOrder(**l->entries);
  });
  looking_.emplace(path, std::move(l));
}

void ScanAhead::lookAt(RichPath rp) {
  // What a worker found there, or the mirror looks itself.
  std::shared_ptr<Looked> l;
  if (looking_ && looking_->first == rp.rp_canPath) {
    l = std::move(looking_->second);
    pool_.wait(*l->job);
  }
  looking_.reset();
  DirectoryOrSize look = l ? std::move(l->look) : reader_.directoryOrFileSize(rp.rp_canPath);
  if (!look.directory) {
    addFile(std::move(rp), std::move(look));
    return;
  }
  auto a = std::make_shared<AheadAnswers>();
  a->rp = rp;
  std::optional<DeviceInode> id;
  if (l)
    id = l->id;
  else if (look.stamp)
    id = DeviceInode{look.stamp->device, look.stamp->inode};
  else
    id = reader_.deviceInode(rp.rp_canPath);
  a->look = std::move(look);
  ahead_.push_back(a);
  if (id && std::find(descent_.begin(), descent_.end(), *id) != descent_.end())
    return; // a symbolic-link cycle: not entered
  auto entries = l ? std::move(*l->entries) : reader_.getDirectoryEntries(rp.rp_canPath);
  if (!entries) {
    a->listing = fail(std::move(entries.error()));
    return;
  }
  if (!l)
    putInWalkOrder(*entries);
  std::vector<Text> names;
  names.reserve(entries->size());
  for (const auto &e : *entries)
    names.push_back(e.name);
  a->listing = std::move(names);
  if (id)
    descent_.push_back(*id);
  stack_.push_back(Frame{std::move(rp), std::move(*entries), 0, 0, id});
}

void ScanAhead::addFile(RichPath rp, std::optional<DirectoryOrSize> look) {
  std::shared_ptr<AheadAnswers> a = freshAnswers();
  a->rp = std::move(rp);
  addFile(std::move(a), std::move(look));
}

void ScanAhead::addFile(std::shared_ptr<AheadAnswers> a, std::optional<DirectoryOrSize> look) {
  Read r;
  r.answers = a.get();
  r.looked = look.has_value();
  // The registry as the scan has left it so far: the expected identities
  // were registered before the scan began, so it names them all. The job
  // has its own copy: the scan registers more meanwhile.
  a->expected = expected_.find(sidPathViewOf(a->rp));
  if (a->expected) {
    ScanRecorder::Hold hold(recorder_);
    r.previous = lookupFidIndex(recorder_ ? recorder_->registry() : state_._st_opEnv->_openv_fids,
                                a->expected->fid);
  }
  if (look)
    a->look = std::move(*look);
  batch_.push_back(std::move(r));
  ++files_;
  ahead_.push_back(std::move(a));
  if (batch_.size() >= batchFiles_)
    submitBatch();
}

} // namespace gvm
