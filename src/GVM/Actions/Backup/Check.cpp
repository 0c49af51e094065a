// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/Check.hpp"

#include "GVM/Actions/Backup/Services.hpp"
#include "GVM/Text.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/WorkerPool.hpp"

#include <algorithm>
#include <deque>
#include <memory>

namespace gvm {

namespace {

// A directory of copies listed: its names, and the failure to say when it
// could not be. A name that is no directory (a stray file, a link that
// reaches none, one gone meanwhile) is passed over as empty; one that is a
// directory, or whose way holds an I/O error, hides copies that go
// unchecked.
struct Listing {
  std::vector<Text> names;
  std::optional<std::string> failure;
  bool looked = false; // the place was looked at (statBelow) after a failure
};

Listing listCopies(FileSystem &fs, const PlaceBelow &dir) {
  Listing out;
  auto names = listDirectoryFS(fs, dir.path());
  if (names) {
    out.names = std::move(*names);
    return out;
  }
  out.looked = true;
  PlaceStatus st = fs.statBelow(dir);
  if (st.kind == PlaceStatus::Kind::Directory || (st.blocked && !st.blockedByLink))
    out.failure = names.error().text();
  return out;
}

// Whether a name at the top of the backup directory may hold copies (a
// directory d1d2): the identity file and the tool's own temporaries, left
// by a stopped run until the next one into the directory, hold none.
bool mayHoldCopies(const Text &name) { return charCount(name) == 2 && !isTemporaryName(name); }

// The line of a copy or a directory found damaged: its path, a tab and the
// reason (the tab is the line's layout, kept at a terminal).
OutputLine damageLine(const Text &path, std::string_view reason) {
  return path + OutputLine::printed("\t") + Text(reason);
}

// The reason printed for a copy that is no regular file: the failure on the
// way to it, unless that is a link (or nothing failed).
std::string_view notRegularReason(const PlaceStatus &st) {
  if (st.blocked && !st.blockedByLink)
    return st.blocked->text();
  return kCheckNotRegularFile;
}

// What the check prints for a copy: the reason it is damaged, or nothing.
std::optional<std::string_view> damageOf(const Result<int64_t> &size,
                                         const Result<FileDigest> *digest, const FileId &expected) {
  if (!size || *size != expected.size)
    return kCheckLengthMismatch;
  if (!digest)
    return std::nullopt;
  if (!*digest)
    return kCheckUnreadable;
  // The size looked at is the system's word; the bytes read are the copy.
  if ((*digest)->fid.size != expected.size)
    return kCheckLengthMismatch;
  if ((*digest)->fid != expected)
    return kCheckIdMismatch;
  return std::nullopt;
}

// Whether the copy was found damaged (its line printed).
bool checkCopy(FileSystem &fs, bool lengthsOnly, const PlaceBelow &place, const FileId &expected) {
  const Text full = place.path();
  if (PlaceStatus st = fs.statBelow(place); st.kind != PlaceStatus::Kind::RegularFile) {
    fs.putLine(damageLine(full, notRegularReason(st)));
    return true;
  }
  auto size = fs.fileSize(full);
  std::optional<Result<FileDigest>> digest;
  if (!lengthsOnly && size && *size == expected.size)
    digest = fs.digestFile(full, 0, std::nullopt);
  auto damage = damageOf(size, digest ? &*digest : nullptr, expected);
  if (damage)
    fs.putLine(damageLine(full, *damage));
  return damage.has_value();
}

// One step of the check as found ahead: a directory listed, or a copy
// measured (and, when its size is right, read).
struct CheckStep {
  Text path;
  bool listing = false;
  PlaceBelow place; // a copy's
  FileId expected;
  Listing listed;     // a directory's, without its names
  PlaceStatus status; // a copy's
  Result<int64_t> size = 0;
  std::optional<Result<FileDigest>> digest;
  std::shared_ptr<WorkerPool::Job> job;
};

// The steps of the check, found by a mirror of its walk over the reader,
// the copies measured and read on a pool of workers, a bounded number
// ahead of the check, which takes them in order.
class CheckAhead {
public:
  CheckAhead(FileSystem &reader, size_t workers, const Text &backupDir, std::vector<Text> top,
             bool lengthsOnly)
      : reader_(reader), backupDir_(backupDir), top_(std::move(top)), lengthsOnly_(lengthsOnly),
        maxAhead_(std::clamp<size_t>(32 * workers, 64, 1024)), pool_(workers) {}
  ~CheckAhead() { pool_.stop(); }

  // The next step, valid until the next call; nothing at the end.
  CheckStep *next() {
    fill();
    current_.reset();
    if (ahead_.empty())
      return nullptr;
    current_ = std::move(ahead_.front());
    ahead_.pop_front();
    fill();
    if (current_->job)
      pool_.wait(*current_->job);
    return current_.get();
  }

private:
  void fill() {
    bool more = true;
    while (ahead_.size() < maxAhead_ && (more = step())) {
    }
    pool_.wake(!more);
  }

