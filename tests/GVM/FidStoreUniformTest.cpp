// SPDX-License-Identifier: GPL-3.0-or-later
// The known-index shortcut of the registry (confirmedFileIndex) against the
// lookup it stands for: whenever it answers, it answers as lookupFileIdIndex
// does, over registrations with digests of one length or of several, and it
// never trusts a registry that anything but registration changed.
#include "GVM/FidStore.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace gvm {
namespace {

FileId randomFid(std::mt19937_64 &rng, bool mixed) {
  size_t len = mixed && rng() % 3 == 0 ? 1 + rng() % 5 : 20;
  Bytes d(len, '\0');
  for (char &c : d)
    c = rng() % 2 ? 'a' : 'b';
  return FileId{static_cast<int64_t>(rng() % 4), d};
}

// Every identity against the lookup; gives how many were confirmed.
size_t checkAll(const FidStore &s) {
  size_t confirmed = 0;
  for (FidIndex i = 1; i <= s._fs_size; ++i) {
    const FileId &f = lookupFidIndex(s, i);
    if (auto c = confirmedFileIndex(s, f, i)) {
      EXPECT_EQ(*c, findDigest(s, f.digest).second) << showFileId(f);
      ++confirmed;
    }
  }
  return confirmed;
}

TEST(FidStoreUniform, ConfirmsOnlyWhatTheLookupFinds) {
  for (bool mixed : {false, true}) {
    std::mt19937_64 rng(mixed ? 7 : 3);
    FidStore s;
    size_t confirmedAny = 0;
    for (int k = 0; k < 400; ++k) {
      FileId f = randomFid(rng, mixed);
      try {
        FidIndex i = insertFileId(s, f);
        EXPECT_EQ(lookupFidIndex(s, i), f);
      } catch (const FatalError &) {
        // a collision: the registry is unchanged
      }
      confirmedAny += checkAll(s);
    }
    if (!mixed) {
      EXPECT_EQ(checkAll(s), static_cast<size_t>(s._fs_size)); // all of one length
    }
    EXPECT_GT(confirmedAny, 0u);
  }
}

TEST(FidStoreUniform, TrustsNoRegistryChangedOtherwise) {
  std::mt19937_64 rng(11);
  FidStore s;
  for (int k = 0; k < 50; ++k)
    (void)insertFileId(s, randomFid(rng, false));
  ASSERT_TRUE(isRegisteredUniform(s));
  FidStore copy = s;
  EXPECT_TRUE(isRegisteredUniform(copy));

  FidStore decoded = *runBe(beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); }),
                            [](BeReader &r) { return getFidStoreBinary(r); });
  EXPECT_EQ(decoded, s);
  EXPECT_FALSE(isRegisteredUniform(decoded));

  FidStore keyMoved = s;
  keyMoved._fs_by_short.assign(lookupFidIndex(s, 1).digest.substr(0, 20), 2);
  EXPECT_FALSE(isRegisteredUniform(keyMoved));
  FidStore idReplaced = s;
  idReplaced._fs_idx.assign(2, lookupFidIndex(s, 1));
  EXPECT_FALSE(isRegisteredUniform(idReplaced));
  EXPECT_EQ(confirmedFileIndex(idReplaced, lookupFidIndex(s, 1), 2), std::nullopt);
  FidStore resized = s;
  resized._fs_size += 1;
  EXPECT_FALSE(isRegisteredUniform(resized));
  // Registering onto an untrusted registry does not make it trusted.
  (void)insertFileId(decoded, randomFid(rng, false));
  EXPECT_FALSE(isRegisteredUniform(decoded));
}

// The key of f by the plain search: the shortest prefix that is a key
// whose identity is f.
std::optional<Bytes> keyBySearch(const FidStore &s, const FileId &f) {
  for (size_t n = 1; n <= f.digest.size(); ++n) {
    Bytes key(std::string_view(f.digest).substr(0, n));
    if (auto i = s._fs_by_short.find(key))
      if (const FileId *held = s._fs_idx.find(*i); held && *held == f)
        return key;
  }
  return std::nullopt;
}

// The shortcuts a registry built by registration alone takes (the key
// search ends at the first free prefix; registration finds the key on its
// own walk) answer as the plain search and insertFileId do, on uniform
// registries, mixed lengths and a decoded one, for new and known identities.
TEST(FidStoreUniform, EarlyAnswersAreThoseOfTheWholeSearch) {
  for (int variant = 0; variant < 3; ++variant) {
    std::mt19937_64 rng(20 + variant);
    FidStore s;
    std::vector<FileId> seen;
    for (int k = 0; k < 600; ++k) {
      if (variant == 2 && k == 300)
        s = *runBe(beEncode([&](BeWriter &w) { putFidStoreBinary(w, s); }),
                   [](BeReader &r) { return getFidStoreBinary(r); });
      FileId f = !seen.empty() && rng() % 4 == 0 ? seen[rng() % seen.size()]
                                                 : randomFid(rng, variant == 1);
      const std::optional<Bytes> key = keyBySearch(s, f);
      EXPECT_EQ(lookupKnownPrefix(s, f), key) << showFileId(f);
      FidStore inserted = s;
      std::optional<FidIndex> index;
      try {
        index = insertFileId(inserted, f);
      } catch (const FatalError &) {
      }
      try {
        FileRegistration r = registerFileId(s, f);
        ASSERT_TRUE(index) << showFileId(f);
        EXPECT_EQ(r.index, *index);
        EXPECT_EQ(r.knownKey, key);
        seen.push_back(f);
      } catch (const FatalError &) {
        EXPECT_FALSE(index) << showFileId(f);
      }
      EXPECT_EQ(s, inserted);
    }
  }
}

} // namespace
} // namespace gvm
