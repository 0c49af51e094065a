// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/SortedSet.hpp"
#include "GVM/Knowledge/SmallVec.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace gvm {
namespace {

// Strings long enough to live on the heap, so that the sanitizers see every
// element that is read after it was freed or moved from.
std::string element(uint64_t k) { return "element-on-the-heap-" + std::to_string(k); }

// A run of random operations; erasing weighs `erase` against one insertion,
// and every `burst` steps everything is erased (down to empty and up again).
struct OpMix {
  const char *name;
  uint64_t seed;
  uint64_t keys; // elements drawn from element(0 .. keys-1)
  int steps;
  // Widens the range an operation is drawn from: with 3 the vector test draws 0 to 8, and 6, 7 and
  // 8 each erase one element.
  int erase;
  // 0 turns bursts off and has to be tested before it is used as a divisor; with 7, steps 0, 7, 14
  // and so on erase everything.
  int burst;
};

// The number of keys bounds the size of a set but not of a vector: with 2 keys a set moves between
// zero, one and two elements, while a vector can grow through duplicates.
const OpMix kMixes[] = {
    {"singles", 1, 2, 400, 1, 7},  {"one-two-none", 2, 3, 600, 2, 0},
    {"growing", 3, 64, 800, 1, 0}, {"draining", 4, 16, 800, 3, 0},
    {"bursts", 5, 40, 800, 1, 23},
};

template <class V> std::vector<std::string> items(const V &v) { return {v.begin(), v.end()}; }

// Runs after every step. A failed ASSERT_EQ leaves only this helper, so the caller's loop goes on
// with its next step.
template <class Vec> void checkSame(const Vec &v, const std::vector<std::string> &model) {
  ASSERT_EQ(items(v), model);
  EXPECT_EQ(v.size(), model.size());
  EXPECT_EQ(v.empty(), model.empty());
  EXPECT_EQ(v.begin() == v.end(), model.empty());
  if (!model.empty()) {
    EXPECT_EQ(v.back(), model.back());
  }
  // A sequence of at most one element holds no heap array.
  if (model.size() <= 1) {
    // The one string may own heap memory of its own; the count covers only the sequence's array.
    EXPECT_EQ(v.heapBytes(), 0u);
  }
}

TEST(KnowledgeSmallVec, FollowsAVectorModel) {
  for (const OpMix &mix : kMixes) {
    SCOPED_TRACE(mix.name);
    std::mt19937_64 rng(mix.seed);
    // n must not be 0, as it is a divisor; callers add 1 or first check that there is something to
    // erase.
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    SmallVec<std::string> v;
    std::vector<std::string> model;
    for (int step = 0; step < mix.steps; ++step) {
      SCOPED_TRACE(step);
      size_t op = below(6 + static_cast<size_t>(mix.erase));
      std::string x = element(rng() % mix.keys);
      if (mix.burst && step % mix.burst == 0) {
        while (!v.empty())
          v.erase(v.begin() + below(v.size()));
        model.clear();
      } else if (op == 0) {
        // The extra 1 lets the position be the end, which is also the only valid one when the
        // model is empty.
        size_t at = below(model.size() + 1);
        EXPECT_EQ(*v.insert(v.begin() + at, x), x);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), x);
      } else if (op == 1) {
        v.push_back(x);
        model.push_back(x);
      } else if (op == 2) {
        v.assignOne(x);
        model.assign(1, x);
      } else if (op == 3) {
        // The copy must own its elements: it still has to equal v after v was replaced by a
        // sequence built from the model.
        SmallVec<std::string> copy(v);
        EXPECT_EQ(copy, v);
        v = SmallVec<std::string>(model);
        EXPECT_EQ(copy, v);
        v = copy;
      } else if (op == 4) {
        // The moved-from v must still accept an assignment, and the round trip must lose nothing.
        SmallVec<std::string> moved(std::move(v));
        v = std::move(moved);
      } else if (op == 5) {
        // Two equal values in one step take an empty sequence straight past the one-element form,
        // and duplicates must both stay.
        v.push_back(x);
        model.push_back(x);
        v.push_back(x);
        model.push_back(x);
      } else if (!model.empty()) {
        size_t at = below(model.size());
        v.erase(v.begin() + at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      }
      checkSame(v, model);
    }
  }
}

template <class Set>
void checkSet(const Set &s, const std::set<std::string> &model, uint64_t keys) {
  ASSERT_EQ(items(s), items(model));
  EXPECT_EQ(s.size(), model.size());
  EXPECT_EQ(s.empty(), model.empty());
  // Asks for absent keys as well as present ones, so a lookup that finds too much fails too.
  for (uint64_t k = 0; k < keys; ++k)
    EXPECT_EQ(s.contains(element(k)), model.contains(element(k)));
}

template <class Set> void followSetModel(const OpMix &mix) {
  std::mt19937_64 rng(mix.seed);
  Set s;
  std::set<std::string> model;
  for (int step = 0; step < mix.steps; ++step) {
    SCOPED_TRACE(step);
    uint64_t op = rng() % (5 + static_cast<uint64_t>(mix.erase));
    std::string x = element(rng() % mix.keys);
    if (mix.burst && step % mix.burst == 0) {
      for (const auto &y : std::vector<std::string>(model.begin(), model.end()))
        EXPECT_TRUE(s.erase(y));
      model.clear();
    } else if (op <= 1) {
      // Both sides report whether the element was new, so inserting a duplicate must give false.
      EXPECT_EQ(s.insert(x), model.insert(x).second);
    } else if (op == 2) {
      // Builds input that is out of order and holds a duplicate: from a model of a and c with x =
      // b it is c, a, b, c, which must become a, b, c.
      std::vector<std::string> any(model.rbegin(), model.rend());
      any.push_back(x);
      if (!any.empty())
        any.push_back(any.front());
      s = Set::fromUnordered(any);
      model.insert(x);
    } else if (op == 3) {
      s = Set::fromOne(x);
      model = {x};
    } else if (op == 4) {
      Set copy = s;
      EXPECT_EQ(copy, s);
      // Emptying s before copying back shows that the copy does not depend on the elements of s.
      s = Set();
      s = copy;
    } else {
      EXPECT_EQ(s.erase(x), model.erase(x) == 1);
    }
    checkSet(s, model, mix.keys);
  }
}

TEST(KnowledgeSortedSet, FollowsASetModel) {
  for (const OpMix &mix : kMixes) {
    SCOPED_TRACE(mix.name);
    // The same seed drives both storages, so the set over SmallVec and the one over the default
    // sequence go through identical operations.
    followSetModel<SortedSet<std::string, SmallVec<std::string>>>(mix);
    followSetModel<SortedSet<std::string>>(mix);
  }
}

} // namespace
} // namespace gvm
