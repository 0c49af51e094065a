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

// As deep as the deepest path the system can name (PATH_MAX, 4096 bytes,
// holds at most 2048 components). Readers refuse directories nested deeper;
// changes on longer paths are a broken invariant. Copying, comparing and
// freeing walk a tree without recursion; views, encodings and printing
// recurse, and within this bound fit the stack of an ordinary thread.
inline constexpr int maxStoryDepth = 2048;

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

  // A story from versions listed oldest first.
  static Story fromOldestFirst(std::vector<Version> versions) {
    Story s;
    if (versions.size() == 1)
      s.v_.template emplace<Version>(std::move(versions.front()));
    else if (!versions.empty())
      s.v_ = std::move(versions);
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

  // Comparing and copying walk the tree without recursion (as freeing
  // does), so that the deepest tree the readers accept fits on the stack of
  // any thread.
  friend bool operator==(const StoryTree &a, const StoryTree &b) {
    if (!sameNode(a, b))
      return false;
    if (!a.isDir())
      return true;
    // The order of the checks does not matter here: pairs of directories
    // still to compare wait in a list.
    std::vector<std::pair<const Map *, const Map *>> todo{{&a.children(), &b.children()}};
    while (!todo.empty()) {
      auto [x, y] = todo.back();
      todo.pop_back();
      if (x->size() != y->size())
        return false;
      for (auto ix = x->begin(), iy = y->begin(); ix != x->end(); ++ix, ++iy) {
        auto vx = ix->second.oldestFirst(), vy = iy->second.oldestFirst();
        if (!(ix->first == iy->first) || vx.size() != vy.size())
          return false;
        for (size_t i = 0; i < vx.size(); ++i) {
          if (vx[i].time != vy[i].time || !sameNode(vx[i].value, vy[i].value))
            return false;
          if (vx[i].value.isDir())
            todo.emplace_back(&vx[i].value.children(), &vy[i].value.children());
        }
      }
    }
    return true;
  }
  // Void < File < Dir; files by payload; directories as their ascending
  // lists of (name, story).
  friend std::compare_three_way_result_t<T>
  operator<=>(const StoryTree &a, const StoryTree &b) requires std::three_way_comparable<T> {
    return compareTrees(a, b);
  }

private:
  // A directory's map behind one pointer, copied deeply with the tree.
  struct Box {
    std::unique_ptr<Map> map;
    explicit Box(Map m) : map(std::make_unique<Map>(std::move(m))) {}
    Box(const Box &o) : map(std::make_unique<Map>()) { copyDirs(*o.map, *map); }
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

  // Fills `to` with a deep copy of `from`: each directory's entries are
  // copied with their subdirectories empty, which are filled in turn.
  static void copyDirs(const Map &from, Map &to) {
    std::vector<std::pair<const Map *, Map *>> todo{{&from, &to}};
    // A file or Void as it is; a directory empty, its map left to do (it
    // stays at its address when the tree holding it moves).
    auto shallow = [&](const StoryTree &x) {
      if (!x.isDir())
        return x;
      StoryTree d = Dir();
      todo.emplace_back(&x.children(), &d.children());
      return d;
    };
    auto story = [&](const ChildStory &s) {
      auto versions = s.oldestFirst();
      if (versions.size() == 1)
        return ChildStory::one({versions.front().time, shallow(versions.front().value)});
      std::vector<Version> vs;
      vs.reserve(versions.size());
      for (const Version &v : versions)
        vs.push_back({v.time, shallow(v.value)});
      return ChildStory::fromOldestFirst(std::move(vs));
    };
    while (!todo.empty()) {
      auto [src, dst] = todo.back();
      todo.pop_back();
      *dst = src->copyWith(story);
    }
  }

  // The same constructor, and for files equal payloads (directories are
  // not looked into).
  static bool sameNode(const StoryTree &x, const StoryTree &y) {
    return x.v_.index() == y.v_.index() && (!x.isFile() || x.payload() == y.payload());
  }

  // <=>, walking both trees in step with one frame per open pair of
  // directories.
  static std::compare_three_way_result_t<T> compareTrees(const StoryTree &a, const StoryTree &b) {
    using R = std::compare_three_way_result_t<T>;
    using It = typename Map::const_iterator;
    struct Frame {
      It ia, ea, ib, eb;
      bool open = false;                   // the current entries' names are equal
      std::span<const Version> va{}, vb{}; // their versions, oldest first
      size_t v = 0;                        // the next version to compare, counted from the newest
    };
    std::vector<Frame> stack;
    auto nodes = [&](const StoryTree &x, const StoryTree &y) -> R {
      if (auto c = x.v_.index() <=> y.v_.index(); c != 0)
        return static_cast<R>(c);
      if (x.isFile())
        return x.payload() <=> y.payload();
      if (x.isDir())
        stack.push_back(Frame{x.children().begin(), x.children().end(), y.children().begin(),
                              y.children().end()});
      return R::equivalent;
    };
    if (R c = nodes(a, b); c != 0)
      return c;
    while (!stack.empty()) {
      Frame &f = stack.back();
      if (!f.open) {
        if (f.ia == f.ea || f.ib == f.eb) {
          if (auto c = (f.ia != f.ea) <=> (f.ib != f.eb); c != 0)
            return static_cast<R>(c);
          stack.pop_back();
          continue;
        }
        if (auto c = f.ia->first <=> f.ib->first; c != 0)
          return static_cast<R>(c);
        f.open = true;
        f.va = f.ia->second.oldestFirst();
        f.vb = f.ib->second.oldestFirst();
        f.v = 0;
      }
      if (f.v == f.va.size() || f.v == f.vb.size()) {
        if (auto c = (f.v != f.va.size()) <=> (f.v != f.vb.size()); c != 0)
          return static_cast<R>(c);
        ++f.ia;
        ++f.ib;
        f.open = false;
        continue;
      }
      const Version &x = f.va[f.va.size() - 1 - f.v], &y = f.vb[f.vb.size() - 1 - f.v];
      ++f.v;
      if (auto c = x.time <=> y.time; c != 0)
        return static_cast<R>(c);
      if (R c = nodes(x.value, y.value); c != 0) // may push a frame: f is stale
        return c;
    }
    return R::equivalent;
  }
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
// The keys of a path, first component first: its components as splitPath
// makes them (a leading run of '/' as written), each its UTF-8 bytes.
// "dir/sub//file" gives "dir", "sub", "file"; "//a" gives "//", "a".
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
