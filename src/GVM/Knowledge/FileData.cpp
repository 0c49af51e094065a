// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileData.hpp"

#include "GVM/Show.hpp"

#include <algorithm>
#include <cstdint>

namespace gvm {

// Keeps the priority counts of a content record and reads, skips and measures such records. The
// public readers supply a way to share storage ids and leave the sightings to the header's
// templates, which then call the detail functions here for the priorities and attributes; that
// order is the byte order. The skippers walk the same layout without building anything, so a
// change to a reader needs the same change in its skipper.
const FileData &emptyFileData() {
  static const FileData e;
  return e;
}

void replacePriority(Priority old, Priority now, FileData &fd) {
  PriorityMultiset::Entry *e = fd._fd_priorities.find(old);
  if (!e)
    fatalError("Trying to replace unset priority " + OutputLine::printed(showPriority(old)) +
               " for " + OutputLine::printed(showValue(fd)));
  // Both checks come before the first change, which is what leaves the record as it was on a fatal
  // stop.
  if (e->second <= 0)
    fatalError("Wrong multiplicity for priority " + OutputLine::printed(showPriority(old)) +
               " in " + OutputLine::printed(showValue(fd)));
  // The last occurrence removes the entry, so no zero count stays behind: {p:1} becomes {q:1},
  // while {p:3} becomes {p:2, q:1}.
  if (e->second == 1)
    fd._fd_priorities.erase(old);
  else
    --e->second;
  fd._fd_priorities.add(now);
}

Priority fileWithPriority(const FileData &fd) {
  std::vector<Priority> positive;
  for (const auto &[p, n] : fd._fd_priorities)
    if (n > 0)
      positive.push_back(p);
  if (positive.empty()) {
    std::string shown;
    showsPriorityMultiset(shown, fd._fd_priorities);
    fatalError("File with no assigned priority: " + OutputLine::printed(std::move(shown)));
  }
  // The first one is passed separately as the starting value, so it is taken out of the list.
  Priority first = positive.front();
  positive.erase(positive.begin());
  return maximumPriority(positive, first);
}

// ------------------------------------------------------------ little-endian

namespace {
SharedText shareText(std::string_view t, SharedTextPool *pool) {
  return pool ? pool->intern(t) : SharedText(Text(t));
}
} // namespace

FileData peekFileData(LeReader &r, SharedTextPool *pool) {
  // Lives for one record, so repeated ids are recognised only within it; a caller with many
  // records should keep its own and use peekFileDataInto().
  SidReadCache scratch;
  FileData fd;
  peekFileDataInto(r, pool, scratch, fd);
  return fd;
}

void peekFileDataInto(LeReader &r, SharedTextPool *pool, SidReadCache &scratch, FileData &fd) {
  peekFileDataSharingInto(
      r, scratch, [&](std::string_view t) { return shareText(t, pool); }, fd);
}

void detail::peekFileDataRest(LeReader &r, FileData &fd) {
  r.getMarker();
  int64_t n = r.getInt64();
  if (n == 1) {
    // Read into a variable first because C++ does not fix the order in which arguments are
    // evaluated, and the priority's bytes precede its count.
    Priority p = peekPriority(r);
    fd._fd_priorities.assignOne(p, r.getInt64());
  } else if (n > 1) {
    std::vector<PriorityMultiset::Entry> prios;
    for (; n > 0; --n) {
      Priority p = peekPriority(r);
      prios.emplace_back(p, r.getInt64());
    }
    fd._fd_priorities = PriorityMultiset::fromEntries(std::move(prios));
  }
  // Appends, which is one reason fd has to be empty on entry.
  r.forEachOf([&](LeReader &i) { fd._fd_attrs.push_back(peekFilePathAttr<FPFile>(i)); });
}

// ------------------------------------------------------------ big-endian

FileData getFileData(BeReader &r, SharedTextPool *pool) {
  SidReadCache scratch;
  return getFileDataSharing(r, scratch, [&](std::string_view t) { return shareText(t, pool); });
}

void detail::getFileDataRest(BeReader &r, FileData &fd) {
  int64_t n = r.getInt64();
  if (n == 1) { // most contents: no scratch array
    Priority p = getPriority(r);
    fd._fd_priorities.assignOne(p, r.getInt64());
  } else if (n != 0) {
    std::vector<PriorityMultiset::Entry> prios;
    // A count of 3 runs 3, 2, 1, but a negative one stays as it is, so the loop then ends only
    // when a read throws.
    for (; n != 0; n = n < 0 ? n : n - 1) {
      Priority p = getPriority(r);
      prios.emplace_back(p, r.getInt64());
    }
    fd._fd_priorities = PriorityMultiset::fromEntries(std::move(prios));
  }
  r.forEachOf([&](BeReader &i) { fd._fd_attrs.push_back(getFilePathAttr<FPFile>(i)); });
}

// ------------------------------------------------------------ skipping

bool FileDataSkipper::skipBinary(BeReader &r) {
  int64_t n = r.getInt64();
  // The reader would take a negative count to the end of the input, so the record has no end to
  // skip to. The reader is left just past that count.
  if (n < 0)
    return false;
  for (; n > 0; --n) {
    if (lastSid.empty() || !r.skipIfNext(lastSid)) {
      size_t start = r.offset();
      r.getTextInto(text);
      // A view of the encoded id, not a copy: the input must stay in place for as long as the
      // skipper is used on it.
      lastSid = r.consumedSince(start);
    }
    int64_t k = r.getInt64(); // the path, as getPathKeyBe reads it
    // Zero or less means an empty path with no bytes. The clamp keeps a huge count from wrapping
    // to a small one where size_t is narrower: with 32 bits, 2^32 + 5 would become 5.
    if (k > 0)
      (void)r.getRaw(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(k), SIZE_MAX)));
  }
  n = r.getInt64();
  if (n < 0)
    return false;
  for (; n > 0; --n) {
    (void)getPriority(r);
    (void)r.getInt64();
  }
  n = r.getInt64();
  if (n < 0)
    return false;
  for (; n > 0; --n)
    (void)getFilePathAttr<FPFile>(r);
  return true;
}

