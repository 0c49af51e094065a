// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/SharedText.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gvm {
namespace {

static_assert(sizeof(SharedText) == sizeof(void *));

// Handles in slots follow std::shared_ptr<const Text> in slots through
// random copies, moves (self-moves too), assignments and resets: the texts,
// which slots share a block, equality and order agree. The sanitizers report
// a block freed twice, read after its last handle went, or never freed.
TEST(KnowledgeSharedText, FollowsASharedPointerModel) {
  constexpr size_t kSlots = 8;
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::array<SharedText, kSlots> v;
    std::array<std::shared_ptr<const Text>, kSlots> model;
    model.fill(nullptr); // null: the empty text
    auto text = [&](size_t i) { return model[i] ? *model[i] : Text(); };
    for (int step = 0; step < 2000; ++step) {
      SCOPED_TRACE(step);
      size_t a = below(kSlots), b = below(kSlots);
      switch (below(6)) {
      case 0: { // a new block; texts repeat, so equal texts in blocks of their own
        Text t = below(5) == 0 ? Text() : "storage-id-long-enough-for-the-heap-" + std::to_string(below(4));
        v[a] = SharedText(t);
        model[a] = std::make_shared<const Text>(t);
        break;
      }
      case 1:
        v[a] = v[b];
        model[a] = model[b];
        break;
      case 2:
        v[a] = std::move(v[b]);
        model[a] = std::move(model[b]);
        if (a != b)
          model[b] = nullptr; // a moved-from handle is the empty text
        break;
      case 3: {
        SharedText copy(v[b]);
        SharedText moved(std::move(copy));
        EXPECT_EQ(copy.str(), "");
        v[a] = moved;
        model[a] = model[b];
        break;
      }
      case 4:
        v[a] = SharedText();
        model[a] = nullptr;
        break;
      default: {
        SharedText &self = v[a];
        v[a] = self;
      }
      }
      for (size_t i = 0; i < kSlots; ++i) {
        ASSERT_EQ(v[i].str(), text(i));
        EXPECT_EQ(std::string_view(v[i]), text(i));
        for (size_t j = 0; j < kSlots; ++j) {
          // Null in the model: the one empty block every empty handle holds.
          bool shared = model[i] == model[j];
          EXPECT_EQ(v[i].sharesWith(v[j]), shared) << i << " " << j;
          EXPECT_EQ(v[i] == v[j], text(i) == text(j));
          EXPECT_EQ(v[i] <=> v[j], text(i) <=> text(j));
        }
      }
    }
  }
}

TEST(KnowledgeSharedText, EmptyTextsShareOneBlock) {
  SharedText a, b;
  EXPECT_TRUE(a.sharesWith(b));
  SharedText c(std::move(a));
  EXPECT_TRUE(a.sharesWith(b));
  EXPECT_TRUE(c.sharesWith(b));
  EXPECT_EQ(SharedText(Text()), a); // an empty text of its own block is equal
  EXPECT_FALSE(SharedText(Text()).sharesWith(a));
}

// Copies made and dropped on several threads at once, of blocks that other
// threads drop too: under ThreadSanitizer a count that is not atomic, or a
// free that does not see the other threads' last reads, is a race.
TEST(KnowledgeSharedText, CountedAcrossThreads) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    std::vector<SharedText> ids;
    for (int i = 0; i < 3; ++i)
      ids.emplace_back("storage-" + std::to_string(round) + "-" + std::to_string(i) + "-on-the-heap");
    std::vector<std::vector<SharedText>> held(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          std::vector<SharedText> &mine = held[static_cast<size_t>(t)];
          for (int k = 0; k < 2000; ++k) {
            mine.push_back(ids[static_cast<size_t>(k % 3)]);
            if (k % 3 == 0) {
              SharedText moved(std::move(mine.back()));
              mine.back() = moved;
            }
            if (mine.size() > 50)
              mine.erase(mine.begin(), mine.begin() + 25);
          }
        });
    }
    ids.clear(); // the threads' copies are the last ones now
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (const SharedText &s : held[static_cast<size_t>(t)])
          ASSERT_EQ(s.str().substr(0, 8), "storage-");
        held[static_cast<size_t>(t)].clear();
      });
  }
}

} // namespace
} // namespace gvm
