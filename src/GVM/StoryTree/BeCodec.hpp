// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Story trees in the big-endian encoding of the "b" cache files.
//
// Byte format (every count, length and time: 8 bytes, big-endian, signed;
// nothing padded; no header, length or checksum around a tree):
//
//   node    tag character (UTF-8): "V" 0x56 Void | "F" 0x46 File | "D" 0x44 Dir
//           Void: nothing more
//           File: the payload in its own big-endian form (a file index:
//                 8 bytes; a file identity: 4-byte size, 20 digest bytes)
//           Dir:  entry count n, then n entries in ascending name order:
//                   name length k, k name bytes (raw), story
//   story   version count m, then m times: time, node (newest first)
//
// Example: Dir {"a": [(1, File 7)]} is the 43 bytes
//   44 | 00*7 01 | 00*7 01 | 61 | 00*7 01 | 00*7 01 | 46 00*7 07
//
// Reading: a name length of zero or below is the empty name; a negative
// count never reaches zero, so entries are read until the input runs out
// ("not enough bytes"). Names are inserted into the map one by one, so input
// out of order still gives an ordered map, and a repeated name keeps the
// entry read last. A tag other than V, F, D is a broken invariant (fatal
// stop), not a decode failure. Directories nested deeper than
// maxStoryDepth are a decode failure: no real path is deeper, and the
// bound keeps a damaged cache from exhausting the stack.

#include "GVM/BeEncoding.hpp"
#include "GVM/Error.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace gvm {

// ---------------------------------------------------------------- writing

template <class V, class PutV> void putStory(BeWriter &w, const Story<V> &s, PutV &&putValue) {
  w.putCount(s.size());
  for (const auto &v : s) {
    w.putInt64(v.time);
    putValue(w, v.value);
  }
}

// putPayload(w, x) writes one payload.
template <class T, class PutP>
void putStoryTree(BeWriter &w, const StoryTree<T> &t, PutP &&putPayload) {
  switch (t.kind()) {
  case StoryTree<T>::Kind::Void:
    w.putChar(U'V');
    return;
  case StoryTree<T>::Kind::File:
    w.putChar(U'F');
    putPayload(w, t.payload());
    return;
  case StoryTree<T>::Kind::Dir:
    w.putChar(U'D');
    w.putCount(t.children().size());
    for (const auto &[name, story] : t.children()) {
      w.putBytes(name.view());
      putStory(w, story,
               [&](BeWriter &w2, const StoryTree<T> &sub) { putStoryTree(w2, sub, putPayload); });
    }
    return;
  }
}

template <class T, class PutP>
void putStoryTreeList(BeWriter &w, const std::vector<StoryTree<T>> &ts, PutP &&putPayload) {
  w.putCount(ts.size());
  for (const auto &t : ts)
    putStoryTree(w, t, putPayload);
}

template <class V, class PutV>
void putStoryList(BeWriter &w, const std::vector<Story<V>> &ss, PutV &&putValue) {
  w.putCount(ss.size());
  for (const auto &s : ss)
    putStory(w, s, putValue);
}

// ---------------------------------------------------------------- reading

// A name (byte string: count, bytes) read straight into a key, without an
// intermediate copy; the failures are those of BeReader::getBytes.
inline PathKey getPathKeyBe(BeReader &r) {
  int64_t n = r.getInt64();
  if (n <= 0)
    return PathKey();
  if (static_cast<uint64_t>(n) > r.remaining())
    r.notEnoughBytes(r.offset());
  return PathKey(r.getRaw(static_cast<size_t>(n)));
}

// One story, each value read by getValue(r). Versions keep the order read;
// no time is checked.
template <class GetV> auto getStory(BeReader &r, GetV &&getValue) {
  using V = decltype(getValue(r));
  int64_t m = r.getInt64();
  if (m == 1) { // most stories: no scratch array
    TimeStamp t = r.getInt64();
    return Story<V>::one({t, getValue(r)});
  }
  std::vector<StoryVersion<V>> read;
  for (; m != 0; m = m < 0 ? m : m - 1) {
    TimeStamp t = r.getInt64();
    read.push_back({t, getValue(r)});
  }
  return Story<V>::fromNewestFirst(std::move(read));
}

