// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/InOrderPieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gvm {
namespace {

// A content of n bytes whose reads may end early or fail at a given offset
// (as a file cut or unreadable there), read into a buffer of its own size.
struct Source {
  std::string content;
  std::optional<size_t> endsAt, failsAt;
  unsigned seed = 0;

  size_t read(std::string &into, size_t from, size_t length) const {
    if (seed) { // pieces finish out of order
      std::minstd_rand r(seed + static_cast<unsigned>(from));
      std::this_thread::sleep_for(std::chrono::microseconds(r() % 300));
    }
    size_t end = from + length;
    if (failsAt && *failsAt < end)
      throw std::runtime_error("failed at " + std::to_string(from));
    if (endsAt)
      end = std::min(end, std::max(from, *endsAt));
    std::copy(content.begin() + static_cast<ptrdiff_t>(from),
              content.begin() + static_cast<ptrdiff_t>(end),
              into.begin() + static_cast<ptrdiff_t>(from));
    return end - from;
  }
};

// A read from start to end: the length read or the first failure, and the
// bytes it got.
std::pair<std::string, std::string> inOrder(const Source &s, size_t piece) {
  std::string into(s.content.size(), '\0');
  size_t length = 0;
  try {
    for (size_t from = 0; from < into.size(); from += piece) {
      size_t want = std::min(piece, into.size() - from);
      size_t got = s.read(into, from, want);
      length = from + got;
      if (got < want)
        break;
    }
  } catch (const std::runtime_error &e) {
    return {e.what(), ""};
  }
  return {std::to_string(length), into.substr(0, length)};
}

TEST(UtilsInOrderPieces, AsAReadInOrder) {
  struct Case {
    size_t n, piece, readers;
    std::optional<size_t> endsAt, failsAt;
  } cases[] = {
      {0, 4, 3, {}, {}},      {1, 4, 3, {}, {}}, {100, 7, 0, {}, {}}, // no thread: the caller reads
      {100, 7, 3, {}, {}},                                            // a short last piece
      {96, 8, 20, {}, {}},                                            // more readers than pieces
      {100, 7, 3, 50, {}},                                            // cut inside a piece
      {100, 7, 3, 49, {}},    // cut at a piece's end: the next reads nothing
      {100, 7, 3, 0, {}},     // nothing there
      {100, 7, 3, {}, 60},    // a failure
      {100, 7, 3, 30, 60},    // a cut before a failure wins
      {100, 7, 3, 60, 30},    // and a failure before a cut
      {100, 7, 3, {}, 0},     // the first piece fails
      {1000, 10, 7, {}, 995}, // the last piece fails
  };
  for (const Case &c : cases)
    for (unsigned seed : {0u, 1u, 2u, 3u}) {
      Source s;
      for (size_t i = 0; i < c.n; ++i)
        s.content.push_back(static_cast<char>('a' + i % 23));
      s.endsAt = c.endsAt;
      s.failsAt = c.failsAt;
      s.seed = seed;
      auto [want, wantBytes] = inOrder(s, c.piece);
      std::string into(c.n, '\0');
      std::vector<size_t> shown;
      std::string got;
      try {
        size_t length = readPiecesInOrder(
            c.n, c.piece, c.readers,
            [&](size_t from, size_t length) { return s.read(into, from, length); },
            [&](size_t length) {
              // Shown on the calling thread, each prefix done and longer.
              EXPECT_EQ(into.substr(0, length), s.content.substr(0, length));
              EXPECT_TRUE(shown.empty() || shown.back() < length);
              shown.push_back(length);
            });
        got = std::to_string(length);
        EXPECT_EQ(into.substr(0, length), wantBytes);
        // The last prefix shown is the content read.
        if (c.n > 0) {
          ASSERT_FALSE(shown.empty());
          EXPECT_EQ(shown.back(), length);
        }
      } catch (const std::runtime_error &e) {
        got = e.what();
      }
      EXPECT_EQ(got, want) << c.n << "/" << c.piece << " seed " << seed;
      for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(shown[k], std::min((k + 1) * c.piece, shown.back()));
    }
}

// An exception of the step stops the read and reaches the caller, once no
// reader is left running on the buffer.
TEST(UtilsInOrderPieces, StepExceptionStopsTheRead) {
  std::string into(4000, '\0');
  std::atomic<size_t> reads{0};
  EXPECT_THROW(readPiecesInOrder(
                   into.size(), 10, 4,
                   [&](size_t from, size_t length) {
                     std::fill_n(into.data() + from, length, 'x');
                     ++reads;
                     return length;
                   },
                   [](size_t length) {
                     if (length >= 30)
                       throw std::logic_error("enough");
                   }),
               std::logic_error);
  size_t after = reads;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reads, after);
}

} // namespace
} // namespace gvm
