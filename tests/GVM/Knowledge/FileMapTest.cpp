// SPDX-License-Identifier: GPL-3.0-or-later
// The file map against a std::map model: entries obtained in any order, and
// an array filled in place block by block from several threads, which must
// hold what obtaining the same ascending indexes in order holds, laid out
// alike (the heap it measures).
#include "GVM/Knowledge/FileMap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

namespace gvm {
namespace {

FileData dataOf(FidIndex i) {
  FileData fd;
  fd._fd_seen.insert(Sighting{SharedText("s"), PathKey("p" + std::to_string(i))});
  return fd;
}

void expectLike(const FileMap &m, const std::map<FidIndex, FileData> &model) {
  ASSERT_EQ(m.size(), model.size());
  auto it = model.begin();
  m.forEach([&](FidIndex i, const FileData &fd) {
    ASSERT_NE(it, model.end());
    EXPECT_EQ(i, it->first);
    EXPECT_TRUE(fd == it->second);
    ++it;
  });
  EXPECT_EQ(it, model.end());
}

uint64_t heapOf(const FileMap &m) {
  MemoryMeter meter;
  measureHeap(meter, m);
  return meter.total();
}

TEST(FileMap, ObtainsLikeAMap) {
  std::mt19937 rng(3);
  FileMap m;
  std::map<FidIndex, FileData> model;
  for (int k = 0; k < 20000; ++k) {
    // Mostly the next index, sometimes far beyond, negative, or one again.
    FidIndex i = rng() % 4 == 0 ? static_cast<FidIndex>(rng() % 200000) - 1000
                                : static_cast<FidIndex>(model.size());
    m.freshEntry(i) = dataOf(i + k);
    model.insert_or_assign(i, dataOf(i + k));
    if (k % 997 == 0)
      expectLike(m, model);
  }
  expectLike(m, model);
  for (FidIndex i : {-1000, -1, 0, 5, 150000, 300000})
    EXPECT_EQ(m.find(i) != nullptr, model.contains(i)) << i;
}

TEST(FileMap, FilledByBlocksOnThreadsAsObtainedInOrder) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3; ++round) {
    // Ascending indexes that stay in the array, with gaps (whole blocks
    // skipped in some rounds), a first index above 0 in some.
    std::vector<FidIndex> indexes;
    FidIndex i = static_cast<FidIndex>(rng() % 3000);
    size_t count = 20000 + rng() % 120000;
    for (size_t k = 0; k < count; ++k) {
      i += 1 + static_cast<FidIndex>(rng() % (round % 2 ? 2 : 1));
      if (rng() % 20000 == 0 && FileMap::fillsArray(i + 70000, k))
        i += 70000; // a block with no entry
      ASSERT_TRUE(FileMap::fillsArray(i, k));
      indexes.push_back(i);
    }
    FileMap inOrder, filled;
    size_t reserve = round == 2 ? 0 : count;
    inOrder.reserve(reserve);
    filled.reserve(reserve);
    std::map<FidIndex, FileData> model;
    for (FidIndex x : indexes) {
      inOrder.freshEntry(x) = dataOf(x);
      model.emplace(x, dataOf(x));
    }
    filled.prepareFill(static_cast<size_t>(indexes.back()) + 1, indexes.size());
    size_t blocks = static_cast<size_t>(indexes.back()) / FileMap::kFillBlock + 1;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        for (size_t b = t; b < blocks; b += 3) {
          auto from = static_cast<FidIndex>(b * FileMap::kFillBlock);
          auto to = static_cast<FidIndex>((b + 1) * FileMap::kFillBlock);
          for (auto x = std::lower_bound(indexes.begin(), indexes.end(), from);
               x != indexes.end() && *x < to; ++x)
            filled.fillEntry(static_cast<size_t>(*x)) = dataOf(*x);
          filled.finishBlocks(b, b + 1);
        }
      });
    for (auto &t : threads)
      t.join();
    expectLike(filled, model);
    EXPECT_TRUE(filled == inOrder);
    EXPECT_EQ(heapOf(filled), heapOf(inOrder)) << round;
    // Both go on growing alike.
    FidIndex next = indexes.back() + 1;
    filled.freshEntry(next) = dataOf(next);
    inOrder.freshEntry(next) = dataOf(next);
    EXPECT_TRUE(filled == inOrder);
    EXPECT_EQ(heapOf(filled), heapOf(inOrder));
  }
}

} // namespace
} // namespace gvm
