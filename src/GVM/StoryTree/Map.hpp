// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mapping the payloads of story trees and the values of stories. The shape
// stays: every name, time, Void and empty directory is kept.

#include "GVM/StoryTree/Types.hpp"

#include <type_traits>

namespace gvm {

// Each version (t, v) becomes (t, f(v)).
template <class V, class F> auto mapStory(F &&f, const Story<V> &s) {
  using U = std::decay_t<std::invoke_result_t<F &, const V &>>;
  Story<U> out;
  for (const auto &v : s.oldestFirst())
    out.pushNewest({v.time, f(v.value)});
  return out;
}

// Every File payload x becomes f(x).
template <class T, class F> auto mapStoryTree(F &&f, const StoryTree<T> &t) {
  using U = std::decay_t<std::invoke_result_t<F &, const T &>>;
  switch (t.kind()) {
  case StoryTree<T>::Kind::Void:
    return StoryTree<U>::Void();
  case StoryTree<T>::Kind::File:
    return StoryTree<U>::File(f(t.payload()));
  case StoryTree<T>::Kind::Dir:
    break;
  }
  StoryMap<U> m;
  m.reserve(t.children().size());
  for (const auto &[name, story] : t.children())
    m.assignAscending(
        name, mapStory([&](const StoryTree<T> &sub) { return mapStoryTree(f, sub); }, story));
  return StoryTree<U>::Dir(std::move(m));
}

// Every value (payload) replaced by c.
template <class V, class C> auto fillStory(const C &c, const Story<V> &s) {
  return mapStory([&](const V &) { return c; }, s);
}
template <class T, class C> auto fillStoryTree(const C &c, const StoryTree<T> &t) {
  return mapStoryTree([&](const T &) { return c; }, t);
}

} // namespace gvm
