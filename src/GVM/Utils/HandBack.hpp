// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader that alone reads a stretch of its input, and never again, hands
// back what it has read a stretch at a time (BeReader / LeReader::handBack:
// only where the input's source allows it, ReadyPrefix). A split read that
// fails after handing back is not read again over the same input
// (trySplitReadOf).

#include <algorithm>
#include <cstddef>

namespace gvm {

// The bytes from the reader's offset to `end` are its alone: step() after
// each record hands back what lies behind it once that is a stretch long,
// done() the rest read so far. Never past `end`: what follows is another
// reader's.
template <class Reader> class HandBackBehind {
public:
  HandBackBehind(const Reader &r, size_t end) : from_(r.offset()), end_(end) {}
  void step(const Reader &r) {
    if (r.offset() - from_ >= kStretch)
      done(r);
  }
  void done(const Reader &r) {
    r.handBack(from_, end_);
    from_ = std::min(r.offset(), end_);
  }

private:
  static constexpr size_t kStretch = size_t{256} << 10;
  size_t from_, end_;
};

} // namespace gvm
