// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded round trips of the core values through both encodings.
#include "GVM.hpp"

#include <gtest/gtest.h>

#include <random>

namespace gvm {
namespace {

// Sends randomly drawn values through the writers and readers of both encodings, then cuts encoded
// records short to see that decoding fails. Gen holds one random engine that every draw advances,
// so the values depend on the seed and on the order of calls; adding or moving a draw changes
// those after it. Each test builds its own Gen with a fixed seed, which makes a failing case
// repeatable.
class Gen {
public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  // Takes one of four sources with equal chance: a raw 64-bit value, a small number from -10 to
  // 10, or either end of the range. The extremes would hardly ever turn up in raw draws.
  int64_t anyInt() {
    switch (pick(4)) {
    case 0:
      return static_cast<int64_t>(rng_());
    case 1:
      // The cast comes before the subtraction, so a draw of 0 gives -10 and does not wrap around
      // as unsigned.
      return static_cast<int64_t>(pick(21)) - 10;
    case 2:
      return INT64_MIN;
    default:
      return INT64_MAX;
    }
  }
  Priority priority() {
    switch (pick(4)) {
    case 0:
      return Priority::skip();
    case 1:
      return Priority::defaultPriority();
    case 2:
      return Priority::numbered(anyInt());
    default:
      return Priority::asManyAsPossible();
    }
  }
  // Every kind of code point: ASCII, controls, two- and three-byte forms,
  // surrogates, the astral planes up to U+10FFFF.
  Text text() {
    Text t;
    // The length runs from 0 to 5, so empty texts occur too.
    for (size_t n = pick(6); n > 0; --n) {
      // These are the highest code points of the one- to four-byte forms. Choosing a limit first
      // keeps short forms common; a single draw up to 0x10FFFF would nearly always give four
      // bytes. The + 1 makes the limit itself reachable.
      static constexpr char32_t top[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
      appendCodePoint(t, static_cast<char32_t>(pick(top[pick(4)] + 1)));
    }
    return t;
  }
  template <class M> FilePathAttr<M> attr() {
    switch (pick(3)) {
    case 0:
      return {AttrRequire{priority()}};
    case 1:
      return {AttrTag{text()}};
    default: {
      Text k = text();
      return {AttrProperty{std::move(k), text()}};
    }
    }
  }
  // With fitsBe the size stays within 32 unsigned bits and the digest has exactly 20 bytes, which
  // is all the big-endian form can carry. Without it the size is arbitrary and the digest has 0 to
  // 24 bytes.
  FileId fileId(bool fitsBe) {
    FileId f;
    f.size = fitsBe ? static_cast<int64_t>(rng_() & 0xFFFFFFFF) : anyInt();
    Bytes d;
    for (size_t n = fitsBe ? 20 : pick(25); n > 0; --n)
      d += static_cast<char>(rng_());
    f.digest = d;
    return f;
  }

private:
  // Gives 0 to n - 1, so n must not be zero.
  uint64_t pick(uint64_t n) { return rng_() % n; }
  std::mt19937_64 rng_;
};

TEST(CoreRoundTrip, BigEndian) {
  Gen g(1);
  for (int i = 0; i < 500; ++i) {
    Priority p = g.priority();
    auto attr = g.attr<FPFile>();
    FileId f = g.fileId(true);
    // The three values are written with nothing between them. A reader that takes a byte too many
    // or too few upsets the next value or the atEnd check.
    std::string bytes = beEncode([&](BeWriter &w) {
      putPriority(w, p);
      putFilePathAttr(w, attr);
      putFileId(w, f);
    });
    BeReader r(bytes);
    EXPECT_EQ(getPriority(r), p);
    EXPECT_EQ(getFilePathAttr<FPFile>(r), attr);
    EXPECT_EQ(getFileId(r), f);
    EXPECT_TRUE(r.atEnd());
  }
}

TEST(CoreRoundTrip, LittleEndian) {
  Gen g(2);
  for (int i = 0; i < 500; ++i) {
    Priority p = g.priority();
    auto attr = g.attr<FPPath>();
    FileId f = g.fileId(false);
    EXPECT_EQ(leDecode(leEncode([&](LeWriter &w) { pokePriority(w, p); }), peekPriority).value(),
              p);
    auto ab = leEncode([&](LeWriter &w) { pokeFilePathAttr(w, attr); });
    EXPECT_EQ(sizeFilePathAttr(attr), static_cast<int64_t>(ab.size()));
    EXPECT_EQ(leDecode(ab, peekFilePathAttr<FPPath>).value(), attr);
    auto fb = leEncode([&](LeWriter &w) { pokeFileId(w, f); });
    EXPECT_EQ(sizeFileId(f), static_cast<int64_t>(fb.size()));
    EXPECT_EQ(leDecode(fb, peekFileId).value(), f);
  }
}

// Every cut of a valid record fails cleanly, never reads past the end.
TEST(CoreRoundTrip, EveryTruncationFails) {
  Gen g(3);
  for (int i = 0; i < 50; ++i) {
    auto attr = g.attr<FPFile>();
    FileId f = g.fileId(true);
    std::string be = beEncode([&](BeWriter &w) {
      putFilePathAttr(w, attr);
      putFileId(w, f);
    });
    // The loop stops one short of the full length, because the whole record would decode.
    for (size_t n = 0; n < be.size(); ++n) {
      auto r = runBe(std::string_view(be).substr(0, n), [](BeReader &rd) {
        // The attribute is read only to advance to the file id. A prefix decodes just as the full
        // record does until it runs out, so each cut must hit a missing byte in one of the two
        // reads.
        getFilePathAttr<FPFile>(rd);
        return getFileId(rd);
      });
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "not enough bytes");
    }
    std::string le = leEncode([&](LeWriter &w) {
      pokeFilePathAttr(w, attr);
      pokeFileId(w, f);
    });
    for (size_t n = 0; n < le.size(); ++n) {
      auto r = leDecode(std::string_view(le).substr(0, n), [](LeReader &rd) {
        peekFilePathAttr<FPFile>(rd);
        return peekFileId(rd);
      });
      // Only the failure itself is checked, since the little-endian message names the kind of
      // field that was cut and so changes with n.
      EXPECT_FALSE(r);
    }
  }
}

} // namespace
} // namespace gvm
