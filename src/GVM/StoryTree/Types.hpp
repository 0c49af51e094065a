// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The story tree: the history of one directory tree. For every path below
// the root it keeps, newest first, what stood there from which time on: a
// file with a payload, a directory, or nothing (Void).
//
//   StoryTree<T>  Void | File payload | Dir (StoryDirMap PathKey -> Story)
//   Story<V>      versions (time, value), newest first
//   TimeSpec      At t | Merged
//
// The value of a story at time t is the value of the first version, counted
// from the newest, whose time is at most t; none when every version is newer.
// Change application keeps the times of a story non-increasing from newest
// to oldest; two versions may share a time, and then the newer one is the
// value at that time while the older one stays in the list (walked by
// flattening, the encodings, printing and comparison).
//
// Trees are plain values: copying deep-copies, and the owner (the knowledge
// base) updates its trees in place by moving them through the operations.
// The root has no story and no time of its own.

#include "GVM/StoryTree/DirMap.hpp"
#include "GVM/StoryTree/PathKey.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gvm {

// Deeper than any path the system accepts (PATH_MAX allows 2048
// components). Readers refuse directories nested deeper; changes on longer
// paths are a broken invariant (views, encodings and destruction recurse).
inline constexpr int maxStoryDepth = 4096;

// The reference time "latest": every recorded version qualifies.
inline constexpr TimeStamp latestStoryTime = std::numeric_limits<int64_t>::max();

template <class V> struct StoryVersion {
  TimeStamp time = 0;
  V value;

  bool operator==(const StoryVersion &) const = default;
};

// The versions of one directory entry, newest first. Most entries have a
// single version, which is held without a heap block of its own.
template <class V> class Story {
public:
  using Version = StoryVersion<V>;

  Story() = default;
  // Versions given newest first.
  Story(std::initializer_list<Version> newestFirst) {
    for (auto it = newestFirst.end(); it != newestFirst.begin();)
      pushNewest(*--it);
  }

  // The story of a single version.
  static Story one(Version v) {
    Story s;
    s.v_.template emplace<Version>(std::move(v));
    return s;
  }
  // A story from versions listed newest first.
  static Story fromNewestFirst(std::vector<Version> versions) {
    Story s;
    if (versions.size() == 1) {
      s.v_.template emplace<Version>(std::move(versions.front()));
    } else if (!versions.empty()) {
      std::reverse(versions.begin(), versions.end());
      s.v_ = std::move(versions);
    }
    return s;
  }

  size_t size() const { return oldestFirst().size(); }
  bool empty() const { return std::holds_alternative<std::monostate>(v_); }

  // Stored oldest first so that a new version is appended.
  std::span<const Version> oldestFirst() const {
    if (auto *one = std::get_if<Version>(&v_))
      return {one, 1};
    if (auto *many = std::get_if<std::vector<Version>>(&v_))
      return *many;
    return {};
  }
  std::span<Version> oldestFirst() {
    if (auto *one = std::get_if<Version>(&v_))
      return {one, 1};
    if (auto *many = std::get_if<std::vector<Version>>(&v_))
      return *many;
    return {};
  }
  // Iteration newest first, the order of the story.
  auto begin() const { return oldestFirst().rbegin(); }
  auto end() const { return oldestFirst().rend(); }

  // REQUIRES: !empty().
  const Version &newest() const { return oldestFirst().back(); }
  Version &newest() { return oldestFirst().back(); }

  // Puts a version in front of the story (it becomes the newest).
  void pushNewest(Version v) {
    if (std::holds_alternative<std::monostate>(v_)) {
      v_.template emplace<Version>(std::move(v));
    } else if (auto *one = std::get_if<Version>(&v_)) {
      std::vector<Version> many;
      many.reserve(2);
      many.push_back(std::move(*one));
      many.push_back(std::move(v));
      v_ = std::move(many);
    } else {
      std::get<std::vector<Version>>(v_).push_back(std::move(v));
    }
  }

  friend bool operator==(const Story &a, const Story &b) {
    return std::ranges::equal(a.oldestFirst(), b.oldestFirst());
  }
  // Pair by pair from the newest: time first, then value; a story that runs
  // out first is the lesser.
  friend std::compare_three_way_result_t<V>
  operator<=>(const Story &a, const Story &b) requires std::three_way_comparable<V> {
    using R = std::compare_three_way_result_t<V>;
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
      if (auto c = ia->time <=> ib->time; c != 0)
        return static_cast<R>(c);
      if (auto c = ia->value <=> ib->value; c != 0)
        return c;
    }
    return static_cast<R>((ia != a.end()) <=> (ib != b.end()));
  }

private:
  std::variant<std::monostate, Version, std::vector<Version>> v_;
};

template <class T> class StoryTree;
// The child map of a directory (the same type as StoryTree<T>::Map, spelt so
// that T can be deduced from it).
template <class T> using StoryMap = StoryDirMap<Story<StoryTree<T>>>;

