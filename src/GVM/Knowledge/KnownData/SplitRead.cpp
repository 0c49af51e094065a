// SPDX-License-Identifier: GPL-3.0-or-later
// The split reading of the known data's large inputs: the files section,
// the story trees and the other sections read side by side, each part only
// taken when it ends where the next begins (see Sections.hpp).
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Knowledge/KnownData/Sections.hpp"

#include "GVM/Utils/HandBack.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace gvm::known_data_detail {

namespace {

// The threads that read story trees: the others are the environment's and
// the files'.
size_t treeThreads() { return workerLimit() > 3 ? workerLimit() - 2 : 1; }

// Calls run(k) for every run, on `threads` threads (the calling one among
// them), each taking the next k not yet taken. The runs below `ready` start
// at once; plan(publish) runs first on the calling thread and finds the
// others, calling publish(n) once n of them are known (n grows), which
// starts them; then() runs next on that thread. So the other threads work on
// the runs known while plan() finds the rest. A plan() that throws plans no
// more. Rethrows as parallelFor does.
using Publish = std::function<void(size_t)>;
void takeRuns(size_t ready, const std::function<void(const Publish &)> &plan, size_t threads,
              const std::function<void(size_t)> &run, const std::function<void()> &then) {
  std::atomic<size_t> next{0};
  std::mutex m;
  std::condition_variable planning;
  size_t planned = 0;
  bool closed = false;
  auto update = [&](size_t n, bool last) {
    {
      std::lock_guard lock(m);
      planned = std::max(planned, n);
      closed = closed || last;
    }
    planning.notify_all();
  };
  const Publish publish = [&](size_t n) { update(n, false); };
  // Whether run k is known, once it is or once no more will be.
  auto known = [&](size_t k) {
    std::unique_lock lock(m);
    planning.wait(lock, [&] { return closed || k - ready < planned; });
    return k - ready < planned;
  };
  parallelFor(std::max<size_t>(1, threads), [&](size_t t) {
    if (t == 0) {
      try {
        plan(publish);
      } catch (...) {
        update(0, true);
        throw;
      }
      update(0, true);
      then();
    }
    for (size_t k; (k = next.fetch_add(1)) < ready || known(k);)
      run(k);
  });
}

// The runs of story entries found one after another by a skip: run k holds
// `count` entries from byte `from` to byte `to`. Each run closes once it
// holds `target` bytes, the last one at the section's end; the room given
// bounds how many there are (the last takes all that remains), so the runs
// never move while threads read them.
struct EntryRun {
  size_t from = 0, to = 0, count = 0;
};
class EntryRunCutter {
public:
  EntryRunCutter(std::vector<EntryRun> &runs, size_t target, const Publish &publish)
      : runs_(runs), target_(std::max<size_t>(1, target)), publish_(publish) {}
  void entryAt(size_t offset) {
    if (open_.count > 0 && offset - open_.from >= target_ && closed_ + 1 < runs_.size())
      close(offset);
    if (open_.count++ == 0)
      open_.from = offset;
  }
  void endAt(size_t offset) {
    if (open_.count > 0)
      close(offset);
    end_ = offset;
  }
  size_t closed() const { return closed_; }
  // Where the section ends, once endAt has told it.
  size_t end() const { return end_; }

private:
  void close(size_t offset) {
    open_.to = offset;
    runs_[closed_++] = open_;
    open_ = EntryRun{};
    publish_(closed_);
  }
  std::vector<EntryRun> &runs_;
  size_t target_;
  const Publish &publish_;
  EntryRun open_;
  size_t closed_ = 0;
  size_t end_ = 0;
};

// Room for the tree runs, and the bytes each takes when `bytes` lie ahead:
// several runs a thread, so that a long one does not keep the others
// waiting.
size_t treeRunRoom() { return 4 * treeThreads(); }
size_t treeRunTarget(size_t bytes) { return bytes / treeRunRoom(); }

// At most `most` runs of about equal bytes over entries that start at
// starts[0..n-1] and end at starts[n]: the run k is the entries
// [bounds[k], bounds[k + 1]).
std::vector<size_t> entryRuns(const std::vector<size_t> &starts, size_t most) {
  size_t count = starts.size() - 1;
  size_t runs = std::min(count, std::max<size_t>(1, most));
  std::vector<size_t> bounds{0};
  size_t from = starts.front(), bytes = starts.back() - from;
  for (size_t k = 1; k < runs; ++k) {
    size_t target = from + bytes / runs * k;
    auto at = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end() - 1, target) -
                                  starts.begin());
    if (at > bounds.back() && at < count)
      bounds.push_back(at);
  }
  bounds.push_back(count);
  return bounds;
}

