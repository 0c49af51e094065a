// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/OpBuffer.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

// Checks how OpBuffer grows, shows, clears, marks and copies its bytes. The capacity is one more
// than the bytes an append may fill: a fresh buffer takes 1000 in 1001. An append that lacks room
// makes the array about half as large again, or as large as needed if that is more, so 5000 bytes
// take 5001. contents() gives the whole array, spare room included, so its count tells how much is
// used.
TEST(FSOpBuffer, Growth) {
  struct Case {
    const char *name;
    std::vector<size_t> appends;
    int64_t capacity, count;
  } cases[] = {
      {"fresh", {}, 0, 0},
      {"empty append creates the buffer", {0}, 1001, 0},
      {"1000 bytes fit", {1000}, 1001, 1000},
      {"1001 bytes grow first", {1001}, 1501, 1001},
      {"one more byte after 1000 grows", {1000, 1}, 1501, 1001},
      {"a large first append takes what it needs", {5000}, 5001, 5000},
      {"growth by half", {1000, 1, 500}, 2251, 1501},
  };
  for (const auto &c : cases) {
    OpBuffer b;
    for (size_t n : c.appends)
      b.append(std::string(n, 'x'));
    EXPECT_EQ(b.capacity(), c.capacity) << c.name;
    EXPECT_EQ(b.count(), c.count) << c.name;
    EXPECT_EQ(b.contents().array.size(), static_cast<size_t>(c.capacity)) << c.name;
  }
}

TEST(FSOpBuffer, GrowthSequenceUnderSmallAppends) {
  OpBuffer b;
  std::vector<int64_t> capacities;
  std::string expected;
  // 11000 bytes pass the 7593 that the sixth capacity takes, so the seventh is reached.
  for (int i = 0; i < 11000; ++i) {
    char byte = static_cast<char>(i % 251);
    b.append(std::string_view(&byte, 1));
    expected += byte;
    if (capacities.empty() || capacities.back() != b.capacity())
      capacities.push_back(b.capacity());
  }
  // The part without the extra byte grows by half, rounded down: 3375 gives 5062, hence 5063 and
  // not 5064.
  EXPECT_EQ(capacities, (std::vector<int64_t>{1001, 1501, 2251, 3376, 5063, 7594, 11390}));
  auto c = b.contents();
  EXPECT_EQ(c.count, 11000);
  EXPECT_EQ(c.array.substr(0, 11000), expected);  // nothing lost across growths
}

TEST(FSOpBuffer, ContentsClearAndShow) {
  OpBuffer b;
  EXPECT_EQ(b.show(), "Current buffer: None");
  EXPECT_EQ(b.contents().array, "");
  EXPECT_EQ(b.contents().count, 0);
  b.append("");
  EXPECT_EQ(b.show(), "Current buffer(0): []");
  b.append(std::string("\x01\x02\xff", 3));
  EXPECT_EQ(b.show(), "Current buffer(3): [1,2,255]");

  // These contents must keep their count and size although the next append makes b grow.
  auto before = b.contents();
  b.append(std::string(2000, 'y'));
  EXPECT_EQ(before.count, 3);
  EXPECT_EQ(before.array.size(), 1001u);
  EXPECT_EQ(before.array.substr(0, 3), std::string("\x01\x02\xff", 3));

  b.clear();
  EXPECT_EQ(b.count(), 0);
  EXPECT_FALSE(b.hasBuffer());
  b.append("z");
  EXPECT_EQ(b.capacity(), 1001);
}

TEST(FSOpBuffer, MarksAndCopies) {
  OpBuffer b;
  b.append("abc");
  auto m = b.mark();
  b.append(std::string(3000, 'q'));  // grows into a new array
  // Rewinding brings back the smaller array, not just the count.
  b.rewind(m);
  EXPECT_EQ(b.count(), 3);
  EXPECT_EQ(b.capacity(), 1001);
  b.append("d");
  EXPECT_EQ(b.contents().array.substr(0, 4), "abcd");

  OpBuffer copy = b;  // independent bytes
  copy.append("e");
  b.append("f");
  EXPECT_EQ(copy.contents().array.substr(0, 5), "abcde");
  EXPECT_EQ(b.contents().array.substr(0, 5), "abcdf");
}

// The bytes used and a tail, seen in place: the tail takes the spare room
// (the buffer grows only when it lacks room), the count stays, and the next
// append writes over the tail.
TEST(FSOpBuffer, BytesWithATailInPlace) {
  struct Case {
    const char *name;
    size_t used, tail;
    int64_t capacity;
  } cases[] = {
      {"no buffer yet", 0, 1, 1001},
      {"one byte of room", 1000, 1, 1001},
      {"a tail past the room grows it", 1000, 3, 1004},
      {"an empty tail", 10, 0, 1001},
  };
  for (const auto &c : cases) {
    OpBuffer b;
    // Even an empty append would create the buffer, and the first case needs none.
    if (c.used > 0)
      b.append(std::string(c.used, 'x'));
    const std::string tail(c.tail, 'E');
    // The view is compared before the append of "y" overwrites the tail. A tail may use the extra
    // byte: 1000 + 1 fits in 1001, while 1000 + 3 grows to 1004.
    std::string_view seen = b.withTail(tail);
    EXPECT_EQ(seen, std::string(c.used, 'x') + tail) << c.name;
    EXPECT_EQ(b.count(), static_cast<int64_t>(c.used)) << c.name;
    EXPECT_EQ(b.capacity(), c.capacity) << c.name;
    b.append("y");
    EXPECT_EQ(b.contents().array.substr(0, c.used + 1), std::string(c.used, 'x') + "y") << c.name;
  }
}

} // namespace
} // namespace gvm