template <class T> class StoryTree {
public:
  using Payload = T;
  using ChildStory = Story<StoryTree>;
  using Version = StoryVersion<StoryTree>;
  // Ordered by unsigned bytes; lookup with string_view.
  using Map = StoryMap<T>;
  enum class Kind : uint8_t { Void = 0, File = 1, Dir = 2 };

  StoryTree() = default; // Void
  static StoryTree Void() { return StoryTree(); }
  static StoryTree File(T x) {
    StoryTree t;
    t.v_.template emplace<1>(std::move(x));
    return t;
  }
  static StoryTree Dir(Map m = {}) {
    StoryTree t;
    t.v_.template emplace<2>(std::move(m));
    return t;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isVoid() const { return v_.index() == 0; }
  bool isFile() const { return v_.index() == 1; }
  bool isDir() const { return v_.index() == 2; }

  // REQUIRES: isFile().
  const T &payload() const { return std::get<1>(v_); }
  // REQUIRES: isDir().
  const Map &children() const { return *std::get<2>(v_).map; }
  Map &children() { return *std::get<2>(v_).map; }

  friend bool operator==(const StoryTree &a, const StoryTree &b) {
    if (a.v_.index() != b.v_.index())
      return false;
    switch (a.kind()) {
    case Kind::Void:
      return true;
    case Kind::File:
      return a.payload() == b.payload();
    case Kind::Dir:
      return a.children() == b.children();
    }
    return false;
  }
  // Void < File < Dir; files by payload; directories as their ascending
  // lists of (name, story).
  friend std::compare_three_way_result_t<T>
  operator<=>(const StoryTree &a, const StoryTree &b) requires std::three_way_comparable<T> {
    using R = std::compare_three_way_result_t<T>;
    if (auto c = a.v_.index() <=> b.v_.index(); c != 0)
      return static_cast<R>(c);
    switch (a.kind()) {
    case Kind::Void:
      return static_cast<R>(std::strong_ordering::equal);
    case Kind::File:
      return a.payload() <=> b.payload();
    case Kind::Dir:
      break;
    }
    const Map &ma = a.children(), &mb = b.children();
    auto ia = ma.begin(), ib = mb.begin();
    for (; ia != ma.end() && ib != mb.end(); ++ia, ++ib) {
      if (auto c = ia->first <=> ib->first; c != 0)
        return static_cast<R>(c);
      if (auto c = ia->second <=> ib->second; c != 0)
        return c;
    }
    return static_cast<R>((ia != ma.end()) <=> (ib != mb.end()));
  }

private:
  // A directory's map behind one pointer, copied deeply with the tree.
  struct Box {
    std::unique_ptr<Map> map;
    explicit Box(Map m) : map(std::make_unique<Map>(std::move(m))) {}
    Box(const Box &o) : map(std::make_unique<Map>(*o.map)) {}
    Box(Box &&) noexcept = default;
    Box &operator=(const Box &o) {
      Box copy(o);
      std::swap(map, copy.map);
      return *this;
    }
    Box &operator=(Box &&o) noexcept {
      if (this != &o) {
        Box old(std::move(*this)); // freed by ~Box, without recursion
        map = std::move(o.map);
      }
      return *this;
    }
    // Without recursion: the maps of subdirectories are taken out and freed
    // one after the other, so that a deep tree cannot exhaust the stack.
    ~Box() {
      if (!map)
        return;
      std::vector<std::unique_ptr<Map>> pending;
      pending.push_back(std::move(map));
      while (!pending.empty()) {
        std::unique_ptr<Map> m = std::move(pending.back());
        pending.pop_back();
        for (auto &entry : *m)
          for (auto &v : entry.second.oldestFirst())
            if (auto *sub = std::get_if<Box>(&v.value.v_); sub && sub->map)
              pending.push_back(std::move(sub->map));
      }
    }
  };
  std::variant<std::monostate, T, Box> v_;
};

// The reference time of a view: At t (a time; latestStoryTime for "latest")
// or Merged (all times together).
class TimeSpec {
public:
  static TimeSpec At(TimeStamp t) { return TimeSpec(t, false); }
  static TimeSpec Merged() { return TimeSpec(0, true); }
  bool isMerged() const { return merged_; }
  // REQUIRES: !isMerged().
  TimeStamp at() const { return at_; }
  bool operator==(const TimeSpec &) const = default;

private:
  TimeSpec(TimeStamp t, bool m) : at_(t), merged_(m) {}
  TimeStamp at_;
  bool merged_;
};

// ---------------------------------------------------------------- keys
// A path split after each run of '/': a leading run is an element of its
// own, every later element keeps the run that ends it. "a//b/" gives "a//"
// and "b/"; "/a/b" gives "/", "a/" and "b"; "" gives nothing.
std::vector<std::string_view> splitPathElements(std::string_view path);
// One element without its trailing run of '/' (an element made only of '/'
// stays as it is).
std::string_view trimPathElement(std::string_view element);
// The key of one element of a split path (its UTF-8 bytes).
std::string storyKey(std::string_view element);
// The keys of a path, first component first: "dir/sub//file" gives
// "dir", "sub", "file"; "/" gives "/".
std::vector<std::string> storyKeys(std::string_view path);

// A directory holding each (name, story) pair under the bytes of the whole
// name (separators included); a later pair replaces an earlier one.
template <class T>
StoryTree<T> storyDirFromList(std::vector<std::pair<std::string, Story<StoryTree<T>>>> pairs) {
  typename StoryTree<T>::Map m;
  for (auto &[name, story] : pairs)
    m.insert_or_assign(PathKey(name), std::move(story));
  return StoryTree<T>::Dir(std::move(m));
}

// The story under `key`, made empty when there is none.
template <class T> Story<StoryTree<T>> &storyEntry(StoryMap<T> &m, std::string_view key) {
  return m.entry(key);
}

// The story stored under exactly the key `key`, or null.
template <class T>
const Story<StoryTree<T>> *lookupChild(std::string_view key, const StoryMap<T> &m) {
  return m.lookup(key);
}

} // namespace gvm
