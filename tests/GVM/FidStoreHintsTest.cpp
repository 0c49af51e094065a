// SPDX-License-Identifier: GPL-3.0-or-later
// Registration against a plain model of the two maps, through everything
// that can make a key's remembered holder stale: identities replaced or
// erased under their keys, maps copied between registries, keys refiled,
// decoded registries whose keys are no prefixes of their holders.
#include "GVM/FidStore.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils.hpp"

#include "support/DamagedRegistry.hpp"
#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace gvm {
namespace {

struct Model {
  std::map<Bytes, FidIndex> keys;
  std::map<FidIndex, FileId> ids;
  int64_t size = 0;
};

Model modelOf(const FidStore &s) { return {s._fs_by_short.toMap(), s._fs_idx.toMap(), s._fs_size}; }

// Registration the plain way; the fatal message, or empty.
std::string modelInsert(Model &m, const FileId &f) {
  for (size_t n = 1; n <= f.digest.size(); ++n) {
    Bytes key(f.digest.substr(0, n));
    auto k = m.keys.find(key);
    if (k == m.keys.end()) {
      auto i = static_cast<FidIndex>(static_cast<uint64_t>(m.size) + 1);
      m.keys[key] = i;
      m.ids[i] = f;
      m.size = i;
      return "";
    }
    auto h = m.ids.find(k->second);
    if (h == m.ids.end())
      return "Nothing: Unknown FidIndex " + std::to_string(k->second);
    if (h->second == f)
      return "";
    if (h->second.digest == f.digest)
      return "Found a SHA1 collision for " + showFileId(f) + "?";
  }
  return "Exausted hash length while looking for slot matching " + showBytes(f.digest);
}

std::string realInsert(FidStore &s, const FileId &f) {
  try {
    insertFileId(s, f);
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

std::optional<Bytes> modelKnownPrefix(const Model &m, const FileId &f) {
  for (size_t n = 1; n <= f.digest.size(); ++n) {
    auto k = m.keys.find(Bytes(f.digest.substr(0, n)));
    if (k == m.keys.end())
      continue;
    auto h = m.ids.find(k->second);
    if (h != m.ids.end() && h->second == f)
      return k->first;
  }
  return std::nullopt;
}

void expectSame(const FidStore &s, const Model &m) {
  ASSERT_EQ(s._fs_by_short.toMap(), m.keys);
  ASSERT_EQ(s._fs_idx.toMap(), m.ids);
  ASSERT_EQ(s._fs_size, m.size);
}

// Through the little-endian form, which keeps digests of any length.
FidStore roundTrip(const FidStore &s) {
  Bytes bytes = leEncode([&](LeWriter &w) { pokeFidStore(w, s); });
  auto back = leDecode(bytes, [](LeReader &r) { return peekFidStore(r); });
  EXPECT_TRUE(back.has_value());
  return *back;
}

FileId fid(int64_t size, std::string_view hex) { return FileId{size, test::bytesOfHex(hex)}; }

std::string fatalMessage(FidStore &s, const FileId &f) {
  std::string e = realInsert(s, f);
  return e.empty() ? "(no fatal stop)" : e;
}

TEST(FidStoreHints, RegistrationMatchesThePlainWalkThroughEveryChange) {
  std::mt19937 rng(777);
  auto bytes = [&](size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i)
      b += "\x00\x01\xff"[rng() % 3];
    return b;
  };
  int registered = 0, fatal = 0, unchanged = 0;
  for (int round = 0; round < 100; ++round) {
    // Digests of 1 to 6 bytes over three values, two sizes: prefixes are
    // shared, repeats, collisions and exhausted digests all happen.
    std::vector<FileId> pool;
    for (int k = 0; k < 40; ++k)
      pool.push_back(FileId{static_cast<int64_t>(rng() % 2), bytes(1 + rng() % 6)});
    auto any = [&] { return pool[rng() % pool.size()]; };
    FidStore s, other;
    Model m, mo;
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      switch (rng() % 16) {
      case 0: // a key refiled, or filed under an index without identity
        s._fs_by_short.assign(bytes(rng() % 4), static_cast<FidIndex>(rng() % 12));
        m = modelOf(s);
        break;
      case 1: { // an identity replaced under its index (keys now name it)
        auto i = static_cast<FidIndex>(1 + rng() % 10);
        FileId f = any();
        s._fs_idx.assign(i, f);
        m.ids[i] = f;
        break;
      }
      case 2: {
        auto i = static_cast<FidIndex>(1 + rng() % 10);
        s._fs_idx = test::without(s._fs_idx, i);
        m.ids.erase(i);
        break;
      }
      case 3: // the identities of a registry that went its own way
        std::swap(s._fs_idx, other._fs_idx);
        std::swap(m.ids, mo.ids);
        break;
      case 4:
        std::swap(s._fs_by_short, other._fs_by_short);
        std::swap(m.keys, mo.keys);
        break;
      case 5:
        s = roundTrip(s);
        break;
      case 6:
        s._fs_size = static_cast<int64_t>(rng() % 8);
        m.size = s._fs_size;
        break;
      case 7: { // the other registry grows too
        FileId f = any();
        std::string e = modelInsert(mo, f);
        ASSERT_EQ(realInsert(other, f), e);
        break;
      }
      default: {
        FileId f = any();
        Model before = m;
        std::string e = modelInsert(m, f);
        ASSERT_EQ(realInsert(s, f), e) << showFileId(f);
        if (!e.empty())
          m = before, ++fatal;
        else if (m.keys.size() == before.keys.size())
          ++unchanged;
        else
          ++registered;
      }
      }
      expectSame(s, m);
      FileId f = any();
      ASSERT_EQ(lookupKnownPrefix(s, f), modelKnownPrefix(m, f));
    }
  }
  EXPECT_GT(registered, 1000);
  EXPECT_GT(unchanged, 400);
  EXPECT_GT(fatal, 500);
}

// A decoded registry holds its keys as read: "ab" may name an identity
// whose digest starts otherwise, and registration must look at it.
TEST(FidStoreHints, DecodedKeysThatAreNoPrefixesOfTheirHolders) {
  FidStore s;
  s._fs_by_short.assign(test::bytesOfHex("ab"), 1);
  s._fs_by_short.assign(test::bytesOfHex("ab cd"), 2);
  s._fs_idx.assign(1, fid(7, "ab cd ef"));
  s._fs_idx.assign(2, fid(7, "01 02 03"));
  s._fs_size = 2;
  for (const FidStore &decoded : {s, roundTrip(s)}) {
    FidStore t = decoded;
    // Holder of "ab" is this identity itself: nothing changes, twice.
    insertFileId(t, fid(7, "ab cd ef"));
    insertFileId(t, fid(7, "ab cd ef"));
    EXPECT_EQ(t, decoded);
    // "ab" and "ab cd" are taken by others; the next prefix is free.
    insertFileId(t, fid(7, "ab cd 01"));
    EXPECT_EQ(lookupKnownPrefix(t, fid(7, "ab cd 01")), test::bytesOfHex("ab cd 01"));
    // The holder of "ab cd" has another digest; registering it keys it by
    // its own first free prefix.
    insertFileId(t, fid(7, "01 02 03"));
    EXPECT_EQ(t._fs_size, 4);
    EXPECT_EQ(t._fs_by_short.find(test::bytesOfHex("01")), 4);
    EXPECT_EQ(fatalMessage(t, fid(8, "ab cd ef")),
              "Found a SHA1 collision for FileId(8, \"abcdef\")?");
  }
}

// Two copies of one registry that each register a different identity at
// the same next index: handing one's identities to the other leaves the
// keys of the first naming the second's identity.
TEST(FidStoreHints, IdentitiesTakenFromADivergedCopy) {
  FidStore base;
  insertFileId(base, fid(1, "10 00"));
  FidStore a = base, b = base;
  insertFileId(a, fid(1, "20 01"));
  insertFileId(b, fid(1, "20 02"));
  a._fs_idx = b._fs_idx;
  // a's key "20" now names 20 02, so registering it changes nothing.
  FidStore before = a;
  insertFileId(a, fid(1, "20 02"));
  EXPECT_EQ(a, before);
  EXPECT_EQ(fatalMessage(a, fid(2, "20 02")), "Found a SHA1 collision for FileId(2, \"2002\")?");
}

// A size read below the identities makes registration replace one: the
// keys that named the old identity now name the new one.
TEST(FidStoreHints, IdentityReplacedByRegistrationUnderAnOlderKey) {
  FidStore s;
  insertFileId(s, fid(1, "10 00"));
  s._fs_size = 0;
  insertFileId(s, fid(1, "10 01"));  // key "10 01", index 1 again
  EXPECT_EQ(lookupFidIndex(s, 1), fid(1, "10 01"));
  s._fs_by_short.assign(test::bytesOfHex("10 01"), 5);
  // "10" names 10 01 now: registering it again changes nothing.
  FidStore before = s;
  insertFileId(s, fid(1, "10 01"));
  EXPECT_EQ(s, before);
}

TEST(FidStoreHints, EqualityIgnoresHowTheRegistryWasMade) {
  FidStore built;
  for (std::string_view hex : {"01 02", "01 03", "ff 00", "01 02 04"})
    insertFileId(built, fid(3, hex));
  FidStore decoded = roundTrip(built);
  EXPECT_EQ(decoded, built);
  insertFileId(decoded, fid(3, "01 03"));  // fills hints from the holders
  EXPECT_EQ(decoded, built);
  insertFileId(decoded, fid(3, "01 05"));
  insertFileId(built, fid(3, "01 05"));
  EXPECT_EQ(decoded, built);
}

} // namespace
} // namespace gvm
