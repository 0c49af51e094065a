// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Utils/Gzip.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace gvm {
namespace {

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  Bytes b(n, '\0');
  for (auto &c : b)
    c = static_cast<char>(g());
  return b;
}

TEST(Gzip, RoundTripsAndConcatenatesMembers) {
  const Bytes payloads[] = {"", "a", randomBytes(1 << 20, 1),
                            Bytes(3 << 20, '\0') /* far beyond the first room */};
  Bytes all, joined;
  for (const auto &p : payloads) {
    Bytes z = gzipCompress(p);
    auto back = gzipDecompress(z);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, p);
    all += z;
    joined += p;
  }
  auto back = gzipDecompress(all);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, joined);
  // Chunks compress as their concatenation.
  std::string_view parts[] = {"ab", "", "cd"};
  EXPECT_EQ(*gzipDecompress(gzipCompress(parts)), "abcd");
}

TEST(Gzip, DamageIsNamed) {
  Bytes z = gzipCompress(randomBytes(5000, 2));
  EXPECT_EQ(gzipDecompress("").error().text(), "premature end of compressed data stream");
  EXPECT_EQ(gzipDecompress(z.substr(0, z.size() - 1)).error().text(),
            "premature end of compressed data stream");
  Bytes crc = z;
  crc[crc.size() - 6] ^= 1;
  EXPECT_EQ(gzipDecompress(crc).error().text(), "gzip format error: incorrect data check");
  EXPECT_EQ(gzipDecompress(z + "x").error().text(), "premature end of compressed data stream");
  EXPECT_EQ(gzipDecompress("not gzip data at all").error().text(),
            "gzip format error: incorrect header check");
}

// Text-like bytes that deflate finds matches in.
Bytes wordy(size_t n, unsigned seed) {
  static const char *const kWords[] = {"storage", "/home/", "photo", "2024-", "\x01\x00", "backup"};
  std::mt19937 g(seed);
  Bytes b;
  while (b.size() < n) {
    b += kWords[g() % 6];
    b += std::to_string(g() % 1000);
  }
  b.resize(n);
  return b;
}

uint32_t le32At(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}

void putLe32At(Bytes &s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>(v >> (8 * i));
}

// The members of well-formed data cut into members, by their length fields.
std::vector<std::string_view> membersOf(std::string_view z) {
  std::vector<std::string_view> out;
  while (!z.empty()) {
    out.push_back(z.substr(0, le32At(z, 16)));
    z.remove_prefix(out.back().size());
  }
  return out;
}

void expectSameResult(const Result<Bytes> &got, const Result<Bytes> &want,
                      const std::string &what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (got)
    EXPECT_TRUE(*got == *want) << what;
  else
    EXPECT_EQ(got.error().text(), want.error().text()) << what;
}

// Decompressed in the background while this thread copies the ready prefix
// as it grows: the result of `want`, and the bytes seen ready are that
// payload's (all of it when the members decoded as stated). False where the
// data does not start in the background.
bool backgroundGivesAlike(std::string_view data, const Result<Bytes> &want, size_t threads,
                          const std::string &what) {
  std::unique_ptr<GzipInBackground> bg = gzipDecompressInBackground(data, 0, threads);
  if (!bg)
    return false;
  std::string_view p = bg->payload();
  Bytes seen;
  for (size_t ready = 0; ready < p.size();) {
    size_t now = bg->ready().waitFor(ready + 1 + ready % 1000);
    if (now <= ready)
      break; // the writer failed
    seen.append(p.substr(ready, now - ready));
    ready = now;
  }
  Result<Bytes> got = bg->finish();
  expectSameResult(got, want, what + " in the background");
  if (bg->decodedAsStated()) {
    EXPECT_TRUE(got && seen == *got) << what;
  } else if (want) {
    EXPECT_TRUE(want->starts_with(seen)) << what;
  }
  return true;
}

// The reader gives what reading member after member gives: the same payload
// or the same reason; in the background too, where the data starts there.
void expectAsInOrder(std::string_view data, const std::string &what) {
  Result<Bytes> want = gzipDecompressInOrder(data);
  expectSameResult(gzipDecompress(data), want, what);
  backgroundGivesAlike(data, want, 1 + data.size() % 3, what);
}

constexpr size_t kSmall = 64; // members small enough to damage at every byte

