// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-line printed form of story trees and stories, for debugging (the
// knowledge base's printed form of its known data uses it).
//
//   Void                          never parenthesised
//   File <payload at 11>          "(...)" at precedence 11 or more
//   Dir (fromList [(name,story),...])   the same; names quoted byte by byte
//   story: [(time,value at 0),...]      never parenthesised
//
// A payload printer is called as show(out, precedence, payload).

#include "GVM/Show.hpp"
#include "GVM/StoryTree/Types.hpp"

#include <string>

namespace gvm {

template <class V, class ShowV>
void showStory(std::string &out, const Story<V> &s, ShowV &&showValue) {
  showsList(out, s, [&](std::string &o, const StoryVersion<V> &v) {
    o += '(';
    o += std::to_string(v.time);
    o += ',';
    showValue(o, 0, v.value);
    o += ')';
  });
}

template <class T, class ShowP>
void showStoryTree(std::string &out, int prec, const StoryTree<T> &t, ShowP &&showPayload) {
  switch (t.kind()) {
  case StoryTree<T>::Kind::Void:
    out += "Void";
    return;
  case StoryTree<T>::Kind::File:
    showParen(out, prec >= kArgPrec, [&] {
      out += "File ";
      showPayload(out, kArgPrec, t.payload());
    });
    return;
  case StoryTree<T>::Kind::Dir:
    showParen(out, prec >= kArgPrec, [&] {
      out += "Dir ";
      showsMap(
          out, kArgPrec, t.children(),
          [](std::string &o, const PathKey &k) { showsBytes(o, k.view()); },
          [&](std::string &o, const Story<StoryTree<T>> &s) {
            showStory(o, s, [&](std::string &o2, int p, const StoryTree<T> &sub) {
              showStoryTree(o2, p, sub, showPayload);
            });
          });
    });
    return;
  }
}

// The printed form at precedence 0 as a text of its own.
template <class T, class ShowP>
std::string showStoryTree(const StoryTree<T> &t, ShowP &&showPayload) {
  std::string out;
  showStoryTree(out, 0, t, showPayload);
  return out;
}

// "[tree,...]" and "[story,...]", each element at precedence 0.
template <class T, class ShowP>
std::string showStoryTreeList(const std::vector<StoryTree<T>> &ts, ShowP &&showPayload) {
  std::string out;
  showsList(out, ts,
            [&](std::string &o, const StoryTree<T> &t) { showStoryTree(o, 0, t, showPayload); });
  return out;
}
template <class V, class ShowV>
std::string showStoryList(const std::vector<Story<V>> &ss, ShowV &&showValue) {
  std::string out;
  showsList(out, ss, [&](std::string &o, const Story<V> &s) { showStory(o, s, showValue); });
  return out;
}

// The printer of file indexes (and other integers): decimal, negative
// numbers parenthesised above precedence 6.
inline constexpr auto showsIntPayload = [](std::string &out, int prec, int64_t n) {
  showsInt(out, prec, n);
};

} // namespace gvm