// Moves the reader past one node whose File payloads take `payloadBytes`
// each, without building it (for a reader that hands a run of trees to
// another thread). False where the end does not plainly show: a negative
// count, a tag that is no node, nesting as deep as the reader refuses; a
// cut node throws the reader's failure. Where it gives true, the tree's
// reader stops at the same place.
inline bool skipStoryTreeBe(BeReader &r, size_t payloadBytes, int depth = 0) {
  char32_t tag = r.getChar();
  if (tag == U'V')
    return true;
  if (tag == U'F') {
    (void)r.getRaw(payloadBytes);
    return true;
  }
  if (tag != U'D' || depth >= maxStoryDepth)
    return false;
  int64_t n = r.getInt64();
  if (n < 0)
    return false;
  for (; n > 0; --n) {
    int64_t k = r.getInt64();
    if (k > 0)
      (void)r.getRaw(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(k), SIZE_MAX)));
    int64_t m = r.getInt64();
    if (m < 0)
      return false;
    for (; m > 0; --m) {
      (void)r.getInt64();
      if (!skipStoryTreeBe(r, payloadBytes, depth + 1))
        return false;
    }
  }
  return true;
}

namespace story_detail {

template <class U, class GetP, class Convert>
StoryTree<U> getNodeBe(BeReader &r, GetP &getPayload, Convert &convert, int depth,
                       const char *badTagMessage) {
  char32_t tag = r.getChar();
  switch (tag) {
  case U'V':
    return StoryTree<U>::Void();
  case U'F':
    return StoryTree<U>::File(convert(getPayload(r)));
  case U'D':
    break;
  default:
    damagedData(badTagMessage);
  }
  if (depth >= maxStoryDepth)
    r.failAt("story tree nested deeper than " + std::to_string(maxStoryDepth) + " directories",
             r.offset());
  StoryTree<U> dir = StoryTree<U>::Dir();
  StoryMap<U> &m = dir.children();
  int64_t n = r.getInt64();
  // An entry takes at least a name length and a version count: the room
  // is bound by the bytes left, whatever the count says.
  if (n > 0)
    m.reserve(std::min(static_cast<uint64_t>(n), r.remaining() / 16));
  for (; n != 0; n = n < 0 ? n : n - 1) {
    PathKey name = getPathKeyBe(r);
    auto story = getStory(r, [&](BeReader &r2) {
      return getNodeBe<U>(r2, getPayload, convert, depth + 1, badTagMessage);
    });
    // Stored names ascend: each one is appended in constant time.
    m.assignAscending(std::move(name), std::move(story));
  }
  return dir;
}

} // namespace story_detail

// One tree read from the current position; the reader is left just after
// it. getPayload(r) reads one payload. Throws DecodeError (see runBe).
template <class GetP> auto getStoryTree(BeReader &r, GetP &&getPayload) {
  using T = decltype(getPayload(r));
  auto same = [](T x) { return x; };
  return story_detail::getNodeBe<T>(
      r, getPayload, same, 0, "src/GVM/StoryTree:(158)-(163): Non-exhaustive patterns in case");
}

// The same bytes read with every stored payload turned into
// convert(payload) on the way.
template <class GetP, class Convert>
auto getStoryTreeWith(BeReader &r, GetP &&getPayload, Convert &&convert) {
  using U = std::decay_t<decltype(convert(getPayload(r)))>;
  return story_detail::getNodeBe<U>(
      r, getPayload, convert, 0, "src/GVM/StoryTree:(175)-(178): Non-exhaustive patterns in case");
}

// Visit every payload of a tree (every value of a story). Trees are built
// whole when they are made, so nothing is left to compute; these only hand
// each payload (value) to `complete`.
template <class T, class Complete>
void completeStoryTree(const StoryTree<T> &t, Complete &&complete) {
  if (t.isFile()) {
    complete(t.payload());
  } else if (t.isDir()) {
    for (const auto &[name, story] : t.children())
      for (const auto &v : story)
        completeStoryTree(v.value, complete);
  }
}
template <class V, class Complete> void completeStory(const Story<V> &s, Complete &&complete) {
  for (const auto &v : s)
    complete(v.value);
}

} // namespace gvm
