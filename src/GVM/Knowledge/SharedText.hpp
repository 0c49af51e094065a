// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An immutable Text held by shared ownership, so that one storage id is kept
// once in memory for all the sightings of all the files on that storage.
// Compares, orders and prints as its text.

#include "GVM/Text.hpp"

#include <compare>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace gvm {

class SharedText {
public:
  SharedText() : p_(empty()) {}
  explicit SharedText(Text t) : p_(std::make_shared<const Text>(std::move(t))) {}

  const Text &str() const { return *p_; }
  operator std::string_view() const { return *p_; }
  // The same stored block (not only an equal text).
  bool sharesWith(const SharedText &o) const { return p_ == o.p_; }
  const void *block() const { return p_.get(); }

  bool operator==(const SharedText &o) const { return p_ == o.p_ || *p_ == *o.p_; }
  std::strong_ordering operator<=>(const SharedText &o) const { return p_->compare(*o.p_) <=> 0; }

private:
  static const std::shared_ptr<const Text> &empty() {
    static const std::shared_ptr<const Text> e = std::make_shared<const Text>();
    return e;
  }
  std::shared_ptr<const Text> p_;
};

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