// `r` moved on to `offset` (not before it).
LeReader advanced(LeReader r, size_t offset) {
  r.skip(offset - r.offset());
  return r;
}
BeReader advanced(BeReader r, size_t offset) {
  (void)r.getRaw(offset - r.offset());
  return r;
}

// A files section seen by skipping it: where it ends, and, when its indexes
// ascend and all stay in the map's array (FileMap::fillsArray), where the
// records of each block of the array begin, so that runs of whole blocks can
// be filled side by side.
struct FilesPlan {
  size_t end = 0;
  size_t count = 0;
  bool dense = true;
  size_t length = 0; // the array's length: the last index + 1
  struct Start {
    size_t offset, record, block;
  };
  std::vector<Start> starts; // the first record of each block that has one
};

// The plan of the n records from the reader's position, each skipped by
// skip(reader); nothing where a record does not skip.
template <class Reader, class Skip>
std::optional<FilesPlan> planFiles(Reader r, int64_t n, Skip &&skip) {
  FilesPlan plan;
  FidIndex prev = -1;
  try {
    for (; n > 0; --n, ++plan.count) {
      size_t at = r.offset();
      FidIndex idx = r.getInt64();
      if (plan.dense && idx > prev && FileMap::fillsArray(idx, plan.count)) {
        size_t block = static_cast<size_t>(idx) / FileMap::kFillBlock;
        if (plan.starts.empty() || plan.starts.back().block != block)
          plan.starts.push_back({at, plan.count, block});
        prev = idx;
      } else {
        plan.dense = false;
      }
      if (!skip(r))
        return std::nullopt;
    }
    plan.end = r.offset();
  } catch (const PeekException &) {
    return std::nullopt;
  } catch (const DecodeError &) {
    return std::nullopt;
  }
  plan.length = static_cast<size_t>(prev + 1);
  return plan;
}

// The runs of the files: at most that many, of whole blocks; none (read in
// order) when the section is not dense or holds one block.
size_t fileRuns() { return workerLimit() > 3 ? workerLimit() / 2 : 1; }
std::vector<size_t> fileRunBounds(const FilesPlan &plan) {
  if (!plan.dense || plan.starts.size() < 2)
    return {};
  std::vector<size_t> offsets;
  for (const auto &st : plan.starts)
    offsets.push_back(st.offset);
  offsets.push_back(plan.end);
  std::vector<size_t> bounds = entryRuns(offsets, fileRuns());
  return bounds.size() > 2 ? bounds : std::vector<size_t>{};
}

// Fills the run k of the files section (fileRunBounds) in place into the
// map made ready by prepareFill; read(reader, scratch, entry) reads one
// record (its index read) into the entry and is false where it cannot. False
// when the run does not end where the next begins or meets an index other
// than planned; a failure is thrown.
template <class Reader, class Read>
bool fillFileRun(const Reader &start, const FilesPlan &plan, const std::vector<size_t> &bounds,
                 size_t k, FileMap &files, Read &&read) {
  const FilesPlan::Start &from = plan.starts[bounds[k]];
  bool last = bounds[k + 1] == plan.starts.size();
  size_t toRecord = last ? plan.count : plan.starts[bounds[k + 1]].record;
  size_t toOffset = last ? plan.end : plan.starts[bounds[k + 1]].offset;
  size_t toBlock = last ? SIZE_MAX : plan.starts[bounds[k + 1]].block;
  Reader r = advanced(start, from.offset);
  SidReadCache scratch;
  HandBackBehind<Reader> behind(r, toOffset);
  bool ok = true;
  FidIndex prev = -1;
  for (size_t rec = from.record; rec < toRecord && ok; ++rec) {
    FidIndex idx = r.getInt64();
    auto at = static_cast<size_t>(idx);
    ok = idx > prev && at < plan.length && at / FileMap::kFillBlock >= from.block &&
         at / FileMap::kFillBlock < toBlock;
    if (ok)
      ok = read(r, scratch, files.fillEntry(at));
    prev = idx;
    behind.step(r);
  }
  files.finishBlocks(from.block, toBlock);
  ok = ok && r.offset() == toOffset;
  if (ok)
    behind.done(r);
  return ok;
}

