// SPDX-License-Identifier: GPL-3.0-or-later
// Printed form, encodings and memory walk of the known data (the byte forms
// are described in KnownData.hpp).
#include "GVM/Knowledge/KnownData.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"
#include "GVM/Utils/HugePages.hpp"
#include "GVM/Utils/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace gvm {

// ------------------------------------------------------------ printing

namespace {
void showsMaybePriority(std::string &out, int prec, const std::optional<Priority> &p) {
  showsMaybe(out, prec, p,
             [](std::string &o, int pr, const Priority &x) { showsPriority(o, pr, x); });
}
void showsIndex(std::string &out, int prec, FidIndex i) { showsInt(out, prec, i); }
} // namespace

void showsKnownData(std::string &out, int prec, const KnownData &kd) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "KnownData {_kd_files = ";
    showsVisitedMap(
        out, 0, [&](const auto &visit) { kd._kd_files.forEach(visit); },
        [](std::string &o, FidIndex i) { showsInt(o, 0, i); },
        [](std::string &o, const FileData &fd) { showsFileData(o, 0, fd); });
    out += ", _kd_storages = ";
    showsMap(
        out, 0, kd._kd_storages, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const StorageSightings &l) {
          showsList(o, l, [](std::string &p, const StorageSighting &s) {
            p += '(';
            showsText(p, s.first);
            p += ',';
            showsText(p, s.second);
            p += ')';
          });
        });
    out += ", _kd_contents = ";
    showsMap(
        out, 0, kd._kd_contents, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const ContentTree &t) { showStoryTree(o, 0, t, showsIndex); });
    out += ", _kd_priorities = ";
    showsMap(
        out, 0, kd._kd_priorities, [](std::string &o, const Text &k) { showsText(o, k); },
        [](std::string &o, const PriorityTrie &t) {
          showsPrecPathNode(o, showsMaybePriority, 0, t);
        });
    out += '}';
  });
}

std::string showKnownData(const KnownData &kd) {
  std::string out;
  showsKnownData(out, 0, kd);
  return out;
}

// ------------------------------------------------------------ shared pieces

namespace {
void pokeMaybePriority(LeWriter &w, const std::optional<Priority> &p) {
  w.putOptional(p, [](LeWriter &o, const Priority &x) { pokePriority(o, x); });
}
std::optional<Priority> peekMaybePriority(LeReader &r) {
  return r.getOptional([](LeReader &i) { return peekPriority(i); });
}
void putMaybePriority(BeWriter &w, const std::optional<Priority> &p) {
  w.putOptional(p, [](BeWriter &o, const Priority &x) { putPriority(o, x); });
}
std::optional<Priority> getMaybePriority(BeReader &r) {
  return r.getOptional([](BeReader &i) { return getPriority(i); });
}
void pokeIndex(LeWriter &w, FidIndex i) { w.putInt64(i); }
FidIndex peekIndex(LeReader &r) { return r.getInt64(); }
void putIndex(BeWriter &w, FidIndex i) { w.putInt64(i); }
FidIndex getIndex(BeReader &r) { return r.getInt64(); }

// The file entries that a count may announce: never more than the rest of
// the input can hold.
size_t reserveBound(int64_t count, size_t remaining, size_t minEntry) {
  if (count <= 0)
    return 0;
  return std::min(static_cast<size_t>(count), remaining / minEntry);
}
constexpr size_t kMinBeFileEntry = 32; // index, three counts
constexpr size_t kMinLeFileEntry = 36; // index, count, marker, two counts
} // namespace

// ------------------------------------------------------------ little-endian

void pokeStorageSightings(LeWriter &w, const StorageSightings &s) {
  w.putSeqOf(s, [](LeWriter &o, const StorageSighting &e) {
    o.putText(e.first);
    o.putText(e.second);
  });
}

StorageSightings peekStorageSightings(LeReader &r) {
  return r.getSeqOf([](LeReader &i) {
    Text env = i.getText();
    return StorageSighting{std::move(env), i.getText()};
  });
}

int64_t sizeStorageSightings(const StorageSightings &s) {
  int64_t n = 8;
  for (const auto &[env, path] : s)
    n += 16 + 4 * (charCount(env) + charCount(path));
  return n;
}

