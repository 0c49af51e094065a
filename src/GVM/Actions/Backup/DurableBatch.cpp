// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Backup/DurableBatch.hpp"

#include "GVM/Actions/Backup/RestoreEngine.hpp"

#include <algorithm>
#include <utility>

namespace gvm {

namespace {

// The batch's file systems, in the order the batch first meets them: the
// root's first. A file of no known device, or on the root's, is the root's.
class FileSystemGroups {
public:
  // Group 0 is the root's from the start, even if no file ever falls into it. keys_ and flushed_
  // grow together, so one group number indexes both.
  FileSystemGroups(const Text &root, std::optional<uint64_t> rootDevice) : rootDevice_(rootDevice) {
    keys_.push_back(rootDevice);
    flushed_.push_back(root);
  }

  // The group of the file at `path` on `device`; a new one is flushed at
  // the file's directory.
  size_t of(std::optional<uint64_t> device, const Text &path) {
    // When the root's own device is unknown, a file with a known device matches nothing here and
    // gets a group of its own.
    if (!device || device == rootDevice_)
      return 0;
    for (size_t g = 1; g < keys_.size(); ++g)
      if (keys_[g] == device)
        return g;
    keys_.push_back(device);
    // The first file met on a device fixes the flush directory for the later ones. With the root
    // on device 5, files on 5, 7 and 7 get groups 0, 1 and 1, and group 1 is flushed at the second
    // file's directory.
    flushed_.push_back(parentDirectory(path));
    return keys_.size() - 1;
  }
  size_t size() const { return keys_.size(); }
  const Text &flushed(size_t g) const { return flushed_[g]; }
  std::optional<uint64_t> device(size_t g) const { return keys_[g]; }

private:
  std::optional<uint64_t> rootDevice_;
  std::vector<std::optional<uint64_t>> keys_;
  std::vector<Text> flushed_;
};

} // namespace

DurableBatch::DurableBatch(ActionContext &ctx, Text root) : ctx_(ctx), root_(std::move(root)) {
  if (auto id = ctx_.deviceInode(root_))
    rootDevice_ = id->device;
}

void DurableBatch::add(std::unique_ptr<PendingFile> copy, const PlaceBelow &place) {
  copies_.push_back(Copy{std::move(copy), place.path()});
}

std::optional<uint64_t> DurableBatch::deviceOf(const std::vector<Copy> &batch,
                                               const Group &g) const {
  // The group must not be empty. Its first file speaks for all: in the root's group a file without
  // a device falls back to rootDevice_, the same key as its neighbours.
  std::optional<uint64_t> device = batch[g.copies.front()].file->device();
  return device ? device : rootDevice_;
}

void DurableBatch::failedAt(std::optional<uint64_t> device, const Text &flushed,
                            const Failure &failure) {
  // try_emplace keeps the first failure of a device; a later one changes nothing.
  failed_.try_emplace(device, NamesFlushFailure{flushed, failure.text()});
}

std::vector<DurableBatch::Group> DurableBatch::groups(const std::vector<Copy> &batch) {
  FileSystemGroups fsGroups(root_, rootDevice_);
  std::vector<Group> out(1, Group{root_, {}});
  for (size_t i = 0; i < batch.size(); ++i) {
    size_t g = fsGroups.of(batch[i].file->device(), batch[i].path);
    // Group numbers are handed out one by one, so a new group's number equals the current size and
    // `out` stays in step with fsGroups.
    if (g == out.size())
      out.push_back(Group{fsGroups.flushed(g), {}});
    out[g].copies.push_back(i);
  }
  // Only after the loop, since erasing shifts the positions that g indexes. deviceOf relies on it
  // as well.
  std::erase_if(out, [](const Group &g) { return g.copies.empty(); });
  for (const Group &g : out)
    deviceAt_.emplace(g.flushed, deviceOf(batch, g));
  return out;
}

void DurableBatch::flush(const Outcomes &out) {
  if (copies_.empty())
    return;
  // The callbacks' numbers index this local batch, which also keeps the pending files alive until
  // flush returns.
  std::vector<Copy> batch = std::move(copies_);
  copies_.clear();
  const std::vector<Group> fileSystems = groups(batch);

  // The data: one flush per file system, then each file's own state; or
  // each file's own flush.
  std::vector<char> dataFlushed(batch.size(), 0);
  // A group skipped here, or whose flush fails, keeps dataFlushed at 0, which sends its files to
  // file.sync() below. Three files are thus synced singly, while four share one flush.
  for (const Group &g : fileSystems) {
    if (g.copies.size() < kFlushEachBelow || failed_.contains(deviceOf(batch, g)))
      continue;
    auto s = ctx_.syncFileSystem(g.flushed);
    if (s.has_value()) {
      for (size_t i : g.copies)
        dataFlushed[i] = 1;
      continue;
    }
    failedAt(deviceOf(batch, g), g.flushed, s.error());
  }
  // The names, in the order added, each once its data is durable.
  std::vector<char> named(batch.size(), 0);
  for (size_t i = 0; i < batch.size(); ++i) {
    PendingFile &file = *batch[i].file;
    // A failure costs this file alone: it is reported as not placed, and the loop goes on with the
    // next.
    if (auto s = dataFlushed[i] ? file.checkWritten() : file.sync(); !s) {
      out.notPlaced(i, dropAfterFailure(file, s.error()).text());
      continue;
    }
    if (auto r = file.name(false); !r) {
      out.notPlaced(i, dropAfterFailure(file, r.error()).text());
      continue;
    }
    named[i] = 1;
  }
  // The names flushed, per file system; only then the records.
  std::vector<char> durable(batch.size(), 0);
  for (const Group &g : fileSystems) {
    std::vector<size_t> placed;
    for (size_t i : g.copies)
      if (named[i])
        placed.push_back(i);
    if (placed.empty())
      continue;
    // The kFlushEachBelow threshold does not apply to names: even a single placed file has its
    // file system flushed here.
    if (auto s = ctx_.syncFileSystem(g.flushed); !s) {
      failedAt(deviceOf(batch, g), g.flushed, s.error());
      out.namesNotDurable(g.flushed, s.error().text(), placed);
      continue;
    }
    for (size_t i : placed)
      durable[i] = 1;
  }
  // A separate pass keeps the order of adding across file systems: with copies 0 and 2 on one and
  // 1 on another, the owner hears 0, 1, 2.
  for (size_t i = 0; i < batch.size(); ++i)
    if (durable[i])
      out.durable(i);
}

std::vector<std::optional<NamesFlushFailure>>
DurableBatch::flushNamesOfFound(const std::vector<Text> &files) {
  FileSystemGroups fsGroups(root_, rootDevice_);
  std::vector<size_t> groupOf;
  groupOf.reserve(files.size());
  for (const Text &f : files) {
    // A file whose device cannot be read counts as lying on the root's file system.
    auto id = ctx_.deviceInode(f);
    groupOf.push_back(fsGroups.of(id ? std::optional(id->device) : std::nullopt, f));
  }
  std::vector<std::optional<NamesFlushFailure>> failures(fsGroups.size());
  for (size_t g = 0; g < fsGroups.size(); ++g) {
    // The root's group exists even without files; skipping it saves a flush that would serve none
    // of them.
    if (std::ranges::find(groupOf, g) == groupOf.end())
      continue;
    const std::optional<uint64_t> device = fsGroups.device(g);
    deviceAt_.emplace(fsGroups.flushed(g), device);
    if (!failed_.contains(device))
      if (auto s = ctx_.syncFileSystem(fsGroups.flushed(g)); !s)
        failedAt(device, fsGroups.flushed(g), s.error());
    // Finds a failure from just above as well as an earlier one, whose flushed directory may
    // differ from this group's.
    if (auto it = failed_.find(device); it != failed_.end())
      failures[g] = it->second;
  }
  std::vector<std::optional<NamesFlushFailure>> out;
  out.reserve(files.size());
  for (size_t g : groupOf)
    out.push_back(failures[g]);
  return out;
}

void DurableBatch::sayNotRecorded(const NamesFlushFailure &failed) {
  const auto device = deviceAt_.find(failed.flushed);
  // insert tells whether the device is new to said_, so two directories on one device give one
  // warning. A directory not in deviceAt_ counts as the root's.
  if (!said_.insert(device == deviceAt_.end() ? rootDevice_ : device->second).second)
    return;
  // The failure names the directory flushed too, as its first word.
  std::string why = failed.failure;
  if (why.starts_with(failed.flushed + ": "))
    why.erase(0, failed.flushed.size() + 2);
  ctx_.sayAtLevel(VerbosityLevel::Quiet, "Warning: not recorded: " + failed.flushed + ": " + why);
}

} // namespace gvm
