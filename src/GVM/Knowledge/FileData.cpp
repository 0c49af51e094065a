// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/FileData.hpp"

#include "GVM/Show.hpp"

#include <algorithm>
#include <cstdint>

namespace gvm {

const FileData &emptyFileData() {
  static const FileData e;
  return e;
}

void replacePriority(Priority old, Priority now, FileData &fd) {
  PriorityMultiset::Entry *e = fd._fd_priorities.find(old);
  if (!e)
    fatalError("Trying to replace unset priority " + showPriority(old) + " for " +
               showFileData(fd));
  if (e->second <= 0)
    fatalError("Wrong multiplicity for priority " + showPriority(old) + " in " + showFileData(fd));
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
    std::string msg = "File with no assigned priority: ";
    showsPriorityMultiset(msg, fd._fd_priorities);
    fatalError(std::move(msg));
  }
  Priority first = positive.front();
  positive.erase(positive.begin());
  return maximumPriority(positive, first);
}

void showsSighting(std::string &out, const Sighting &s) {
  out += '(';
  showsText(out, s.sid.str());
  out += ',';
  showsBytes(out, s.path.view());
  out += ')';
}

void showsFileData(std::string &out, int prec, const FileData &fd) {
  showParen(out, prec >= kArgPrec, [&] {
    out += "FileData {_fd_seen = ";
    showsSet(out, 0, fd._fd_seen, [](std::string &o, const Sighting &s) { showsSighting(o, s); });
    out += ", _fd_priorities = ";
    showsPriorityMultiset(out, fd._fd_priorities);
    out += ", _fd_attrs = ";
    showsList(out, fd._fd_attrs,
              [](std::string &o, const FilePathAttr<FPFile> &a) { showsFilePathAttr(o, 0, a); });
    out += '}';
  });
}

std::string showFileData(const FileData &fd) {
  std::string out;
  showsFileData(out, 0, fd);
  return out;
}

// ------------------------------------------------------------ little-endian

void pokeSighting(LeWriter &w, const Sighting &s) {
  w.putText(s.sid.str());
  w.putBytes(s.path.view());
}

namespace {
SharedText shareText(std::string_view t, SharedTextPool *pool) {
  return pool ? pool->intern(t) : SharedText(Text(t));
}

Sighting peekSighting(LeReader &r, SharedTextPool *pool, SidReadCache &scratch) {
  SharedText sid = scratch.read(
      r, [](LeReader &i, Text &t) { i.getTextInto(t); },
      [&](std::string_view t) { return shareText(t, pool); });
  return Sighting{std::move(sid), PathKey(r.getBytesView())};
}
} // namespace

Sighting peekSighting(LeReader &r, SharedTextPool *pool) {
  SidReadCache scratch;
  return peekSighting(r, pool, scratch);
}

int64_t sizeSighting(const Sighting &s) {
  return 8 + 4 * charCount(s.sid.str()) + 8 + static_cast<int64_t>(s.path.size());
}

void pokeFileData(LeWriter &w, const FileData &fd) {
  w.putSetOf(fd._fd_seen, [](LeWriter &o, const Sighting &s) { pokeSighting(o, s); });
  w.putMarker();
  w.putCount(fd._fd_priorities.size());
  for (const auto &[p, n] : fd._fd_priorities) {
    pokePriority(w, p);
    w.putInt64(n);
  }
  w.putSeqOf(fd._fd_attrs,
             [](LeWriter &o, const FilePathAttr<FPFile> &a) { pokeFilePathAttr(o, a); });
}

FileData peekFileData(LeReader &r, SharedTextPool *pool) {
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
  r.forEachOf([&](LeReader &i) { fd._fd_attrs.push_back(peekFilePathAttr<FPFile>(i)); });
}

int64_t sizeFileData(const FileData &fd) {
  LeWriter counter;
  pokeFileData(counter, fd);
  return static_cast<int64_t>(counter.size());
}

// ------------------------------------------------------------ big-endian

void putFileData(BeWriter &w, const FileData &fd) {
  w.putListOf(fd._fd_seen, [](BeWriter &o, const Sighting &s) {
    o.putText(s.sid.str());
    o.putBytes(s.path.view());
  });
  w.putCount(fd._fd_priorities.size());
  for (const auto &[p, n] : fd._fd_priorities) {
    putPriority(w, p);
    w.putInt64(n);
  }
  w.putListOf(fd._fd_attrs,
              [](BeWriter &o, const FilePathAttr<FPFile> &a) { putFilePathAttr(o, a); });
}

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
  if (n < 0)
    return false;
  for (; n > 0; --n) {
    if (lastSid.empty() || !r.skipIfNext(lastSid)) {
      size_t start = r.offset();
      r.getTextInto(text);
      lastSid = r.consumedSince(start);
    }
    int64_t k = r.getInt64(); // the path, as getPathKeyBe reads it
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
  for (int64_t n = r.getInt64(); n > 0; --n) {
    if (lastSid.empty() || !r.skipIfNext(lastSid)) {
      size_t start = r.offset();
      r.getTextInto(text);
      lastSid = r.consumedSince(start);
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
    if (m.firstVisit(s.sid.block())) {
      m.add(MemoryMeter::block(16 + sizeof(Text))); // shared block: counts and the string
      m.addHeap(s.sid.str());
    }
    m.addBlock(s.path.heapBytes());
  }
  m.addBlock(fd._fd_priorities.entries().heapBytes());
  m.addArray(fd._fd_attrs);
  for (const auto &a : fd._fd_attrs)
    measureAttr(m, a);
}

} // namespace gvm