bool FileDataSkipper::skip(LeReader &r) {
  // Counts of zero or less simply skip the loop, as in the little-endian reader, so this form has
  // no case that returns false.
  for (int64_t n = r.getInt64(); n > 0; --n) {
    if (lastSid.empty() || !r.skipIfNext(lastSid)) {
      size_t start = r.offset();
      r.getTextInto(text);
      lastSid = r.consumedSince(start);
      // Ids A, A, B give two calls and A, B, A three. lastSid outlives the record, so a record
      // that opens with the previous one's last id gives no call for it.
      if (onId)
        onId(text);
    }
    (void)r.getBytesView();
  }
  r.getMarker();
  for (int64_t n = r.getInt64(); n > 0; --n) {
    (void)peekPriority(r);
    (void)r.getInt64();
  }
  for (int64_t n = r.getInt64(); n > 0; --n)
    (void)peekFilePathAttr<FPFile>(r);
  return true;
}

// ------------------------------------------------------------ memory

namespace {
void measureAttr(MemoryMeter &m, const FilePathAttr<FPFile> &a) {
  // The remaining kind, Require, holds only a priority and adds nothing.
  if (const auto *t = std::get_if<AttrTag>(&a.attr))
    m.addHeap(t->tag);
  else if (const auto *p = std::get_if<AttrProperty>(&a.attr)) {
    m.addHeap(p->key);
    m.addHeap(p->value);
  }
}
} // namespace

void measureHeap(MemoryMeter &m, const FileData &fd) {
  m.addBlock(fd._fd_seen.elements().heapBytes());
  for (const auto &s : fd._fd_seen) {
    // An id's text is shared between sightings and records, so it counts once per meter; a path
    // has its own block and is added every time.
    if (m.firstVisit(s.sid.block())) {
      m.add(MemoryMeter::block(SharedText::kBlockBytes)); // the count and the string
      m.addHeap(s.sid.str());
    }
    m.addBlock(s.path.heapBytes());
  }
  m.addBlock(fd._fd_priorities.entries().heapBytes());
  fd._fd_attrs.measureBlocks(m);
  for (const auto &a : fd._fd_attrs)
    measureAttr(m, a);
}

} // namespace gvm
