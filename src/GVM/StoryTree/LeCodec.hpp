// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Story trees in the little-endian encoding of the "s" cache files.
//
// Byte format (every integer little-endian, signed counts and times of 8
// bytes; nothing padded; no header, length or checksum around a tree):
//
//   node    constructor index, 1 byte: 0 Void | 1 File | 2 Dir
//           Void: nothing more
//           File: the payload in its own form (a file index: 8 bytes)
//           Dir:  map marker 0A 4B 94 48 (1217678090), entry count n, then
//                 n entries in ascending name order:
//                   name length k (8 bytes), k name bytes (raw), story
//   story   version count m, then m times: time, node (newest first)
//
// Example: Dir {"a": [(5, File 7)]} is the 47 bytes
//   02 | 0A 4B 94 48 | 01 00*7 | 01 00*7 | 61 | 01 00*7 | 05 00*7 | 01 07 00*7
//
// Reading: a count of zero or below reads as no entries / no versions. The
// failures are those of LeReader: too few bytes, "Sum tag invalid" for an
// index above 2, a wrong marker, a negative name length. Names are inserted
// one by one, so input out of order still gives an ordered map and a
// repeated name keeps the entry read last. Directories nested deeper than
// maxStoryDepth are a decode failure.

#include "GVM/LeEncoding.hpp"
#include "GVM/StoryTree/BeCodec.hpp" // maxStoryDepth
#include "GVM/StoryTree/Types.hpp"

#include <string>
#include <vector>

namespace gvm {

// ---------------------------------------------------------------- sizes

// The exact byte count of the story; sizeValue(v) is that of one value.
template <class V, class SizeV> size_t sizeStory(const Story<V> &s, SizeV &&sizeValue) {
  size_t n = 8;
  for (const auto &v : s)
    n += 8 + sizeValue(v.value);
  return n;
}

// The exact byte count of the tree; sizePayload(x) is that of one payload.
template <class T, class SizeP> size_t sizeStoryTree(const StoryTree<T> &t, SizeP &&sizePayload) {
  switch (t.kind()) {
  case StoryTree<T>::Kind::Void:
    return 1;
  case StoryTree<T>::Kind::File:
    return 1 + sizePayload(t.payload());
  case StoryTree<T>::Kind::Dir:
    break;
  }
  size_t n = 1 + 4 + 8;
  for (const auto &[name, story] : t.children())
    n += 8 + name.size() +
         sizeStory(story, [&](const StoryTree<T> &sub) { return sizeStoryTree(sub, sizePayload); });
  return n;
}

// ---------------------------------------------------------------- writing

template <class V, class PokeV> void pokeStory(LeWriter &w, const Story<V> &s, PokeV &&pokeValue) {
  w.putCount(s.size());
  for (const auto &v : s) {
    w.putInt64(v.time);
    pokeValue(w, v.value);
  }
}

// pokePayload(w, x) writes one payload.
template <class T, class PokeP>
void pokeStoryTree(LeWriter &w, const StoryTree<T> &t, PokeP &&pokePayload) {
  w.putIndex(static_cast<uint8_t>(t.kind()));
  if (t.isFile()) {
    pokePayload(w, t.payload());
  } else if (t.isDir()) {
    w.putMapOf(
        t.children(), [](LeWriter &w2, const PathKey &k) { w2.putBytes(k.view()); },
        [&](LeWriter &w2, const Story<StoryTree<T>> &s) {
          pokeStory(w2, s, [&](LeWriter &w3, const StoryTree<T> &sub) {
            pokeStoryTree(w3, sub, pokePayload);
          });
        });
  }
}

// ---------------------------------------------------------------- reading

template <class PeekV> auto peekStory(LeReader &r, PeekV &&peekValue) {
  using V = decltype(peekValue(r));
  int64_t m = r.getInt64();
  if (m == 1) { // most stories: no scratch array
    TimeStamp t = r.getInt64();
    return Story<V>::one({t, peekValue(r)});
  }
  std::vector<StoryVersion<V>> read;
  for (; m > 0; --m) {
    TimeStamp t = r.getInt64();
    read.push_back({t, peekValue(r)});
  }
  return Story<V>::fromNewestFirst(std::move(read));
}

// Moves the reader past one node whose File payloads take `payloadBytes`
// each, without building it. False for nesting as deep as the reader
// refuses; damage throws the reader's failure. Where it gives true, the
// tree's reader stops at the same place.
inline bool skipStoryTreeLe(LeReader &r, size_t payloadBytes, int depth = 0) {
  switch (r.getIndex(3)) {
  case 0:
    return true;
  case 1:
    r.skip(payloadBytes);
    return true;
  default:
    break;
  }
  if (depth >= maxStoryDepth)
    return false;
  r.getMarker();
  for (int64_t n = r.getInt64(); n > 0; --n) {
    (void)r.getBytesView();
    for (int64_t m = r.getInt64(); m > 0; --m) {
      (void)r.getInt64();
      if (!skipStoryTreeLe(r, payloadBytes, depth + 1))
        return false;
    }
  }
  return true;
}

namespace story_detail {

template <class T, class PeekP>
StoryTree<T> peekNodeLe(LeReader &r, PeekP &peekPayload, int depth) {
  switch (r.getIndex(3)) {
  case 0:
    return StoryTree<T>::Void();
  case 1:
    return StoryTree<T>::File(peekPayload(r));
  default:
    break;
  }
  if (depth >= maxStoryDepth)
    r.failHere("story tree nested deeper than " + std::to_string(maxStoryDepth) + " directories");
  StoryTree<T> dir = StoryTree<T>::Dir();
  StoryMap<T> &m = dir.children();
  r.getMarker();
  int64_t n = r.getInt64();
  // An entry takes at least a name length and a version count: the room
  // is bound by the bytes left, whatever the count says.
  if (n > 0)
    m.reserve(std::min(static_cast<uint64_t>(n), r.remaining() / 16));
  for (; n > 0; --n) {
    PathKey name(r.getBytesView());
    auto story =
        peekStory(r, [&](LeReader &r2) { return peekNodeLe<T>(r2, peekPayload, depth + 1); });
    // Stored names ascend: each one is appended in constant time.
    m.assignAscending(std::move(name), std::move(story));
  }
  return dir;
}

} // namespace story_detail

// One tree read from the current position, the reader left just after it.
// peekPayload(r) reads one payload. Throws PeekException (see leDecode).
template <class PeekP> auto peekStoryTree(LeReader &r, PeekP &&peekPayload) {
  using T = decltype(peekPayload(r));
  return story_detail::peekNodeLe<T>(r, peekPayload, 0);
}

} // namespace gvm
