// SPDX-License-Identifier: GPL-3.0-or-later
// DigestBytes against std::string as its model, over random sequences of
// the operations it offers, with lengths on both sides of the inline room.
#include "GVM/Utils/DigestBytes.hpp"

#include "GVM.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>

namespace gvm {
namespace {

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

class Model {
public:
  explicit Model(uint64_t seed) : rng_(seed) {}

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // Lengths 0..40, most of them near the inline limit; bytes from a small
  // alphabet (with 00 and FF) so that equal values and common prefixes are
  // frequent.
  std::string bytes() {
    size_t n = pick(3) == 0 ? pick(41) : DigestBytes::kInline - 2 + pick(5);
    static constexpr char alphabet[] = {'\x00', '\x01', '\x7f', '\x80', '\xff'};
    std::string s;
    char base = alphabet[pick(std::size(alphabet))];
    for (size_t k = 0; k < n; ++k)
      s += pick(4) == 0 ? alphabet[pick(std::size(alphabet))] : base;
    return s;
  }

  void step() {
    size_t i = pick(kSlots), j = pick(kSlots);
    auto &[d, m] = slots_[i];
    switch (pick(12)) {
    case 0: {
      std::string s = bytes();
      d = DigestBytes(s);
      m = s;
      break;
    }
    case 1: {
      std::string s = bytes();
      d = DigestBytes(std::string_view(s));
      m = s;
      break;
    }
    case 2: {
      std::string s = bytes();
      d = DigestBytes(s.data(), s.size());
      m = s;
      break;
    }
    case 3: {
      std::string s = bytes();
      d = std::string_view(s); // assignment from a view
      m = s;
      break;
    }
    case 4: { // copy construction, then copy assignment (self included)
      DigestBytes copy(slots_[j].first);
      EXPECT_EQ(copy.view(), slots_[j].second);
      d = slots_[j].first;
      m = slots_[j].second;
      break;
    }
    case 5: { // move construction leaves the source empty
      std::string was = std::exchange(slots_[j].second, std::string());
      DigestBytes moved(std::move(slots_[j].first));
      EXPECT_EQ(moved.view(), was);
      EXPECT_TRUE(slots_[j].first.empty());
      d = std::move(moved);
      m = was;
      break;
    }
    case 6: { // move assignment (self included)
      if (i == j) {
        DigestBytes &self = d;
        d = std::move(self);
        EXPECT_EQ(d.view(), m);
        break;
      }
      d = std::move(slots_[j].first);
      m = std::exchange(slots_[j].second, std::string());
      EXPECT_TRUE(slots_[j].first.empty());
      break;
    }
    case 7: { // assignment from a view into its own bytes
      size_t pos = pick(m.size() + 1);
      size_t n = pick(m.size() + 2);
      d.assign(d.substr(pos, n));
      m = m.substr(pos, n);
      break;
    }
    case 8:
      d.clear();
      m.clear();
      break;
    case 9:
      if (!m.empty()) {
        size_t k = pick(m.size());
        d[k] = m[k] = static_cast<char>(m[k] ^ 0x55);
      }
      break;
    case 10: { // the Bytes made from it, and back
      Bytes b(d);
      EXPECT_EQ(b, m);
      d = b;
      break;
    }
    default: {
      std::string s = bytes();
      d = s;
      m = s;
      break;
    }
    }
    check();
  }

  void check() {
    for (auto &[d, m] : slots_) {
      ASSERT_EQ(d.size(), m.size());
      EXPECT_EQ(d.length(), m.size());
      EXPECT_EQ(d.empty(), m.empty());
      EXPECT_EQ(std::string(d.begin(), d.end()), m);
      std::string_view v = d;
      EXPECT_EQ(v, m);
      for (size_t k = 0; k < m.size(); ++k)
        ASSERT_EQ(std::as_const(d)[k], m[k]);
      size_t pos = pick(m.size() + 1), n = pick(m.size() + 2);
      EXPECT_EQ(d.substr(pos, n), m.substr(pos, n));
      EXPECT_THROW((void)d.substr(m.size() + 1), std::out_of_range);
      std::string p = m.substr(0, pick(m.size() + 1)) + (pick(2) ? "" : "\x01");
      EXPECT_EQ(d.starts_with(p), m.starts_with(p));
      EXPECT_TRUE(d == m);
      EXPECT_TRUE(m == d);
      EXPECT_EQ(sign(d <=> m), 0);
    }
    for (auto &[a, am] : slots_)
      for (auto &[b, bm] : slots_) {
        int want = sign(am.compare(bm));
        EXPECT_EQ(sign(a <=> b), want);
        EXPECT_EQ(sign(a.compare(b)), want);
        EXPECT_EQ(sign(a <=> bm), want);
        EXPECT_EQ(a == b, am == bm);
        EXPECT_EQ(a != bm, am != bm);
        EXPECT_EQ(std::string_view(bm) == a, am == bm);
        // An identity orders by size, then by these bytes.
        FileId fa{7, a}, fb{7, b};
        EXPECT_EQ(sign(fa <=> fb), want);
        EXPECT_EQ(fa == fb, am == bm);
      }
  }

private:
  static constexpr size_t kSlots = 4;
  std::mt19937_64 rng_;
  std::array<std::pair<DigestBytes, std::string>, kSlots> slots_;
};

TEST(DigestBytes, BehavesAsItsBytesOverRandomOperations) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Model model(seed);
    for (int k = 0; k < 2000 && !testing::Test::HasFatalFailure(); ++k)
      model.step();
  }
}

TEST(DigestBytes, HoldsEveryDigestInline) {
  // A SHA-1 digest (and any up to the room) lives in the value: a copy's
  // bytes are within the copy itself, a longer one's are not.
  for (size_t n : {size_t{0}, size_t{20}, DigestBytes::kInline, DigestBytes::kInline + 1,
                   size_t{40}}) {
    SCOPED_TRACE(n);
    DigestBytes d(std::string(n, '\xab'));
    auto *at = reinterpret_cast<const char *>(&d);
    bool inside = d.data() >= at && d.data() < at + sizeof d;
    EXPECT_EQ(inside, n <= DigestBytes::kInline);
  }
  static_assert(DigestBytes::kInline >= 20);
  static_assert(std::is_nothrow_move_constructible_v<FileId>);
}

TEST(DigestBytes, BuiltFromLiteralsAndBytesWithZeros) {
  EXPECT_EQ(DigestBytes("abc").view(), "abc");
  const Bytes zeros("\x00\x01\x00", 3);
  DigestBytes d = zeros;
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(d, zeros);
  EXPECT_LT(DigestBytes(Bytes("\x00", 1)), DigestBytes(Bytes("\xff", 1))); // unsigned order
  EXPECT_LT(DigestBytes("ab"), DigestBytes("abc"));                         // shorter first
}

} // namespace
} // namespace gvm
