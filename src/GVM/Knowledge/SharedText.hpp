// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An immutable Text held by shared ownership, so that one storage id is kept
// once in memory for all the sightings of all the files on that storage.
// Compares, orders and prints as its text.
//
// A handle is one pointer (every sighting of every content holds one) to a
// heap block of the text and its reference count. Copies live on several
// threads (the readers of a cache fill in parallel), so the count is atomic:
// a copy adds with relaxed order and a release subtracts with acquire-release
// order, so the one that drops the last reference has seen every other
// thread's use of the block before it frees it (on the count itself, not by
// a fence, which ThreadSanitizer does not follow). The empty text is one block of static
// storage that is never counted nor freed; a moved-from handle holds it.

#include "GVM/Text.hpp"

#include <atomic>
#include <compare>
#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace gvm {

class SharedText {
  struct Block {
    std::atomic<uint64_t> refs; // 64 bits: millions of sightings share one id
    bool immortal; // the shared empty block: not counted, never freed
    const Text text;
  };

public:
  SharedText() noexcept : p_(empty()) {}
  explicit SharedText(Text t) : p_(new Block{{1}, false, std::move(t)}) {}
  SharedText(const SharedText &o) noexcept : p_(o.p_) { retain(p_); }
  SharedText(SharedText &&o) noexcept : p_(std::exchange(o.p_, empty())) {}
  SharedText &operator=(const SharedText &o) noexcept {
    retain(o.p_); // first, so that assigning a handle to itself keeps its block
    release(std::exchange(p_, o.p_));
    return *this;
  }
  SharedText &operator=(SharedText &&o) noexcept {
    if (this != &o)
      release(std::exchange(p_, std::exchange(o.p_, empty())));
    return *this;
  }
  ~SharedText() { release(p_); }

  const Text &str() const { return p_->text; }
  operator std::string_view() const { return p_->text; }
  // The same stored block (not only an equal text).
  bool sharesWith(const SharedText &o) const { return p_ == o.p_; }
  const void *block() const { return p_; }
  // The bytes of the heap block of a non-empty text, beside its string's own.
  static constexpr size_t kBlockBytes = sizeof(Block);

  bool operator==(const SharedText &o) const { return p_ == o.p_ || p_->text == o.p_->text; }
  std::strong_ordering operator<=>(const SharedText &o) const {
    return p_->text.compare(o.p_->text) <=> 0;
  }

private:
  static Block *empty() noexcept {
    // Never destroyed, so a handle in an object destroyed at exit stays sound.
    alignas(Block) static unsigned char storage[sizeof(Block)];
    static Block *const e = new (storage) Block{{0}, true, Text()};
    return e;
  }
  static void retain(Block *b) noexcept {
    if (!b->immortal)
      b->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Block *b) noexcept {
    if (b->immortal)
      return;
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete b;
  }

  Block *p_;
};

static_assert(sizeof(SharedText) == 8);

// One SharedText per distinct text: the storage ids of a known data. Not
// part of any value (two pools always compare equal); it only makes equal
// ids share their block.
class SharedTextPool {
public:
  const SharedText &intern(std::string_view t) {
    // Readers meet the ids file after file, mostly the same one in a row.
    if (last_.str() == t && !pool_.empty())
      return last_;
    auto it = pool_.find(t);
    if (it == pool_.end()) {
      SharedText s{Text(t)};
      std::string_view key = s.str(); // points into the shared block
      it = pool_.emplace(key, std::move(s)).first;
    }
    last_ = it->second;
    return last_;
  }
  bool operator==(const SharedTextPool &) const { return true; }

private:
  std::unordered_map<std::string_view, SharedText> pool_;
  SharedText last_; // the id interned last (a copy of its pool entry)
};

} // namespace gvm