  // Finds the next step; false at the end.
  bool step() {
    for (;;) {
      if (inB && n < namesB.size()) {
        const Text &name = namesB[n++];
        auto expected = parseFileIdName(top_[a - 1] + "/" + namesA[b - 1] + "/" + name);
        if (!expected)
          continue;
        addCopy(PlaceBelow{backupDir_, {top_[a - 1], namesA[b - 1], name}}, *expected);
        return true;
      }
      inB = false;
      if (inA && b < namesA.size()) {
        const Text &name = namesA[b++];
        if (charCount(name) != 2)
          continue;
        dirB = joinDirName(dirA, name);
        Listing listed = listCopies(reader_, PlaceBelow{backupDir_, {top_[a - 1], name}});
        namesB = std::move(listed.names);
        n = 0;
        inB = true;
        addListing(dirB, std::move(listed));
        return true;
      }
      inA = false;
      if (a < top_.size()) {
        const Text &name = top_[a++];
        if (!mayHoldCopies(name))
          continue;
        dirA = joinDirName(backupDir_, name);
        Listing listed = listCopies(reader_, PlaceBelow{backupDir_, {name}});
        namesA = std::move(listed.names);
        b = 0;
        inA = true;
        addListing(dirA, std::move(listed));
        return true;
      }
      return false;
    }
  }

  void addListing(const Text &dir, Listing listed) {
    auto s = std::make_shared<CheckStep>();
    s->path = dir;
    s->listing = true;
    s->listed = std::move(listed);
    ahead_.push_back(std::move(s));
  }

  void addCopy(PlaceBelow place, FileId expected) {
    auto s = std::make_shared<CheckStep>();
    s->path = place.path();
    s->place = std::move(place);
    s->expected = std::move(expected);
    s->job = pool_.submit([s, reader = &reader_, lengthsOnly = lengthsOnly_] {
      s->status = reader->statBelow(s->place);
      if (s->status.kind != PlaceStatus::Kind::RegularFile)
        return;
      // One look for the size and the read after it.
      DirectoryOrSize look = reader->directoryOrFileSize(s->path);
      if (!look.directory)
        s->size = std::move(look.size);
      else if (look.stamp)
        s->size = look.stamp->size;
      else
        s->size = reader->fileSize(s->path);
      if (!lengthsOnly && s->size && *s->size == s->expected.size) {
        std::optional<FileStamp> stamp;
        if (look.regular)
          stamp = look.stamp;
        s->digest = reader->digestFile(s->path, 0, stamp);
      }
    });
    ahead_.push_back(std::move(s));
  }

  FileSystem &reader_;
  const Text backupDir_;
  const std::vector<Text> top_;
  const bool lengthsOnly_;
  const size_t maxAhead_;
  size_t a = 0, b = 0, n = 0;
  Text dirA, dirB;
  std::vector<Text> namesA, namesB;
  bool inA = false, inB = false;
  std::deque<std::shared_ptr<CheckStep>> ahead_;
  std::shared_ptr<CheckStep> current_;
  // Last: joined first.
  WorkerPool pool_;
};

// The check of the copies below the names, with the copies read ahead.
int64_t checkAhead(FileSystem &fs, FileSystem &reader, bool lengthsOnly, const Text &backupDir,
                   std::vector<Text> top) {
  CheckAhead ahead(reader, aheadWorkers(), backupDir, std::move(top), lengthsOnly);
  int64_t damaged = 0;
  while (CheckStep *s = ahead.next()) {
    if (s->listing) {
      fs.takeAhead(AheadStep::DirectoryContents, s->path, true);
      if (s->listed.looked)
        fs.takeAhead(AheadStep::StatBelow, s->path, false);
      if (s->listed.failure) {
        fs.putLine(damageLine(s->path, *s->listed.failure));
        ++damaged;
      }
      continue;
    }
    fs.takeAhead(AheadStep::StatBelow, s->path, false);
    if (s->status.kind != PlaceStatus::Kind::RegularFile) {
      fs.putLine(damageLine(s->path, notRegularReason(s->status)));
      ++damaged;
      continue;
    }
    fs.takeAhead(AheadStep::FileSize, s->path, false);
    if (s->digest)
      fs.takeAhead(AheadStep::Digest, s->path, false);
    auto damage = damageOf(s->size, s->digest ? &*s->digest : nullptr, s->expected);
    if (damage) {
      fs.putLine(damageLine(s->path, *damage));
      ++damaged;
    }
  }
  return damaged;
}

} // namespace

Text notABackupDirectoryText(const Text &dir) {
  return dir + ": not a backup directory (no " + Text(storageMarkerName) + ")";
}

Result<int64_t> checkBackup(FileSystem &fs, bool lengthsOnly, const Text &backupDir) {
  auto top = listDirectoryFS(fs, backupDir);
  if (!top)
    return fail(top.error());
  // A tree of other files, or the directory above a backup, would pass as a
  // sound backup with nothing checked.
  if (std::ranges::find(*top, storageMarkerName) == top->end())
    return fail(notABackupDirectoryText(backupDir));
  if (FileSystem *reader = fs.aheadReader(); reader && aheadWorkers() > 0)
    return checkAhead(fs, *reader, lengthsOnly, backupDir, std::move(*top));
  int64_t damaged = 0;
  auto list = [&](const PlaceBelow &dir) {
    Listing listed = listCopies(fs, dir);
    if (listed.failure) {
      fs.putLine(damageLine(dir.path(), *listed.failure));
      ++damaged;
    }
    return std::move(listed.names);
  };
  for (const Text &a : *top) {
    if (!mayHoldCopies(a))
      continue;
    for (const Text &b : list(PlaceBelow{backupDir, {a}})) {
      if (charCount(b) != 2)
        continue;
      for (const Text &n : list(PlaceBelow{backupDir, {a, b}})) {
        Text rel = a + "/" + b + "/" + n;
        auto expected = parseFileIdName(rel);
        if (!expected)
          continue;
        if (checkCopy(fs, lengthsOnly, PlaceBelow{backupDir, {a, b, n}}, *expected))
          ++damaged;
      }
    }
  }
  return damaged;
}

} // namespace gvm