void pokeKnownData(LeWriter &w, const KnownData &kd) {
  w.putMarker();
  w.putCount(kd._kd_files.size());
  kd._kd_files.forEach([&](FidIndex i, const FileData &fd) {
    w.putInt64(i);
    pokeFileData(w, fd);
  });
  auto key = [](LeWriter &o, const Text &k) { o.putText(k); };
  w.putMapOf(kd._kd_storages, key,
             [](LeWriter &o, const StorageSightings &s) { pokeStorageSightings(o, s); });
  w.putMapOf(kd._kd_contents, key,
             [](LeWriter &o, const ContentTree &t) { pokeStoryTree(o, t, pokeIndex); });
  w.putMapOf(kd._kd_priorities, key,
             [](LeWriter &o, const PriorityTrie &t) { pokePathNode(o, pokeMaybePriority, t); });
}

namespace {
void peekFilesSection(LeReader &r, KnownData &kd) {
  r.getMarker();
  int64_t n = r.getInt64();
  kd._kd_files.reserve(reserveBound(n, r.remaining(), kMinLeFileEntry));
  SidReadCache scratch;
  for (; n > 0; --n) {
    FidIndex idx = r.getInt64();
    peekFileDataInto(r, &kd.storageIds, scratch, kd._kd_files.freshEntry(idx));
  }
}

void peekStoragesSection(LeReader &r, KnownData &kd) {
  r.forEachEntry([&](LeReader &i) {
    Text k = i.getText();
    kd._kd_storages.insert_or_assign(std::move(k), peekStorageSightings(i));
  });
}
void peekContentsSection(LeReader &r, KnownData &kd) {
  r.forEachEntry([&](LeReader &i) {
    Text k = i.getText();
    kd._kd_contents.insert_or_assign(std::move(k), peekStoryTree(i, peekIndex));
  });
}
void peekPrioritiesSection(LeReader &r, KnownData &kd) {
  r.forEachEntry([&](LeReader &i) {
    Text k = i.getText();
    kd._kd_priorities.insert_or_assign(std::move(k),
                                       peekPathNode<std::optional<Priority>>(i, peekMaybePriority));
  });
}

// Where the files section that begins at the reader's position ends, and
// how many records it holds.
std::optional<std::pair<size_t, size_t>> leFilesEnd(LeReader r) {
  try {
    FileDataSkipper skipper;
    r.getMarker();
    size_t count = 0;
    for (int64_t n = r.getInt64(); n > 0; --n, ++count) {
      (void)r.getInt64();
      if (!skipper.skip(r))
        return std::nullopt;
    }
    return std::pair{r.offset(), count};
  } catch (const PeekException &) {
    return std::nullopt;
  }
}

// The threads that read story trees: the others are the environment's and
// the files'. The trees are cut into twice as many runs, which the threads
// take one after another, so a long run does not keep the others waiting.
size_t treeThreads() { return workerLimit() > 3 ? workerLimit() - 2 : 1; }
size_t treeRuns() { return 2 * treeThreads(); }

// Calls run(k) for every k below `runs`, on `threads` threads (the calling
// one among them), each taking the next k not yet taken; first(), when
// given, runs first on the calling thread. Rethrows as runTasks does.
void takeRuns(size_t runs, size_t threads, const std::function<void(size_t)> &run,
              const std::function<void()> &first) {
  std::atomic<size_t> next{0};
  std::vector<std::function<void()>> tasks;
  for (size_t t = 0; t < std::max<size_t>(1, std::min(threads, runs)); ++t)
    tasks.emplace_back([&, t] {
      if (t == 0 && first)
        first();
      for (size_t k; (k = next.fetch_add(1)) < runs;)
        run(k);
    });
  runTasks(tasks);
}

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

// Where the storages section ends and where each entry of the contents
// section after it starts, then where that section ends.
struct LeSectionsAhead {
  size_t contents = 0;
  std::vector<size_t> entries;
};
std::optional<LeSectionsAhead> leSectionsAhead(LeReader r) {
  try {
    Text scratch;
    r.forEachEntry([&](LeReader &i) {
      i.getTextInto(scratch);
      i.forEachOf([&](LeReader &j) {
        j.getTextInto(scratch);
        j.getTextInto(scratch);
      });
    });
    LeSectionsAhead ahead;
    ahead.contents = r.offset();
    r.getMarker();
    for (int64_t n = r.getInt64(); n > 0; --n) {
      ahead.entries.push_back(r.offset());
      r.getTextInto(scratch);
      if (!skipStoryTreeLe(r, 8))
        return std::nullopt;
    }
    ahead.entries.push_back(r.offset());
    return ahead;
  } catch (const PeekException &) {
    return std::nullopt;
  }
}

LeReader leReaderAt(LeReader r, size_t offset) {
  r.skip(offset - r.offset());
  return r;
}

// The sections after the files section that begins at `start`, its end
// found by skipping it: the storages, the story trees in a few runs of
// entries of about equal bytes and the priorities side by side. `end` is
// placed after the priorities. False where an end does not show or a part
// does not end where the next begins; a failure is thrown.
bool peekSectionsAfterFiles(LeReader start, KnownData &rest, LeReader &end, size_t &filesEnd) {
  std::optional<std::pair<size_t, size_t>> files = leFilesEnd(start);
  if (!files)
    return false;
  filesEnd = files->first;
  std::optional<LeSectionsAhead> ahead = leSectionsAhead(leReaderAt(start, filesEnd));
  if (!ahead)
    return false;
  const std::vector<size_t> &entries = ahead->entries;
  std::vector<size_t> bounds = entryRuns(entries, treeRuns());
  std::vector<std::vector<std::pair<Text, ContentTree>>> trees(bounds.size() - 1);
  std::vector<char> whole(trees.size(), 0);
  LeReader storages = leReaderAt(start, filesEnd);
  end = leReaderAt(start, entries.back());

  takeRuns(
      trees.size(), treeThreads(),
      [&](size_t k) {
        LeReader t = leReaderAt(start, entries[bounds[k]]);
        for (size_t e = bounds[k]; e < bounds[k + 1]; ++e) {
          Text sid = t.getText();
          trees[k].emplace_back(std::move(sid), peekStoryTree(t, peekIndex));
        }
        whole[k] = t.offset() == entries[bounds[k + 1]];
      },
      [&] {
        peekStoragesSection(storages, rest);
        peekPrioritiesSection(end, rest);
      });
  if (storages.offset() != ahead->contents || std::count(whole.begin(), whole.end(), 0) != 0)
    return false;
  for (auto &run : trees)
    for (auto &[sid, tree] : run)
      rest._kd_contents.insert_or_assign(std::move(sid), std::move(tree));
  return true;
}

// The files on this thread beside the other sections
// (peekSectionsAfterFiles). Nothing (the reader unmoved) when an end does
// not show, when a part fails or does not end where the next begins:
// reading in order then meets the failure first met in order, and a value
// given is the one it gives.
std::optional<KnownData> peekKnownDataSplit(LeReader &r) {
  KnownData kd, rest;
  try {
    // The room the reading in order takes, taken ahead.
    LeReader ahead = r;
    ahead.getMarker();
    int64_t n = ahead.getInt64();
    kd._kd_files.reserve(reserveBound(n, ahead.remaining(), kMinLeFileEntry));
  } catch (...) {
    return std::nullopt;
  }
  const LeReader start = r;
  LeReader files = r, end = r;
  size_t filesEnd = 0;
  bool others = false;
  const std::function<void()> tasks[] = {
      [&] { peekFilesSection(files, kd); },
      [&] { others = peekSectionsAfterFiles(start, rest, end, filesEnd); }};
  try {
    runTasks(tasks);
  } catch (...) {
    return std::nullopt;
  }
  if (!others || files.offset() != filesEnd)
    return std::nullopt;
  kd._kd_storages = std::move(rest._kd_storages);
  kd._kd_contents = std::move(rest._kd_contents);
  kd._kd_priorities = std::move(rest._kd_priorities);
  r = end;
  return kd;
}
} // namespace

