// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StoryDirMap: the children of one story-tree directory, an ordered map from
// PathKey (unsigned byte order) to a value.
//
// A storage holds millions of names, most in directories of a few entries,
// some in directories of 10,000 and more filled in readdir (hash) order. A
// node-based map pays a heap block and a rebalance per entry; a single
// sorted vector pays a move of half the directory per out-of-order insert.
// Here the entries ascend through a list of chunks, each a vector of at most
// kMaxChunk entries (a small directory is one chunk): finding a key is a
// binary search over the chunks' last keys, then inside one chunk; an
// insert moves at most one chunk's tail, and a full chunk splits in two.
// Appending past the last key (readers of stored trees, scans in name
// order) fills each chunk to the brim and starts the next.
//
// References to values stay valid until the next insert into the same map.

#include "GVM/StoryTree/PathKey.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace gvm {

template <class V> class StoryDirMap {
public:
  using key_type = PathKey;
  using mapped_type = V;
  using value_type = std::pair<PathKey, V>;
  using size_type = size_t;
  // Big enough that a directory of 100,000 names needs few chunks, small
  // enough that an insert moves little.
  static constexpr size_t kMaxChunk = 64;

private:
  using Chunk = std::vector<value_type>;

public:
  template <bool Const> class Iter {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = StoryDirMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type &, value_type &>;
    using pointer = std::conditional_t<Const, const value_type *, value_type *>;
    using ChunkPtr = std::conditional_t<Const, const Chunk *, Chunk *>;

    Iter() = default;
    Iter(ChunkPtr chunks, size_t c, size_t i) : chunks_(chunks), c_(c), i_(i) {}
    operator Iter<true>() const { return {chunks_, c_, i_}; } // NOLINT: as std iterators

    reference operator*() const { return chunks_[c_][i_]; }
    pointer operator->() const { return &chunks_[c_][i_]; }
    Iter &operator++() {
      if (++i_ == chunks_[c_].size()) {
        ++c_;
        i_ = 0;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iter &a, const Iter &b) { return a.c_ == b.c_ && a.i_ == b.i_; }

  private:
    ChunkPtr chunks_ = nullptr;
    size_t c_ = 0, i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  StoryDirMap() = default;
  // As std::map: the first of two pairs with one key is kept.
  StoryDirMap(std::initializer_list<value_type> pairs) {
    for (const auto &[k, v] : pairs) {
      auto at = locate(k);
      if (!at.found)
        insertAt(at, k, v);
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // An empty map may hold one reserved, empty chunk: begin is then end.
  iterator begin() { return size_ == 0 ? end() : iterator{chunks_.data(), 0, 0}; }
  iterator end() { return {chunks_.data(), chunks_.size(), 0}; }
  const_iterator begin() const { return size_ == 0 ? end() : const_iterator{chunks_.data(), 0, 0}; }
  const_iterator end() const { return {chunks_.data(), chunks_.size(), 0}; }

  // The value under exactly `key`, or null.
  const V *lookup(std::string_view key) const {
    auto at = locate(key);
    return at.found ? &chunks_[at.c][at.i].second : nullptr;
  }
  V *lookup(std::string_view key) {
    auto at = locate(key);
    return at.found ? &chunks_[at.c][at.i].second : nullptr;
  }
  const_iterator find(std::string_view key) const {
    auto at = locate(key);
    return at.found ? const_iterator(chunks_.data(), at.c, at.i) : end();
  }
  bool contains(std::string_view key) const { return lookup(key) != nullptr; }
  // Throws std::out_of_range when the key is absent.
  const V &at(std::string_view key) const {
    if (const V *v = lookup(key))
      return *v;
    throw std::out_of_range("StoryDirMap::at");
  }

  // The value under `key`, made (value-initialised) when there is none.
  V &entry(std::string_view key) {
    if (PathKey::fitsInline(key)) {
      PathKey probe(key); // key against inline key is the fast comparison
      auto at = locate(probe);
      return at.found ? chunks_[at.c][at.i].second : insertAt(at, std::move(probe), V());
    }
    auto at = locate(key);
    return at.found ? chunks_[at.c][at.i].second : insertAt(at, PathKey(key), V());
  }

  // Stores v under key, replacing what was there.
  V &insert_or_assign(PathKey key, V v) {
    auto at = locate(key);
    if (at.found)
      return chunks_[at.c][at.i].second = std::move(v);
    return insertAt(at, std::move(key), std::move(v));
  }
  // As insert_or_assign, in constant time when key comes after every key
  // held (input in ascending order).
  V &assignAscending(PathKey key, V v) {
    if (size_ == 0 || chunks_.back().back().first < key)
      return insertAt(Where{chunks_.empty() ? 0 : chunks_.size() - 1,
                            chunks_.empty() ? 0 : chunks_.back().size(), false},
                      std::move(key), std::move(v));
    return insert_or_assign(std::move(key), std::move(v));
  }
  // Room for up to n entries in an empty map's first chunk. n must be bound
  // by the input at hand (a reader's remaining bytes), never a stored count
  // alone.
  void reserve(size_t n) {
    if (!chunks_.empty() || n == 0)
      return;
    chunks_.emplace_back().reserve(std::min(n, kMaxChunk));
  }

  // The map with the same keys in the same chunks, each value copy(value):
  // a copy made without comparing keys.
  template <class F> StoryDirMap copyWith(F &&copy) const {
    StoryDirMap out;
    out.chunks_.reserve(chunks_.size());
    for (const Chunk &c : chunks_) {
      Chunk &to = out.chunks_.emplace_back();
      to.reserve(c.size());
      for (const value_type &e : c)
        to.emplace_back(e.first, copy(e.second));
    }
    out.size_ = size_;
    return out;
  }

  // Calls f(bytes) for each heap block the map itself holds (not those of
  // its keys and values).
  template <class F> void forEachBlock(F &&f) const {
    if (chunks_.capacity() != 0)
      f(chunks_.capacity() * sizeof(Chunk));
    for (const Chunk &c : chunks_)
      if (c.capacity() != 0)
        f(c.capacity() * sizeof(value_type));
  }

  friend bool operator==(const StoryDirMap &a, const StoryDirMap &b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

private:
  struct Where {
    size_t c, i;
    bool found;
  };

  // Where `key` is or would go: chunk c and index i in it. In an empty map
  // (0, 0); past every key, the end of the last chunk.
  template <class K> Where locate(const K &key) const {
    if (size_ == 0)
      return {0, 0, false};
    // The first chunk whose last key is not below `key`.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (chunks_[mid].back().first < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == chunks_.size())
      return {lo - 1, chunks_.back().size(), false};
    const Chunk &ch = chunks_[lo];
    auto it = std::partition_point(ch.begin(), ch.end(),
                                   [&](const value_type &e) { return e.first < key; });
    return {lo, static_cast<size_t>(it - ch.begin()), it != ch.end() && it->first == key};
  }

  V &insertAt(Where at, PathKey key, V v) {
    ++size_;
    if (chunks_.empty())
      chunks_.emplace_back();
    Chunk *ch = &chunks_[at.c];
    if (ch->size() == kMaxChunk) {
      if (at.c + 1 == chunks_.size() && at.i == kMaxChunk) {
        // Ascending input: a fresh chunk, the full one stays full.
        chunks_.emplace_back().reserve(kMaxChunk);
        return chunks_.back().emplace_back(std::move(key), std::move(v)).second;
      }
      if (at.i == 0) {
        // Between two chunks: the previous one takes the entry if it has
        // room; otherwise (descending input) a fresh chunk goes between.
        if (at.c > 0 && chunks_[at.c - 1].size() < kMaxChunk)
          return chunks_[at.c - 1].emplace_back(std::move(key), std::move(v)).second;
        Chunk fresh;
        fresh.reserve(kMaxChunk);
        fresh.emplace_back(std::move(key), std::move(v));
        return chunks_
            .insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at.c), std::move(fresh))
            ->front()
            .second;
      }
      // Split the full chunk in halves.
      const size_t half = kMaxChunk / 2;
      Chunk upper;
      upper.reserve(kMaxChunk);
      upper.insert(upper.end(), std::make_move_iterator(ch->begin() + half),
                   std::make_move_iterator(ch->end()));
      ch->erase(ch->begin() + half, ch->end());
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at.c) + 1, std::move(upper));
      ch = &chunks_[at.c];
      if (at.i > half) {
        ch = &chunks_[at.c + 1];
        at.i -= half;
      }
    }
    return ch
        ->emplace(ch->begin() + static_cast<std::ptrdiff_t>(at.i), std::move(key), std::move(v))
        ->second;
  }

  std::vector<Chunk> chunks_; // none empty, but for a reserved first chunk
  size_t size_ = 0;
};

} // namespace gvm
