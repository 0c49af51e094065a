// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value held by shared ownership and copied only when it is changed while
// shared. The application state keeps its two large parts (the operation
// environment with its file-id registry, and the knowledge) this way, so a
// copy of the state (a save taken around a file operation, the snapshot of a
// background task) costs two reference counts, and the first change made
// while such a copy lives copies the part once.
//
// Threads: copies may be read on other threads (a background task's
// snapshot). The owner changes a part in place only when no other copy
// holds it; the change must then come after the other thread's last read,
// which its release of the reference (an acquire-release decrement of the
// count) publishes. The owner acquires it on that same count: a copy made
// and dropped at once is an acquire-release increment and decrement, which
// read the other thread's decrement. (An acquire fence after the count's
// relaxed read would do too, but ThreadSanitizer does not see fences.)

#include <memory>
#include <utility>

namespace gvm {

template <class T> class CopyOnWrite {
public:
  CopyOnWrite() = default;
  explicit CopyOnWrite(std::shared_ptr<T> p) : p_(std::move(p)) {}
  template <class U> explicit CopyOnWrite(std::unique_ptr<U> p) : p_(std::move(p)) {}

  // REQUIRES (all readers and edit): a value is held.
  const T &get() const { return *p_; }
  const T &operator*() const { return *p_; }
  const T *operator->() const { return p_.get(); }

  // The value for a change in place: first a private copy when another
  // copy of this holder shares it. The reference is valid until the holder
  // is assigned or copied.
  T &edit() {
    if (p_.use_count() != 1)
      p_ = copyOf(*p_);
    else
      (void)std::shared_ptr<T>(p_); // acquires the last release of a copy
    return *p_;
  }

  // Both hold the very same value (no copy was made between them).
  bool sharesWith(const CopyOnWrite &o) const { return p_ == o.p_; }

private:
  static std::shared_ptr<T> copyOf(const T &v) {
    if constexpr (requires { v.clone(); })
      return std::shared_ptr<T>(v.clone());
    else
      return std::make_shared<T>(v);
  }

  std::shared_ptr<T> p_;
};

} // namespace gvm