KnownData peekKnownData(LeReader &r) {
  if (splitsReading(r.remaining()))
    if (std::optional<KnownData> kd = peekKnownDataSplit(r))
      return std::move(*kd);
  KnownData kd;
  peekFilesSection(r, kd);
  peekStoragesSection(r, kd);
  peekContentsSection(r, kd);
  peekPrioritiesSection(r, kd);
  return kd;
}

int64_t sizeKnownData(const KnownData &kd) {
  LeWriter counter;
  pokeKnownData(counter, kd);
  return static_cast<int64_t>(counter.size());
}

// ------------------------------------------------------------ big-endian

namespace {
void putFilesSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_files.size());
  kd._kd_files.forEach([&](FidIndex i, const FileData &fd) {
    w.putInt64(i);
    putFileData(w, fd);
  });
}
void putStoragesSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_storages.size());
  for (const auto &[sid, list] : kd._kd_storages) {
    w.putText(sid);
    w.putListOf(list, [](BeWriter &o, const StorageSighting &e) {
      o.putText(e.first);
      o.putText(e.second);
    });
  }
}
void putContentsSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_contents.size());
  for (const auto &[sid, tree] : kd._kd_contents) {
    w.putText(sid);
    putStoryTree(w, tree, putIndex);
  }
}
void putPrioritiesSection(BeWriter &w, const KnownData &kd) {
  w.putCount(kd._kd_priorities.size());
  for (const auto &[sid, trie] : kd._kd_priorities) {
    w.putText(sid);
    putPathNode(w, putMaybePriority, trie);
  }
}

