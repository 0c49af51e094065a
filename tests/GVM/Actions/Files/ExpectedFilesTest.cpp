// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/ExpectedFiles.hpp"

#include "GVM/Knowledge/KnowledgeFixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace gvm {
namespace {

using test::content;
using test::Folding;

// Checks the table that maps a storage id and a path to a file index and a met flag: how it is
// built from pairs, looked up, walked below a directory, marked, and asked for what is still
// unmet. The first tests use small fixed inputs, including a table derived from folded sightings.
// The later ones drive the table with random keys next to a std::map that serves as the model, so
// key order and duplicate handling must agree with it.
TEST(FilesExpected, StorageRootsLaterRootWins) {
  std::vector<RichPath> roots = {{"s1", "/mnt/a", "x", "/mnt/a/x"},
                                 {"s0", "/z", "", "/z"},
                                 {"s1", "/media/a", "", "/media/a"}};
  auto m = storageRootMapOf(storageRootPairs(roots));
  EXPECT_EQ(m, (StorageRootMap{{"s0", "/z"}, {"s1", "/media/a"}}));
  EXPECT_TRUE(storageRootMapOf(storageRootPairs({})).empty());
}

TEST(FilesExpected, MarkingAndUnseenInKeyOrder) {
  // The paths are given out of order on purpose. '-' sorts just before '/', so "a-c" comes ahead
  // of "a/b" and must stay outside a walk below "a".
  std::vector<std::pair<SidPath, FidIndex>> entries;
  for (const char *p : {"b", "a/x", "a-c", "a/b/c", "a/b"})
    entries.push_back({{"s1", p}, 1});
  entries.push_back({{"s0", "z"}, 2});
  entries.push_back({{"s1", "b"}, 3}); // the later pair wins
  ExpectedFiles m(entries);
  // This copy shows that marking an absent path or an absent storage changes nothing.
  const ExpectedFiles before = m;
  // Seven pairs make six entries, because ("s1", "b") occurs twice and keeps index 3.
  EXPECT_EQ(m.size(), 6u);
  EXPECT_EQ(*lookupSidPath(m, {"s1", "b"}), 3);

  markSeen(m, {"s1", "nothing"});
  markSeen(m, {"s9", "b"});
  EXPECT_EQ(m, before);
  EXPECT_EQ(
      unseenSidPaths(m),
      (std::vector<SidPath>{
          {"s0", "z"}, {"s1", "a-c"}, {"s1", "a/b"}, {"s1", "a/b/c"}, {"s1", "a/x"}, {"s1", "b"}}));
  // Marking twice must equal marking once: the entry stays in the table with its index, and only
  // its flag changes.
  markSeen(m, {"s1", "a/b"});
  markSeen(m, {"s1", "a/b"});
  EXPECT_EQ(*m.find({"s1", "a/b"}), (ExpectedFile{1, true}));
  EXPECT_EQ(m.size(), before.size());
  ASSERT_NE(lookupSidPath(m, {"s0", "z"}), nullptr);
  EXPECT_EQ(*lookupSidPath(m, {"s0", "z"}), 2);
  EXPECT_EQ(lookupSidPath(m, {"s0", "y"}), nullptr);

  std::vector<Text> below;
  m.forEachBelow("s1", "a",
                 [&](const Text &, std::string_view p, ExpectedFile &) { below.emplace_back(p); });
  EXPECT_EQ(below, (std::vector<Text>{"a/b", "a/b/c", "a/x"}));
  below.clear();
  // An empty directory stands for the whole storage. The callback gets a reference into the table,
  // so setting met here takes all five "s1" entries off the unseen list and leaves only the one of
  // "s0".
  m.forEachBelow("s1", "", [&](const Text &, std::string_view p, ExpectedFile &v) {
    below.emplace_back(p);
    v.met = true;
  });
  EXPECT_EQ(below.size(), 5u);
  EXPECT_EQ(unseenSidPaths(m), (std::vector<SidPath>{{"s0", "z"}}));
}

TEST(FilesExpected, UnknownStorageStop) {
  auto messageOf = [](const StorageRootMap &roots) {
    try {
      storageRootOrAbort(roots, "X");
    } catch (const FatalError &e) {
      // The location carried by the stop must lie in the sources of the file actions.
      EXPECT_NE(std::string(e.where().file_name()).find("src/GVM/Actions/Files"),
                std::string::npos);
      return e.message();
    }
    // Reached only if nothing was thrown; the text then fails the comparison readably.
    return std::string("no stop");
  };
  EXPECT_EQ(messageOf({}), "Aborted: unable to find storage X within fromList []");
  EXPECT_EQ(messageOf({{"s1", "r"}}),
            "Aborted: unable to find storage X within fromList [(\"s1\",\"r\")]");
  StorageRootMap one{{"s1", "/r"}};
  EXPECT_EQ(storageRootOrAbort(one, "s1"), "/r");
}

FileSeen seen(TimeStamp t, int64_t n, Text sid, Text path) {
  return FileSeen{t, content(n), std::move(sid), std::move(path)};
}

TEST(FilesExpected, BuiltFromTheNewestTrees) {
  Folding f;
  // "photos-old/c" shares the letters of "photos" but does not lie below it. "photos/gone" is seen
  // at time 1 and missed at time 2, so the newer miss must keep it out of every result.
  f.learnAll({seen(1, 1, "s1", "photos/a.jpg"), seen(1, 2, "s1", "photos/2019/b.jpg"),
              seen(1, 3, "s1", "photos-old/c"), seen(1, 4, "s1", "top"),
              seen(1, 5, "s2", "photos/d"), seen(1, 6, "s1", "photos/gone"),
              FileMiss{2, "s1", "photos/gone"}});
  using Entries = std::vector<std::pair<SidPath, FidIndex>>;
  // Indexes are looked up by content, so the cases don't depend on the numbers the registry hands
  // out.
  auto e = [&](int64_t n) { return lookupFileIdIndex(f.fids, content(n)); };
  struct Case {
    const char *name;
    std::vector<SidPath> roots;
    Entries want;
  } cases[] = {
      {"directory",
       {{"s1", "photos"}},
       {{{"s1", "photos/2019/b.jpg"}, e(2)}, {{"s1", "photos/a.jpg"}, e(1)}}},
      {"trailing separator",
       {{"s1", "photos/"}},
       {{{"s1", "photos/2019/b.jpg"}, e(2)}, {{"s1", "photos/a.jpg"}, e(1)}}},
      {"a single file", {{"s1", "photos/a.jpg"}}, {{{"s1", "photos/a.jpg"}, e(1)}}},
      {"storage root", {{"s2", ""}}, {{{"s2", "photos/d"}, e(5)}}},
      {"unknown storage", {{"s9", ""}}, {}},
      {"unknown directory", {{"s1", "videos"}}, {}},
      {"missing file", {{"s1", "photos/gone"}}, {}},
      {"below a file", {{"s1", "top/x"}}, {}},
      {"two roots",
       {{"s1", "top"}, {"s2", "photos"}},
       {{{"s1", "top"}, e(4)}, {{"s2", "photos/d"}, e(5)}}},
  };
  // A root naming a file yields that file itself, while unknown storages, unknown directories and
  // paths below a file yield an empty table.
  for (const auto &c : cases)
    EXPECT_EQ(knownFilesUnder(c.roots, f.fids, *f.k), ExpectedFiles(c.want)) << c.name;
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// The table against a plain ordered map, over random keys and markings.
TEST(FilesExpected, BehavesLikeAnOrderedMap) {
  // The fixed seed, with plain remainders instead of library distributions, repeats the same draws
  // on every run.
  std::mt19937 rng(7);
  auto pick = [&](std::string_view from) { return from[rng() % from.size()]; };
  auto randomPath = [&] {
    std::string p;
    // Zero to four characters give empty paths, duplicates and trailing separators. '-' and '.'
    // sort just before '/', and the byte 0xC3 sorts last only if bytes compare as unsigned.
    for (size_t n = rng() % 5; n > 0; --n)
      p += pick("ab/-.\xc3");
    return p;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<SidPath, FidIndex>> entries;
    std::map<SidPath, ExpectedFile> model;
    for (size_t n = rng() % 30; n > 0; --n) {
      SidPath k{std::string(1, pick("st")), randomPath()};
      auto f = static_cast<FidIndex>(rng() % 4);
      entries.emplace_back(k, f);
      model[k] = ExpectedFile{f, false};
    }
    ExpectedFiles m(entries);
    ASSERT_EQ(m.size(), model.size());
    for (int op = 0; op < 20; ++op) {
      // "u" is never a storage of the entries, so some operations ask for one the table lacks.
      SidPath k{std::string(1, pick("stu")), randomPath()};
      if (rng() % 4 == 0) {
        std::vector<SidPath> seen, want;
        m.forEachBelow(k.first, k.second, [&](const Text &s, std::string_view p, ExpectedFile &e) {
          seen.emplace_back(s, Text(p));
          e.met = true;
        });
        // For "a" the prefix is "a/", so an entry "a" is not below itself; "" and "a/" are used as
        // they are.
        std::string prefix = k.second.empty() || k.second.back() == '/' ? k.second : k.second + "/";
        for (auto &[mk, mv] : model)
          if (mk.first == k.first && mk.second.starts_with(prefix)) {
            want.push_back(mk);
            mv.met = true;
          }
        // Comparing the vectors checks the order of the visits as well as their set.
        ASSERT_EQ(seen, want);
      } else {
        markSeen(m, {k.first, k.second});
        if (auto it = model.find(k); it != model.end())
          it->second.met = true;
      }
      // Whichever branch ran, the key must be present or absent in both, with equal index and
      // flag.
      auto it = model.find(k);
      const ExpectedFile *found = m.find({k.first, k.second});
      ASSERT_EQ(found != nullptr, it != model.end());
      if (found) {
        ASSERT_EQ(*found, it->second);
      }
    }
    std::vector<SidPath> unseen;
    for (const auto &[k, v] : model)
      if (!v.met)
        unseen.push_back(k);
    ASSERT_EQ(unseenSidPaths(m), unseen);
  }
}

// Lookups that follow the key order (as a walk's do), repeat, step back or
// miss find exactly the model's entries, each always at one place.
TEST(FilesExpected, LookupsInAnyOrderFindTheModelsEntries) {
  std::mt19937 rng(11);
  for (int round = 0; round < 100; ++round) {
    std::vector<std::pair<SidPath, FidIndex>> entries;
    std::map<SidPath, FidIndex> model;
    // At least one entry is needed, as the steps below take remainders by the number of keys.
    for (size_t n = 1 + rng() % 40; n > 0; --n) {
      SidPath k{rng() % 3 == 0 ? "t" : "s", "d" + std::to_string(rng() % 50)};
      auto f = static_cast<FidIndex>(rng() % 100);
      entries.emplace_back(k, f);
      model[k] = f;
    }
    ExpectedFiles m(entries);
    std::vector<SidPath> keys;
    for (const auto &[k, f] : model)
      keys.push_back(k);
    // Holds the address at which each key was first found. The table isn't altered during the
    // lookups, so later finds must return the same address.
    std::map<SidPath, const ExpectedFile *> places;
    size_t at = 0;
    for (int op = 0; op < 200; ++op) {
      SidPath k;
      switch (rng() % 5) {
      case 0: // the one after the last asked, in key order
      case 1:
        // After the last key this wraps to the first, which is also a step back in key order.
        at = (at + 1) % keys.size();
        k = keys[at];
        break;
      case 2: // the same again
        k = keys[at];
        break;
      case 3: // anywhere
        at = rng() % keys.size();
        k = keys[at];
        break;
      default: // most likely absent
        // Entry paths end in a digit, so this one is missing, though with "s" it can fall between
        // existing keys. The position stays put, so a following repeat asks for the last key drawn
        // from the model.
        k = SidPath{rng() % 2 ? "s" : "u", "d" + std::to_string(rng() % 60) + "x"};
      }
      const ExpectedFile *found = m.find({k.first, k.second});
      auto it = model.find(k);
      ASSERT_EQ(found != nullptr, it != model.end()) << k.first << ":" << k.second;
      if (!found)
        continue;
      EXPECT_EQ(found->fid, it->second);
      auto [place, fresh] = places.emplace(k, found);
      EXPECT_EQ(place->second, found) << k.second;
    }
  }
}

} // namespace
} // namespace gvm
