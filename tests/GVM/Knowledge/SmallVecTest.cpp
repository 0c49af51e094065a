// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/SmallVec.hpp"

#include "GVM/Knowledge/FileData.hpp"
#include "GVM/Knowledge/PriorityMultiset.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace gvm {
namespace {

using Entry = PriorityMultiset::Entry;

// Sightings whose paths take every form of a key (inline lengths 0..16,
// 16 bytes and more on the heap) and whose ids live on the heap.
Sighting sighting(uint64_t k) {
  std::string path(k % 20, static_cast<char>('a' + k % 7));
  if (k % 20 == 19)
    path = std::string(15, 'p') + static_cast<char>(0x80 + k % 16); // its last byte no form byte
  return Sighting{SharedText("storage-id-kept-on-the-heap-" + std::to_string(k % 3)), PathKey(path)};
}
Entry entry(uint64_t k) {
  Priority ps[] = {Priority::skip(), Priority::defaultPriority(), Priority::numbered(static_cast<int64_t>(k)),
                   Priority::asManyAsPossible()};
  return {ps[k % 4], static_cast<int64_t>(k)};
}

template <class T> void checkSame(const SmallVec<T> &v, const std::vector<T> &model) {
  ASSERT_EQ(std::vector<T>(v.begin(), v.end()), model);
  EXPECT_EQ(v.size(), model.size());
  EXPECT_EQ(v.empty(), model.empty());
  if (!model.empty()) {
    EXPECT_EQ(v.back(), model.back());
  }
  if (model.size() <= 1) {
    EXPECT_EQ(v.heapBytes(), 0u);
  } else {
    EXPECT_GE(v.heapBytes(), model.size() * sizeof(T));
  }
}

// The sequences that keep their form in an element's spare byte follow a
// vector through random insertions, erasures, copies and moves; every value
// of the form byte meets every form of the sequence.
template <class T, class Make> void followVectorModel(Make make) {
  static_assert(sizeof(SmallVec<T>) == sizeof(T));
  for (uint64_t seed : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    SmallVec<T> v;
    std::vector<T> model;
    uint64_t keys = seed * 7;
    for (int step = 0; step < 800; ++step) {
      SCOPED_TRACE(step);
      T x = make(rng() % keys);
      switch (below(10)) {
      case 0:
      case 1: {
        size_t at = below(model.size() + 1);
        EXPECT_EQ(*v.insert(v.begin() + at, x), x);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), x);
        break;
      }
      case 2:
        v.push_back(x);
        model.push_back(x);
        break;
      case 3:
        v.assignOne(x);
        model.assign(1, x);
        break;
      case 4: {
        SmallVec<T> copy(v);
        EXPECT_EQ(copy, v);
        v = SmallVec<T>(model);
        EXPECT_EQ(copy, v);
        SmallVec<T> &self = v;
        v = self;
        v = copy;
        break;
      }
      case 5: {
        SmallVec<T> moved(std::move(v));
        checkSame(v, {});
        checkSame(moved, model);
        SmallVec<T> other(std::vector<T>{x});
        other = std::move(moved);
        v = std::move(other);
        break;
      }
      case 6:
        if (seed % 2 == 0)
          while (!v.empty()) {
            size_t at = below(model.size());
            v.erase(v.begin() + at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          }
        break;
      default:
        if (!model.empty()) {
          size_t at = below(model.size());
          v.erase(v.begin() + at);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      checkSame(v, model);
    }
  }
}

TEST(KnowledgeSmallVec, SightingsFollowAVectorModel) { followVectorModel<Sighting>(sighting); }
TEST(KnowledgeSmallVec, PriorityEntriesFollowAVectorModel) { followVectorModel<Entry>(entry); }

} // namespace
} // namespace gvm