StorageSightings getStorageSightings(BeReader &r) {
  StorageSightings list;
  r.forEachOf([&](BeReader &i) {
    Text env = i.getText();
    list.emplace_back(std::move(env), i.getText());
  });
  return list;
}

// The files section, each record read by readInto(reader, scratch text,
// empty record).
template <class ReadInto> void getFilesSection(BeReader &r, KnownData &kd, ReadInto &&readInto) {
  int64_t n = r.getInt64();
  kd._kd_files.reserve(reserveBound(n, r.remaining(), kMinBeFileEntry));
  SidReadCache scratch;
  for (; n != 0; n = n < 0 ? n : n - 1) {
    FidIndex idx = r.getInt64();
    readInto(r, scratch, kd._kd_files.freshEntry(idx));
  }
}

void getStoragesSection(BeReader &r, KnownData &kd) {
  r.forEachOf([&](BeReader &i) {
    Text sid = i.getText();
    kd._kd_storages.insert_or_assign(std::move(sid), getStorageSightings(i));
  });
}
void getContentsSection(BeReader &r, KnownData &kd) {
  r.forEachOf([&](BeReader &i) {
    auto [sid, tree] = readStoryEntry(i);
    kd._kd_contents.insert_or_assign(std::move(sid), std::move(tree));
  });
}
void getPrioritiesSection(BeReader &r, KnownData &kd) {
  r.forEachOf([&](BeReader &i) {
    Text sid = i.getText();
    kd._kd_priorities.insert_or_assign(std::move(sid),
                                       getPathNode<std::optional<Priority>>(i, getMaybePriority));
  });
}
} // namespace

std::pair<Text, ContentTree> readStoryEntry(BeReader &r) {
  Text sid = r.getText();
  return {std::move(sid), getStoryTree(r, getIndex)};
}

void putKnownData(BeWriter &w, const KnownData &kd) {
  putFilesSection(w, kd);
  putStoragesSection(w, kd);
  putContentsSection(w, kd);
  putPrioritiesSection(w, kd);
}

KnownData getKnownData(BeReader &r) {
  KnownData kd;
  getFilesSection(r, kd, [&](BeReader &i, SidReadCache &scratch, FileData &fd) {
    getFileDataSharingInto(
        i, scratch, [&](std::string_view sid) { return SharedText(kd.storageIds.intern(sid)); },
        fd);
  });
  getStoragesSection(r, kd);
  getContentsSection(r, kd);
  getPrioritiesSection(r, kd);
  return kd;
}

void putKnownDataCache(BeWriter &w, const KnownData &kd) {
  putStoragesSection(w, kd);
  putFilesSection(w, kd);
  putContentsSection(w, kd);
  putPrioritiesSection(w, kd);
}

