// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/BoxedVec.hpp"

#include "GVM/Fields.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace gvm {
namespace {

// Heap strings, so that the sanitizers see an element read after it was
// freed or moved from.
std::string element(uint64_t k) { return "attribute-kept-on-the-heap-" + std::to_string(k); }

using Vec = BoxedVec<std::string>;

// The first check is an ASSERT, which leaves this helper on a mismatch, so the indexing below
// never runs past the end of a shorter v. It leaves the helper alone: the caller's loop goes on to
// its next step.
void checkSame(const Vec &v, const std::vector<std::string> &model) {
  ASSERT_EQ(std::vector<std::string>(v.begin(), v.end()), model);
  EXPECT_EQ(v.size(), model.size());
  EXPECT_EQ(v.empty(), model.empty());
  for (size_t i = 0; i < model.size(); ++i)
    EXPECT_EQ(v[i], model[i]);
  // Empty holds nothing on the heap, however it got there.
  if (model.empty()) {
    EXPECT_EQ(v.begin(), nullptr);
  }
}

TEST(KnowledgeBoxedVec, FollowsAVectorModel) {
  // The handle has to stay eight bytes, one pointer on a 64-bit platform; a further member beside
  // it stops the build.
  static_assert(sizeof(Vec) == 8);
  for (uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    // A fixed seed gives the same sequence on each run, so the seed and step in a failure's trace
    // are enough to repeat it.
    std::mt19937_64 rng(seed);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Vec v;
    std::vector<std::string> model;
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE(step);
      // Seed 1 draws ranges of zero or one element, the other seeds zero to three.
      std::vector<std::string> range(below(seed == 1 ? 2 : 4));
      for (auto &x : range)
        x = element(rng() % 50);
      switch (below(8)) {
      case 0: { // a range before any place, the empty range included
        // The place runs from 0 to the size inclusive, so insertion at the end is covered too.
        // begin() is asked again after the insert, since the old pointer may no longer hold.
        size_t at = below(model.size() + 1);
        std::string *first = v.insert(v.begin() + at, range.begin(), range.end());
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), range.begin(), range.end());
        EXPECT_EQ(first, v.begin() + at);
        break;
      }
      case 1: // what the fold does with a fact's attributes
        v.insert(v.begin(), range.begin(), range.end());
        model.insert(model.begin(), range.begin(), range.end());
        break;
      case 2:
        v.push_back(range.empty() ? element(7) : range.front());
        model.push_back(range.empty() ? element(7) : range.front());
        break;
      case 3: {
        // The contents go from v to copy to other and back into v, so the model stays as it is.
        Vec copy(v);
        EXPECT_EQ(copy, v);
        Vec other;
        other = copy;
        EXPECT_EQ(other, v);
        other = other; // itself
        EXPECT_EQ(other, v);
        v = std::move(other);
        break;
      }
      case 4: {
        // v is only assigned to after the move, never read in between.
        Vec moved(std::move(v));
        checkSame(moved, model);
        v = std::move(moved);
        break;
      }
      case 5:
        // About one step in 32 clears (one in eight, then one in four), which lets the vector grow
        // in between.
        if (below(4) == 0) {
          v.clear();
          model.clear();
        }
        break;
      case 6: {
        Vec other;
        for (auto &x : range)
          other.push_back(x);
        EXPECT_EQ(other == v, range == model);
        break;
      }
      default:
        // An empty model is skipped: below(0) would divide by zero.
        if (!model.empty()) {
          size_t i = below(model.size());
          v[i] += "!";
          model[i] += "!";
        }
      }
      checkSame(v, model);
    }
  }
}

// Stored and printed as the list it replaces, in both encodings.
TEST(KnowledgeBoxedVec, CodedAsAList) {
  for (const std::vector<std::string> &xs :
       {std::vector<std::string>{}, {"a"}, {"b", "", "\xF0\x9F\x98\x80"}}) {
    Vec v;
    v.insert(v.begin(), xs.begin(), xs.end());
    std::string be, be2;
    BeWriter bw(be), bw2(be2);
    putBe(bw, v);
    putBe(bw2, xs);
    // Equal bytes mean that data written from a plain list can be read back as a BoxedVec, which
    // the next lines do.
    ASSERT_EQ(be, be2);
    auto gotBe = runBe(be, [](BeReader &r) { return getBe<Vec>(r); });
    ASSERT_TRUE(gotBe);
    EXPECT_EQ(*gotBe, v);
    std::string le = leEncode([&](LeWriter &w) { putLe(w, v); });
    ASSERT_EQ(le, leEncode([&](LeWriter &w) { putLe(w, xs); }));
    auto gotLe = leDecode(le, [](LeReader &r) { return getLe<Vec>(r); });
    ASSERT_TRUE(gotLe);
    EXPECT_EQ(*gotLe, v);
    EXPECT_EQ(showValue(v), showValue(xs));
  }
}

} // namespace
} // namespace gvm