// Runs of work that the story trees' threads take first, one more thread
// joining them: the files' runs.
struct ExtraRuns {
  size_t count = 0;
  std::function<void(size_t)> run;
};

// The files section at `files` beside the sections after it, in either
// form: in runs of map blocks (`runs`, from fileRunBounds; records read by
// `read`, sharing their storage ids through `ids`) or, without runs, in
// order (`inOrder`) on a thread of its own; `after` reads the sections after
// the files into `rest` and places `end` after them. False when a part
// fails or does not end where the next begins.
template <class Reader, class Read, class InOrder, class After>
bool readFilesBesideRest(Reader files, const Reader &records, const FilesPlan &plan,
                         const std::vector<size_t> &runs,
                         const std::unordered_map<std::string_view, SharedText> &ids, Read &&read,
                         InOrder &&inOrder, After &&after, KnownData &kd, KnownData &rest,
                         Reader &end) {
  auto readRecord = [&](Reader &i, SidReadCache &scratch, FileData &fd) {
    bool missing = false;
    read(
        i, scratch,
        [&](std::string_view t) {
          auto it = ids.find(t);
          if (it != ids.end())
            return it->second;
          missing = true;
          return SharedText(Text(t));
        },
        fd);
    return !missing;
  };
  const Reader start = files;
  bool others = false, filled = false;
  std::vector<char> whole(runs.empty() ? 0 : runs.size() - 1, 0);
  ExtraRuns extra{whole.size(), [&](size_t k) {
                    whole[k] = fillFileRun(records, plan, runs, k, kd._kd_files, readRecord);
                  }};
  try {
    if (runs.empty()) {
      parallelFor(2, [&](size_t part) {
        if (part == 0) {
          inOrder(files, kd);
          filled = files.offset() == plan.end;
        } else {
          others = after(start, rest, end, plan.end, ExtraRuns{});
        }
      });
    } else {
      kd._kd_files.prepareFill(plan.length, plan.count);
      others = after(start, rest, end, plan.end, extra);
      filled = std::count(whole.begin(), whole.end(), 0) == 0;
    }
  } catch (...) {
    return false;
  }
  return others && filled;
}

// Skips the storages section and gives where it ends, then the entries of
// the contents section after it to `cut`; nothing where an end does not
// show.
std::optional<size_t> leSectionsAhead(LeReader r, EntryRunCutter &cut) {
  try {
    skipLe<decltype(KnownData::_kd_storages)>(r);
    size_t contents = r.offset();
    Text scratch;
    r.getMarker();
    for (int64_t n = r.getInt64(); n > 0; --n) {
      cut.entryAt(r.offset());
      r.getTextInto(scratch);
      if (!skipStoryTreeLe(r, 8))
        return std::nullopt;
    }
    cut.endAt(r.offset());
    return contents;
  } catch (const PeekException &) {
    return std::nullopt;
  }
}

