// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value computed at most once, at its first read, for one computation.

#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace gvm {

namespace detail {
template <class T> struct IsExpected : std::false_type {};
template <class V, class E> struct IsExpected<std::expected<V, E>> : std::true_type {};
} // namespace detail

// Pending on an action until the first get(), which runs it and keeps the
// value; later reads give that value without running it again. When the
// action fails (throws, or yields a failed Result) the read gives the
// failure and the cell stays pending, so the next read tries again.
// Belongs to one computation: not for sharing between threads.
template <class T> class CachedValue {
public:
  explicit CachedValue(std::function<T()> action) : action_(std::move(action)) {}

  const T &get() {
    if (!value_) {
      T v = action_();
      if constexpr (detail::IsExpected<T>::value) {
        if (!v) {
          failure_ = std::move(v);
          return *failure_;
        }
      }
      value_.emplace(std::move(v));
      action_ = nullptr;
    }
    return *value_;
  }

  bool ready() const { return value_.has_value(); }

private:
  std::function<T()> action_;
  std::optional<T> value_;
  std::optional<T> failure_; // the last failed Result, for the reference get() gives
};

// Runs body with a fresh cell pending on action; the cell ends with the body,
// so another runCached runs the action again.
template <class A, class B> auto runCached(A &&action, B &&body) {
  CachedValue<std::invoke_result_t<A &>> cell(std::forward<A>(action));
  return body(cell);
}

} // namespace gvm