namespace {
// The files section of the cache form, each storage id of a sighting shared
// with the equal key of the storages section already read into kd.
void getCacheFilesSection(BeReader &r, KnownData &kd) {
  // One shared copy of each storage id for every sighting.
  std::unordered_map<std::string_view, SharedText> table;
  for (const auto &[sid, sid2] : storageIdPairs(kd._kd_storages, {})) {
    (void)sid2;
    const SharedText &shared = kd.storageIds.intern(sid);
    table.emplace(shared.str(), shared);
  }
  const SharedText *last = nullptr; // sightings mostly repeat the id before
  getFilesSection(r, kd, [&](BeReader &i, SidReadCache &scratch, FileData &fd) {
    // The record is read whole before a missing storage is reported, so a
    // cut record still fails as a decode failure.
    bool missing = false;
    getFileDataSharingInto(
        i, scratch,
        [&](std::string_view sid) {
          if (last && last->str() == sid)
            return *last;
          auto it = table.find(sid);
          if (it != table.end()) {
            last = &it->second;
            return it->second;
          }
          missing = true;
          return SharedText(Text(sid));
        },
        fd);
    if (missing)
      (void)fromJustNote("Deduplicate sid", std::optional<SharedText>());
  });
}

// Where the files section that begins at the reader's position ends, and
// how many records it holds.
std::optional<std::pair<size_t, size_t>> beFilesEnd(BeReader r) {
  try {
    FileDataSkipper skipper;
    int64_t n = r.getInt64();
    if (n < 0)
      return std::nullopt;
    for (int64_t k = 0; k < n; ++k) {
      (void)r.getInt64();
      if (!skipper.skipBinary(r))
        return std::nullopt;
    }
    return std::pair{r.offset(), static_cast<size_t>(n)};
  } catch (const DecodeError &) {
    return std::nullopt;
  }
}

// Where each entry of the contents section that begins at the reader's
// position starts, then where the section ends.
std::optional<std::vector<size_t>> beContentsEntries(BeReader r) {
  try {
    int64_t n = r.getInt64();
    if (n < 0)
      return std::nullopt;
    std::vector<size_t> starts;
    Text scratch;
    for (; n > 0; --n) {
      starts.push_back(r.offset());
      r.getTextInto(scratch);
      if (!skipStoryTreeBe(r, 8))
        return std::nullopt;
    }
    starts.push_back(r.offset());
    return starts;
  } catch (const DecodeError &) {
    return std::nullopt;
  }
}

// `r` moved on to `offset` (not before it).
BeReader readerAt(BeReader r, size_t offset) {
  (void)r.getRaw(offset - r.offset());
  return r;
}

// The contents and priorities sections after the files section that begins
// at `start`, its end found by skipping it: the story trees in a few runs of
// entries of about equal bytes side by side, beside the priorities. `end` is
// placed after the priorities. False where an end does not show or a run
// does not end where the next begins; a failure is thrown.
bool getSectionsAfterFiles(BeReader start, KnownData &rest, BeReader &end, size_t &filesEnd) {
  std::optional<std::pair<size_t, size_t>> files = beFilesEnd(start);
  if (!files)
    return false;
  filesEnd = files->first;
  std::optional<std::vector<size_t>> entries = beContentsEntries(readerAt(start, filesEnd));
  if (!entries)
    return false;
  std::vector<size_t> bounds = entryRuns(*entries, treeRuns());
  std::vector<std::vector<std::pair<Text, ContentTree>>> trees(bounds.size() - 1);
  std::vector<char> whole(trees.size(), 0);
  end = readerAt(start, entries->back());

  takeRuns(
      trees.size(), treeThreads(),
      [&](size_t k) {
        BeReader t = readerAt(start, (*entries)[bounds[k]]);
        for (size_t e = bounds[k]; e < bounds[k + 1]; ++e)
          trees[k].push_back(readStoryEntry(t));
        whole[k] = t.offset() == (*entries)[bounds[k + 1]];
      },
      [&] { getPrioritiesSection(end, rest); });
  if (std::count(whole.begin(), whole.end(), 0) != 0)
    return false;
  for (auto &run : trees)
    for (auto &[sid, tree] : run)
      rest._kd_contents.insert_or_assign(std::move(sid), std::move(tree));
  return true;
}

// The storages section, then the files on this thread beside the other
// sections (getSectionsAfterFiles). Nothing (the reader unmoved) as
// peekKnownDataSplit.
std::optional<KnownData> getKnownDataCacheSplit(BeReader &r) {
  KnownData kd, rest;
  BeReader files = r;
  try {
    getStoragesSection(files, kd);
    // The room the reading in order takes, taken ahead.
    BeReader ahead = files;
    int64_t n = ahead.getInt64();
    kd._kd_files.reserve(reserveBound(n, ahead.remaining(), kMinBeFileEntry));
  } catch (...) {
    return std::nullopt;
  }
  const BeReader start = files;
  BeReader end = files;
  size_t filesEnd = 0;
  bool others = false;
  const std::function<void()> tasks[] = {
      [&] { getCacheFilesSection(files, kd); },
      [&] { others = getSectionsAfterFiles(start, rest, end, filesEnd); }};
  try {
    runTasks(tasks);
  } catch (...) {
    return std::nullopt;
  }
  if (!others || files.offset() != filesEnd)
    return std::nullopt;
  kd._kd_contents = std::move(rest._kd_contents);
  kd._kd_priorities = std::move(rest._kd_priorities);
  r = end;
  return kd;
}
} // namespace