// The story trees of a contents section in runs of entries of about equal
// bytes (of `bytesAhead` left in the input), beside the extra runs: skip(cut)
// passes over the section and gives each entry to `cut`, false where the
// section's end does not show; each run is read by readEntry(reader) (a
// storage id and its tree) as soon as it is found; then(end) runs on the
// skipping thread once the section is skipped, given where it ends. The trees
// go into rest. False where the skip fails or a run does not end where the
// next begins; a failure is thrown.
template <class Reader, class Skip, class ReadEntry, class Then>
bool readTreesInRuns(const Reader &start, size_t bytesAhead, const ExtraRuns &extra, Skip &&skip,
                     ReadEntry &&readEntry, Then &&then, KnownData &rest) {
  bool skipped = false;
  std::vector<EntryRun> runs(treeRunRoom());
  std::vector<std::vector<std::pair<Text, ContentTree>>> trees(runs.size());
  std::vector<char> whole(runs.size(), 0);
  size_t found = 0, sectionEnd = 0;
  auto plan = [&](const Publish &publish) {
    EntryRunCutter cut(runs, treeRunTarget(bytesAhead), publish);
    skipped = skip(cut);
    found = cut.closed();
    sectionEnd = cut.end();
  };
  takeRuns(
      extra.count, plan, treeThreads() + (extra.count ? 1 : 0),
      [&](size_t k) {
        if (k < extra.count)
          return extra.run(k);
        k -= extra.count;
        Reader t = advanced(start, runs[k].from);
        HandBackBehind<Reader> behind(t, runs[k].to);
        for (size_t e = 0; e < runs[k].count; ++e) {
          trees[k].push_back(readEntry(t));
          behind.step(t);
        }
        whole[k] = t.offset() == runs[k].to;
        if (whole[k])
          behind.done(t);
      },
      [&] {
        if (skipped)
          then(sectionEnd);
      });
  if (!skipped || std::count(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(found), 0) != 0)
    return false;
  for (auto &run : trees)
    for (auto &[sid, tree] : run)
      rest._kd_contents.insert_or_assign(std::move(sid), std::move(tree));
  return true;
}

// The sections after the files section that begins at `start` and ends at
// `filesEnd`: the storages, the story trees in runs of entries of about equal
// bytes, each read as soon as the skip ahead has found it, and the
// priorities side by side. `end` is placed after the priorities. False where
// an end does not show or a part does not end where the next begins; a
// failure is thrown.
bool peekSectionsAfterFiles(LeReader start, KnownData &rest, LeReader &end, size_t filesEnd,
                            const ExtraRuns &extra) {
  LeReader storages = advanced(start, filesEnd);
  std::optional<size_t> contents;
  bool read = readTreesInRuns(
      start, storages.remaining(), extra,
      [&](EntryRunCutter &cut) {
        contents = leSectionsAhead(storages, cut);
        return contents.has_value();
      },
      [](LeReader &t) {
        Text sid = t.getText();
        return std::pair<Text, ContentTree>(std::move(sid), peekStoryTree(t, peekIndex));
      },
      [&](size_t sectionEnd) {
        end = advanced(start, sectionEnd);
        peekStoragesSection(storages, rest);
        peekPrioritiesSection(end, rest);
      },
      rest);
  return read && storages.offset() == *contents;
}

} // namespace

// The files beside the other sections (peekSectionsAfterFiles), found by
// skipping the files first: in runs of whole blocks of the map on a few
// threads where the indexes allow (fillFileRun), else in order on this
// thread. Nothing (the reader unmoved) when an end does not show, when a
// part fails or does not end where the next begins: reading in order then
// meets the failure first met in order, and a value given is the one it
// gives.
std::optional<KnownData> peekKnownDataSplit(LeReader &r) {
  KnownData kd, rest;
  LeReader records = r;
  std::optional<FilesPlan> plan;
  // The storage ids met, each shared once as reading in order shares them.
  std::unordered_map<std::string_view, SharedText> ids;
  try {
    records.getMarker();
    int64_t n = records.getInt64();
    // The room the reading in order takes, taken ahead.
    kd._kd_files.reserve(reserveBound(n, records.remaining(), kMinLeFileEntry));
    FileDataSkipper skipper;
    skipper.onId = [&](const Text &t) {
      const SharedText &shared = kd.storageIds.intern(t);
      ids.emplace(shared.str(), shared);
    };
    plan = planFiles(records, n, [&](LeReader &i) { return skipper.skip(i); });
  } catch (...) {
    return std::nullopt;
  }
  if (!plan)
    return std::nullopt;
  LeReader end = r;
  auto read = [](LeReader &i, SidReadCache &scratch, auto &&share, FileData &fd) {
    peekFileDataSharingInto(i, scratch, share, fd);
  };
  if (!readFilesBesideRest(r, records, *plan, fileRunBounds(*plan), ids, read, peekFilesSection,
                           peekSectionsAfterFiles, kd, rest, end))
    return std::nullopt;
  kd._kd_storages = std::move(rest._kd_storages);
  kd._kd_contents = std::move(rest._kd_contents);
  kd._kd_priorities = std::move(rest._kd_priorities);
  r = end;
  return kd;
}