TEST(Gzip, LargePayloadsAreCutIntoMembers) {
  for (size_t n : {size_t{0}, size_t{1}, kSmall - 1, kSmall, kSmall + 1, 2 * kSmall, 2 * kSmall + 1,
                   50 * kSmall + 3}) {
    Bytes p = wordy(n, static_cast<unsigned>(n));
    Bytes z = gzipCompress(p, kSmall);
    Result<Bytes> back = gzipDecompress(z);
    ASSERT_TRUE(back) << n << ": " << back.error().text();
    EXPECT_TRUE(*back == p) << n;
    if (n <= kSmall) {
      // One member, as zlib writes it.
      EXPECT_EQ(z, gzipCompress(p)) << n;
      EXPECT_EQ(z.substr(0, 4), std::string_view("\x1f\x8b\x08\x00", 4)) << n;
      continue;
    }
    std::vector<std::string_view> members = membersOf(z);
    ASSERT_EQ(members.size(), (n + kSmall - 1) / kSmall) << n;
    for (size_t i = 0; i < members.size(); ++i) {
      std::string_view m = members[i];
      Bytes slice = p.substr(i * kSmall, kSmall);
      EXPECT_EQ(m.substr(0, 16),
                std::string_view("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x08\0GV\x04\0", 16));
      // The deflate bytes and the trailer are zlib's for the slice alone.
      Bytes alone = gzipCompress(slice);
      EXPECT_EQ(m.substr(20), std::string_view(alone).substr(10)) << n << " member " << i;
    }
  }
  // Chunks split anywhere give the bytes of their concatenation.
  Bytes p = wordy(5 * kSmall + 17, 9);
  std::string_view v = p;
  std::string_view parts[] = {v.substr(0, 1), v.substr(1, 100), v.substr(101, 0), v.substr(101, 27),
                              v.substr(128)};
  EXPECT_EQ(gzipCompress(parts, kSmall), gzipCompress(p, kSmall));
}

TEST(Gzip, LargePayloadsOnThreads) {
  Bytes p = wordy(5 * kGzipMemberBytes + 12345, 3);
  Bytes z = gzipCompress(p);
  EXPECT_EQ(membersOf(z).size(), 6u);
  Result<Bytes> back = gzipDecompress(z);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(*back == p);
  // A single member holding it all, as earlier caches are.
  Bytes old = gzipCompress(p, p.size());
  EXPECT_EQ(old.substr(0, 4), std::string_view("\x1f\x8b\x08\x00", 4));
  back = gzipDecompress(old);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(*back == p);
  // Damage in one member: the reason the reading in order gives.
  Bytes damaged = z;
  damaged[damaged.size() / 2] ^= 0x10;
  expectAsInOrder(damaged, "a byte flipped");
  EXPECT_FALSE(gzipDecompress(damaged));
}

TEST(Gzip, BackgroundOnlyForMembersWithLengths) {
  Bytes p = wordy(40 * kSmall + 7, 5);
  Bytes z = gzipCompress(p, kSmall);
  for (size_t threads : {1u, 2u, 8u, 100u})
    EXPECT_TRUE(backgroundGivesAlike(z, p, threads, "threads " + std::to_string(threads)));
  EXPECT_FALSE(gzipDecompressInBackground(z, p.size() + 1, 4));    // below the least payload
  EXPECT_FALSE(gzipDecompressInBackground(gzipCompress(p), 0, 4)); // one plain member
  EXPECT_FALSE(gzipDecompressInBackground(z + gzipCompress("tail"), 0, 4));
  EXPECT_FALSE(gzipDecompressInBackground("", 0, 4));
  // Let go unfinished: the threads are joined.
  EXPECT_TRUE(gzipDecompressInBackground(z, 0, 4));
}

TEST(Gzip, DamagedMembersReadAsInOrder) {
  Bytes p = wordy(5 * kSmall + 10, 4);
  Bytes z = gzipCompress(p, kSmall);
  std::vector<std::string_view> members = membersOf(z);
  ASSERT_EQ(members.size(), 6u);
  std::vector<size_t> ends;
  for (std::string_view m : members)
    ends.push_back(static_cast<size_t>(m.data() + m.size() - z.data()));

  // Cut anywhere: the payload of the whole members, or data cut short.
  for (size_t cut = 0; cut < z.size(); ++cut) {
    std::string_view data = std::string_view(z).substr(0, cut);
    expectAsInOrder(data, "cut at " + std::to_string(cut));
    auto whole = std::find(ends.begin(), ends.end(), cut);
    Result<Bytes> r = gzipDecompress(data);
    if (whole != ends.end()) {
      ASSERT_TRUE(r) << cut;
      EXPECT_EQ(*r, p.substr(0, static_cast<size_t>(whole - ends.begin() + 1) * kSmall));
    } else {
      EXPECT_EQ(r.error().text(), "premature end of compressed data stream") << cut;
    }
  }
  // Any byte changed.
  for (size_t at = 0; at < z.size(); ++at)
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
      Bytes d = z;
      d[at] = static_cast<char>(d[at] ^ mask);
      expectAsInOrder(d, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
    }
  // Length fields that do not fit: the data still reads whole, as gzip.
  for (size_t i = 0; i < members.size(); ++i) {
    size_t at = static_cast<size_t>(members[i].data() - z.data());
    uint32_t size = static_cast<uint32_t>(members[i].size());
    for (uint32_t length : {0u, 1u, 27u, 28u, size - 1, size + 1, size + 64,
                            static_cast<uint32_t>(z.size() - at + 1), 0xffffffffu}) {
      Bytes d = z;
      putLe32At(d, at + 16, length);
      expectAsInOrder(d, "member " + std::to_string(i) + " length " + std::to_string(length));
      Result<Bytes> r = gzipDecompress(d);
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_TRUE(*r == p);
    }
    // A payload length that disagrees with the member.
    size_t isizeAt = at + size - 4;
    uint32_t isize = le32At(z, isizeAt);
    for (uint32_t stated : {0u, isize - 1, isize + 1, 0xffffffffu}) {
      Bytes d = z;
      putLe32At(d, isizeAt, stated);
      expectAsInOrder(d, "member " + std::to_string(i) + " stating " + std::to_string(stated));
      EXPECT_EQ(gzipDecompress(d).error().text(), "gzip format error: incorrect length check");
    }
  }
  // Members without the length field, after or among those with it.
  for (const Bytes &d : {z + gzipCompress("tail"), gzipCompress("head") + z,
                         Bytes(members[0]) + gzipCompress("mid") + Bytes(members[1])}) {
    expectAsInOrder(d, "mixed members");
    EXPECT_TRUE(gzipDecompress(d));
  }
  EXPECT_EQ(*gzipDecompress(z + gzipCompress("tail")), p + "tail");
}