KnownData getKnownDataCache(BeReader &r) {
  if (splitsReading(r.remaining()))
    if (std::optional<KnownData> kd = getKnownDataCacheSplit(r))
      return std::move(*kd);
  KnownData kd;
  getStoragesSection(r, kd);
  getCacheFilesSection(r, kd);
  getContentsSection(r, kd);
  getPrioritiesSection(r, kd);
  return kd;
}

std::map<Text, std::vector<Text>, std::less<>>
storagePathsFrom(std::string_view env,
                 const std::map<Text, StorageSightings, std::less<>> &sightings) {
  std::map<Text, std::vector<Text>, std::less<>> out;
  for (const auto &[sid, list] : sightings) {
    std::vector<Text> &paths = out[sid];
    for (const auto &[e, p] : list)
      if (e == env)
        paths.push_back(p);
  }
  return out;
}

// ------------------------------------------------------------ memory

void measureHeap(MemoryMeter &m, const ContentTree &t) {
  // Depth first over the directories, without recursion.
  std::vector<const ContentTree *> stack{&t};
  while (!stack.empty()) {
    const ContentTree *node = stack.back();
    stack.pop_back();
    if (!node->isDir())
      continue;
    const auto &children = node->children();
    m.addBlock(sizeof(children));
    children.forEachBlock([&](size_t bytes) { m.addBlock(bytes); });
    for (const auto &[key, story] : children) {
      m.addBlock(key.heapBytes());
      if (story.size() > 1)
        m.addBlock(story.size() * sizeof(ContentTree::Version));
      for (const auto &v : story)
        stack.push_back(&v.value);
    }
  }
}

void measureHeap(MemoryMeter &m, const PriorityTrie &t) {
  std::vector<const PriorityTrie *> stack{&t};
  while (!stack.empty()) {
    const PriorityTrie *node = stack.back();
    stack.pop_back();
    for (const auto &[key, child] : node->_pn_children) {
      m.add(MemoryMeter::treeNode(sizeof(std::pair<const Bytes, PriorityTrie>)));
      m.addHeap(key);
      stack.push_back(&child);
    }
  }
}

void measureHeap(MemoryMeter &m, const KnownData &kd) {
  measureHeap(m, kd._kd_files);
  measureHeap(m, kd._kd_storages);
  for (const auto &[sid, tree] : kd._kd_contents) {
    m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, ContentTree>)));
    m.addHeap(sid);
    measureHeap(m, tree);
  }
  for (const auto &[sid, trie] : kd._kd_priorities) {
    m.add(MemoryMeter::treeNode(sizeof(std::pair<const Text, PriorityTrie>)));
    m.addHeap(sid);
    measureHeap(m, trie);
  }
}

} // namespace gvm