namespace {

// Gives the entries of the contents section that begins at the reader's
// position to `cut`; false where an end does not show.
bool beContentsEntries(BeReader r, EntryRunCutter &cut) {
  try {
    int64_t n = r.getInt64();
    if (n < 0)
      return false;
    Text scratch;
    for (; n > 0; --n) {
      cut.entryAt(r.offset());
      r.getTextInto(scratch);
      if (!skipStoryTreeBe(r, 8))
        return false;
    }
    cut.endAt(r.offset());
    return true;
  } catch (const DecodeError &) {
    return false;
  }
}

// The contents and priorities sections after the files section that begins
// at `start` and ends at `filesEnd`: the story trees in runs of entries of
// about equal bytes, each read as soon as the skip ahead has found it,
// beside the priorities. `end` is placed after the priorities. False where
// an end does not show or a run does not end where the next begins; a
// failure is thrown.
bool getSectionsAfterFiles(BeReader start, KnownData &rest, BeReader &end, size_t filesEnd,
                           const ExtraRuns &extra) {
  const BeReader contents = advanced(start, filesEnd);
  return readTreesInRuns(
      start, contents.remaining(), extra,
      [&](EntryRunCutter &cut) { return beContentsEntries(contents, cut); }, readStoryEntry,
      [&](size_t sectionEnd) {
        end = advanced(start, sectionEnd);
        getPrioritiesSection(end, rest);
      },
      rest);
}

} // namespace

// The storages section, then the files beside the other sections
// (getSectionsAfterFiles), in runs or in order as peekKnownDataSplit reads
// them. Nothing (the reader unmoved) as peekKnownDataSplit.
std::optional<KnownData> getKnownDataCacheSplit(BeReader &r) {
  KnownData kd, rest;
  BeReader files = r, records = r;
  std::optional<FilesPlan> plan;
  try {
    getStoragesSection(files, kd);
    records = files;
    int64_t n = records.getInt64();
    // The room the reading in order takes, taken ahead.
    kd._kd_files.reserve(reserveBound(n, records.remaining(), kMinBeFileEntry));
    if (n < 0) // read to the end of the input: no end shows
      return std::nullopt;
    FileDataSkipper skipper;
    plan = planFiles(records, n, [&](BeReader &i) { return skipper.skipBinary(i); });
  } catch (...) {
    return std::nullopt;
  }
  if (!plan)
    return std::nullopt;
  std::vector<size_t> runs = fileRunBounds(*plan);
  std::unordered_map<std::string_view, SharedText> table;
  if (!runs.empty())
    table = cacheIdTable(kd);
  BeReader end = files;
  auto read = [](BeReader &i, SidReadCache &scratch, auto &&share, FileData &fd) {
    getFileDataSharingInto(i, scratch, share, fd);
  };
  if (!readFilesBesideRest(files, records, *plan, runs, table, read, getCacheFilesSection,
                           getSectionsAfterFiles, kd, rest, end))
    return std::nullopt;
  kd._kd_contents = std::move(rest._kd_contents);
  kd._kd_priorities = std::move(rest._kd_priorities);
  r = end;
  return kd;
}

} // namespace gvm::known_data_detail