// The payload written to a GzipWriter in pieces of `step` bytes (0: pieces
// of varying sizes, empty ones among them), its output gathered; every call
// to the sink gets bytes.
Bytes streamed(std::string_view p, size_t memberBytes, size_t threads, size_t step) {
  Bytes out;
  GzipWriter w(
      [&](std::string_view bytes) -> Result<void> {
        EXPECT_FALSE(bytes.empty());
        out += bytes;
        return {};
      },
      memberBytes, threads);
  std::mt19937 g(static_cast<unsigned>(p.size()));
  for (size_t at = 0; at < p.size();) {
    size_t n = std::min(p.size() - at, step ? step : g() % (3 * memberBytes / 2 + 2));
    EXPECT_TRUE(w.write(p.substr(at, n)));
    at += n;
  }
  EXPECT_TRUE(w.finish());
  return out;
}

TEST(Gzip, WrittenInPiecesAsWhole) {
  // Around the member boundaries: none, one byte, one member less or more a
  // byte, exactly one and two members, many.
  for (size_t n : {size_t{0}, size_t{1}, kSmall - 1, kSmall, kSmall + 1, 2 * kSmall, 2 * kSmall + 1,
                   50 * kSmall + 3})
    for (size_t threads : {1u, 2u, 8u})
      for (size_t step : {size_t{0}, size_t{1}, kSmall, size_t{1000}}) {
        Bytes p = wordy(n, static_cast<unsigned>(n));
        EXPECT_TRUE(streamed(p, kSmall, threads, step) == gzipCompress(p, kSmall))
            << n << " bytes, " << threads << " threads, pieces of " << step;
      }
}

TEST(Gzip, WrittenInPiecesAsWholeAtTheMemberSize) {
  const size_t m = kGzipMemberBytes;
  Bytes big = wordy(6 * m + 12345, 11);
  for (size_t n : {m - 1, m, m + 1, 2 * m, 6 * m + 12345}) {
    std::string_view p = std::string_view(big).substr(0, n);
    Bytes whole = gzipCompress(p);
    EXPECT_TRUE(streamed(p, m, 4, 0) == whole) << n;
    EXPECT_TRUE(streamed(p, m, 1, size_t{1} << 20) == whole) << n;
  }
}

TEST(Gzip, WriterStopsAtTheSinksFailure) {
  Bytes p = wordy(20 * kSmall, 4);
  for (size_t failAt : {0u, 1u, 5u}) {
    size_t calls = 0;
    GzipWriter w(
        [&](std::string_view) -> Result<void> {
          if (calls++ == failAt)
            return fail("disk full");
          return {};
        },
        kSmall, 3);
    Result<void> r;
    for (size_t at = 0; at < p.size() && r; at += 7)
      r = w.write(std::string_view(p).substr(at, 7));
    if (r)
      r = w.finish();
    ASSERT_FALSE(r) << failAt;
    EXPECT_EQ(r.error().text(), "disk full");
    EXPECT_EQ(calls, failAt + 1) << "nothing handed on after the failure";
  }
  // Let go unfinished, members still on the threads: they are joined.
  GzipWriter left([](std::string_view) -> Result<void> { return {}; }, kSmall, 4);
  EXPECT_TRUE(left.write(p));
}

} // namespace
} // namespace gvm
