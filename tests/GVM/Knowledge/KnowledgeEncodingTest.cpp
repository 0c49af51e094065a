// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/KnowledgeFixture.hpp"
#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

// Checks how knowledge values, and the known data inside them, are written and read in a plain
// big-endian, a cache big-endian and a little-endian form. Expected bytes are put together from
// small pieces and compared with the writers' output; the readers then run on those bytes, on cut
// or altered ones, and on values folded from a log of facts. The cache form puts storages before
// files, so that its reader can match each sighting's storage id against them. Big-endian readers
// leave trailing bytes alone, while the little-endian decoder rejects them.
std::string bePlain(const Knowledge &k) {
  return beEncode([&](BeWriter &w) { k.put(w); });
}
// The store may be left out because the bytes do not depend on it, which SmallCompositesBigEndian
// checks.
std::string beCache(const Knowledge &k, const FidStore &fids = {}) {
  return beEncode([&](BeWriter &w) { k.putKnowledge(fids, w); });
}

// A known data with file 0 (seen on "s" at "/a", DefaultPriority once) and
// the storage "s" seen from "e" at "/r".
KnownData smallKnownData() {
  // Storage "s" has to be listed for the cache form, whose reader throws on a sighting of an
  // unlisted storage.
  KnownData kd;
  FileData fd;
  fd._fd_seen.insert(Sighting{SharedText("s"), "/a"});
  fd._fd_priorities.add(Priority::defaultPriority());
  kd._kd_files.freshEntry(0) = fd;
  kd._kd_storages["s"] = {{"e", "/r"}};
  return kd;
}

TEST(KnowledgeEncoding, EmptyAppKnowledgeBigEndian) {
  KnowledgePtr app = appKnowledge();
  // The big-endian form has no markers, so a value that has learned nothing is nine 8-byte zeros.
  EXPECT_EQ(bePlain(*app), zeros(72));
  EXPECT_EQ(beCache(*app), zeros(72));
  auto back = runBe(zeros(72), [&](BeReader &r) {
    auto v = app->getKnowledge({}, r);
    EXPECT_TRUE(r.atEnd());
    return v;
  });
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)->equals(*app));
  factCounter(*app) = 1;
  std::string one = zeros(72);
  // Six map counts fill bytes 0 to 47 and the fact counter takes 48 to 55, highest byte first, so
  // a counter of 1 shows in byte 55.
  one[55] = 1;
  EXPECT_EQ(bePlain(*app), one);
  auto cut = runBe(zeros(71), [&](BeReader &r) { return app->getKnowledge({}, r); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "not enough bytes");
  auto more = runBe(zeros(72) + "xyz", [&](BeReader &r) {
    auto v = app->get(r);
    // The reader takes its 72 bytes and leaves the 3 after them, so something else may follow a
    // value in the same input.
    EXPECT_EQ(r.remaining(), 3u);
    return v;
  });
  ASSERT_TRUE(more);
  std::string list = beEncode([&](BeWriter &w) { putListOfKnowledge(w, {}); });
  EXPECT_EQ(list, zeros(8));
  KnowledgePtr e1 = appKnowledge(), e2 = appKnowledge();
  // A list is an 8-byte count and then the values back to back, here 8 + 2 * 72 bytes.
  EXPECT_EQ(beEncode([&](BeWriter &w) { putListOfKnowledge(w, {e1.get(), e2.get()}); }), be64(2) + zeros(144));
}

TEST(KnowledgeEncoding, SmallCompositesBigEndian) {
  KnowledgePtr stats = makePair(makeComponent(FactCounter{5}), makeComponent(FileSet{{7, 2}, 300}));
  // The counter, the file count, the indexes and the total size. The set given as 7, 2 is written
  // ascending as 2, 7.
  std::string s40 = be64(5) + be64(2) + be64(2) + be64(7) + be64(300);
  EXPECT_EQ(bePlain(*stats), s40);
  EXPECT_EQ(beCache(*stats), s40);
  auto back = runBe(s40, [&](BeReader &r) { return stats->getKnowledge({}, r); });
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)->equals(*stats));
  EXPECT_FALSE(runBe(std::string_view(s40).substr(0, 39), [&](BeReader &r) { return stats->get(r); }));
  // Only the first component present: the second's end of input.
  auto half = runBe(be64(5), [&](BeReader &r) { return stats->get(r); });
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message, "not enough bytes");
  // Offset 8 is where the second component starts, after the counter was read whole.
  EXPECT_EQ(half.error().offset, 8);
  // The storage register comes first in the scan composition.
  KnowledgePtr scan = scanKnowledge();
  EXPECT_EQ(bePlain(*scan), zeros(40));
  // The component is changed in place. Its one storage with one label is followed by 32 zero
  // bytes, the counts of the four empty known data maps.
  componentOf<SeenStorages>(*scan)._ss_storages["s"] = {"L"};
  EXPECT_EQ(beCache(*scan), be64(1) + beText("s") + be64(1) + beText("L") + zeros(32));
  // Any registry writes and reads the same bytes.
  Folding f;
  f.learnAll({FileSeen{1, content(3), "s", "p"}, LabelStorage{"s", "L"}});
  // Passing an empty store instead of the one filled while folding changes no byte.
  EXPECT_EQ(beCache(*f.k, f.fids), beCache(*f.k));
  EXPECT_EQ(bePlain(*appKnowledge()).substr(32), zeros(40));
}

TEST(KnowledgeEncoding, KnownDataBigEndianLayouts) {
  KnownData kd = smallKnownData();
  std::string fileData = be64(1) + beText("s") + beText("/a") + be64(1) + "a" + be64(1) + be64(0);
  std::string files = be64(1) + be64(0) + fileData;
  std::string storages = be64(1) + beText("s") + be64(1) + beText("e") + beText("/r");
  std::string plain = files + storages + zeros(16);
  std::string cache = storages + files + zeros(16);
  // Files take 68 bytes (count 8, index 8, record 52), storages 44, and the two empty maps 16.
  // Both forms have these sections and differ in whether files or storages come first.
  EXPECT_EQ(plain.size(), 128u);
  EXPECT_EQ(beEncode([&](BeWriter &w) { putKnownData(w, kd); }), plain);
  EXPECT_EQ(beEncode([&](BeWriter &w) { putKnownDataCache(w, kd); }), cache);
  EXPECT_EQ(*runBe(plain, getKnownData), kd);
  KnownData fromCache = *runBe(cache, getKnownDataCache);
  EXPECT_EQ(fromCache, kd);
  // Every cut fails with the encoding's own message.
  for (size_t cut = 0; cut < cache.size(); ++cut) {
    auto r = runBe(std::string_view(cache).substr(0, cut), getKnownDataCache);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not enough bytes");
  }
  // The cache reader takes sections in any order, a later entry for a repeated
  // key, and shares each storage id of the sightings.
  std::string shuffled = be64(2) + beText("t") + be64(0) + beText("s") + be64(1) + beText("e") + beText("/r") +
                         be64(2) + be64(0) + be64(1) + beText("t") + beText("/x") + be64(0) + be64(0) + be64(0) +
                         fileData + zeros(16);
  // File 0 is stored twice, first with a sighting on "t" and no priorities, then as the record of
  // smallKnownData(). The second replaces the first whole; the two are not merged. Storages arrive
  // as "t", "s", out of key order.
  KnownData read = *runBe(shuffled, getKnownDataCache);
  EXPECT_EQ(read._kd_storages.size(), 2u);
  ASSERT_NE(read._kd_files.find(0), nullptr);
  EXPECT_EQ(*read._kd_files.find(0), *kd._kd_files.find(0));
  // A sighting whose storage is not among the storages.
  std::string orphan = zeros(8) + files + zeros(16);
  // Cut input comes back as an error in the result, but an unlisted storage leaves the reader as a
  // FatalError, so a caller meets two kinds of failure.
  try {
    (void)runBe(orphan, getKnownDataCache);
    FAIL();
  } catch (const FatalError &e) {
    EXPECT_EQ(e.message(), "Nothing: Deduplicate sid");
  }
  // The plain reader does not tie sightings to storages and accepts the same files with no storage
  // listed.
  EXPECT_TRUE(runBe(files + zeros(24), getKnownData));
}

// Equality would hold for separate copies of the same id, so sharing is checked on its own. The
// storage is learned after the files, yet the cache form still writes it ahead of them.
TEST(KnowledgeEncoding, CacheReaderSharesStorageIds) {
  Folding f;
  for (int n = 1; n <= 3; ++n)
    f.learn(FileSeen{1, content(n), "storage-with-a-long-id-0123456789", "p" + std::to_string(n)});
  f.learn(StorageSeen{1, "e", "storage-with-a-long-id-0123456789", "/"});
  std::string cache = beCache(*f.k);
  auto back = runBe(cache, [&](BeReader &r) { return f.k->getKnowledge(f.fids, r); });
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)->equals(*f.k));
  const KnownData &kd = componentOf<KnownData>(**back);
  // Points into the decoded value, which back keeps alive during the walk.
  const Sighting *first = nullptr;
  kd._kd_files.forEach([&](FidIndex, const FileData &fd) {
    const Sighting &s = *fd._fd_seen.begin();
    if (!first)
      first = &s;
    EXPECT_TRUE(s.sid.sharesWith(first->sid));
  });
}

// Readers recognise a storage id repeated from the sighting before by its
// bytes; ids that alternate, and files seen on two storages, must come back
// whole, each id shared by all its sightings, from every form.
TEST(KnowledgeEncoding, ReadersShareAlternatingStorageIds) {
  const Text a = "storage-a-with-a-long-id-0123456789", b = "storage-b-\xC3\xA9-0123456789";
  Folding f;
  f.learn(StorageSeen{1, "e", a, "/a"}).learn(StorageSeen{1, "e", b, "/b"});
  // Files 3 and 6 go to b and the others to a, so the ids run a, a, b, a, a, b and a reader that
  // remembers just the previous id would lose the sharing.
  for (int n = 1; n <= 6; ++n)
    f.learn(FileSeen{2, content(n), n % 3 ? a : b, "dir/p" + std::to_string(n)});
  // Gives content 2 a second sighting, so one record holds both ids.
  f.learn(FileSeen{3, content(2), b, "other/p2"});
  const KnownData &orig = componentOf<KnownData>(*f.k);
  std::vector<KnownData> back;
  // The three results are read from the cache form, the plain big-endian form and the
  // little-endian form, in that order.
  back.push_back(componentOf<KnownData>(**runBe(beCache(*f.k), [&](BeReader &r) { return f.k->getKnowledge(f.fids, r); })));
  back.push_back(*runBe(beEncode([&](BeWriter &w) { putKnownData(w, orig); }), getKnownData));
  back.push_back(*leDecode(leEncode([&](LeWriter &w) { pokeKnownData(w, orig); }), peekKnownData));
  for (const KnownData &kd : back) {
    EXPECT_EQ(showKnownData(kd), showKnownData(orig));
    std::map<Text, const SharedText *> firstOf;
    kd._kd_files.forEach([&](FidIndex, const FileData &fd) {
      for (const Sighting &s : fd._fd_seen) {
        // emplace keeps the first id met for a given text, so later sightings are compared with
        // that one. The size check after the walk shows that both storages were met and no third
        // text appeared.
        auto [it, fresh] = firstOf.emplace(s.sid.str(), &s.sid);
        EXPECT_TRUE(s.sid.sharesWith(*it->second)) << s.sid.str();
      }
    });
    EXPECT_EQ(firstOf.size(), 2u);
  }
}

TEST(KnowledgeEncoding, KnownDataLittleEndianLayouts) {
  auto le = [](const KnownData &kd) { return leEncode([&](LeWriter &w) { pokeKnownData(w, kd); }); };
  // An empty map is the 4-byte marker and an 8-byte zero count, so four of them make the 48 bytes
  // below.
  std::string frame = kMarker + zeros(8);
  EXPECT_EQ(le(KnownData{}), frame + frame + frame + frame);
  EXPECT_EQ(sizeKnownData(KnownData{}), 48);
  KnownData ab;
  ab._kd_storages["ab"] = {};
  // Files take 12 bytes, storages 12 + 16 + 8 for the framing, the id and its empty sighting list,
  // and the last two maps 24: 72 in all.
  std::string abBytes = frame + kMarker + le64(1) + leText("ab") + zeros(8) + frame + frame;
  EXPECT_EQ(abBytes.size(), 72u);
  EXPECT_EQ(le(ab), abBytes);
  KnownData v;
  v._kd_contents["s"] = ContentTree::Void();
  EXPECT_EQ(le(v), frame + frame + kMarker + le64(1) + leText("s") + bytes({0}) + frame);
  KnownData t;
  // An empty trie is the single byte 0, with no child map after it.
  t._kd_priorities["s"] = PriorityTrie{};
  EXPECT_EQ(le(t), frame + frame + frame + kMarker + le64(1) + leText("s") + bytes({0}) + frame);
  // A trie node with a priority is byte 1, the priority (tag 2 and the value 3), then the frame of
  // its empty child map.
  t._kd_priorities["s"] = PriorityTrie{Priority::numbered(3), {}};
  EXPECT_EQ(le(t), frame + frame + frame + kMarker + le64(1) + leText("s") + bytes({1, 2}) + le64(3) + frame);
  // Keys ascending: "a", "ab", "b"; file indexes numerically.
  KnownData order;
  for (const char *k : {"b", "ab", "a"})
    order._kd_storages[k] = {};
  for (FidIndex i : {100, 2, 10})
    order._kd_files.freshEntry(i) = FileData{};
  // An empty file record: 8 for sightings, 12 for the priority map, 8 for attributes, 28 in all.
  std::string fd28 = zeros(8) + frame + zeros(8);
  EXPECT_EQ(le(order), kMarker + le64(3) + le64(2) + fd28 + le64(10) + fd28 + le64(100) + fd28 + kMarker + le64(3) +
                           leText("a") + zeros(8) + leText("ab") + zeros(8) + leText("b") + zeros(8) + frame + frame);
  // A storage sighting list.
  EXPECT_EQ(leEncode([](LeWriter &w) { putLe<StorageSightings>(w, {{"e1", "/m"}}); }),
            le64(1) + leText("e1") + leText("/m"));
  EXPECT_EQ(sizeLe<StorageSightings>({{"e1", "/m"}}), 40);
  // Failures.
  auto second = leDecode(frame + zeros(4) + zeros(8) + frame + frame, peekKnownData);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().peekExMessage, "Expected marker for ascending Map / IntMap: 1217678090 but got: 0");
  auto cut = leDecode(kMarker, peekKnownData);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().peekExMessage, "Attempted to read too many bytes for Int. Needed 8, but only 0 remain.");
  // The id promises two characters and holds one, so reading the second finds nothing left. The
  // error then names Char, where a missing count names Int.
  auto inId = leDecode(frame + kMarker + le64(1) + le64(2) + le32('a'), peekKnownData);
  ASSERT_FALSE(inId);
  EXPECT_EQ(inId.error().peekExMessage, "Attempted to read too many bytes for Char. Needed 4, but only 0 remain.");
}

// Every composition, folded from a log (as the interpreter makes them: a
// storage sighting before the files of each storage), reads back equal in
// all three forms; every cut of the little-endian form fails.
TEST(KnowledgeEncoding, RoundTripsOfFoldedCompositions) {
  std::vector<KnowledgePtr> starts;
  starts.push_back(appKnowledge());
  starts.push_back(scanKnowledge());
  starts.push_back(statsKnowledge());
  starts.push_back(knownDataKnowledge());
  starts.push_back(storagesKnowledge());
  starts.push_back(makePair(makeComponent<SeenEnvironments>(), statsKnowledge()));
  for (auto &start : starts) {
    // Moves the start out of the vector; from here the value is reached through f.
    Folding f(std::move(start));
    // The log covers awkward input: non-ASCII text in an environment id and a path, a negative
    // required priority, one content on two storages, and a miss on a path seen earlier.
    f.learnAll({StorageSeen{1, "e\xC3\xA9", "s1", "/mnt"}, FileSeen{2, content(4), "s1", "a/b"},
                FileSeen{3, content(5), "s1", "a/c"}, StorageSeen{3, "e", "s2", "/x"}, PathAttr{4, "s1", "a", {requirePath(Priority::numbered(-2))}},
                FileSeen{5, content(4), "s2", "x\xF0\x9F\x98\x80"}, FileMiss{6, "s1", "a/c"},
                FileAttr{7, content(5), {tagFile("t")}}, LabelStorage{"s2", "L"}, LabelEnvironment{"e", "M"}});
    const Knowledge &k = *f.k;
    std::string name = k.knowledgeName();
    std::string plain = bePlain(k), cache = beCache(k, f.fids);
    auto p = runBe(plain, [&](BeReader &r) { return k.get(r); });
    ASSERT_TRUE(p) << name;
    EXPECT_TRUE((*p)->equals(k)) << name;
    auto c = runBe(cache, [&](BeReader &r) { return k.getKnowledge(f.fids, r); });
    ASSERT_TRUE(c) << name;
    EXPECT_TRUE((*c)->equals(k)) << name;
    std::string le = leEncodeKnowledge(k);
    // encodedSize() has to announce exactly the number of bytes written.
    EXPECT_EQ(static_cast<int64_t>(le.size()), encodedSize(k)) << name;
    auto l = leDecode(le, [&](LeReader &r) { return k.peek(r); });
    ASSERT_TRUE(l) << name;
    EXPECT_TRUE((*l)->equals(k)) << name;
    // Encoding the decoded value again must give identical bytes, a stricter test than equals() if
    // that overlooks a difference.
    EXPECT_EQ(leEncodeKnowledge(**l), le) << name;
    for (size_t cut = 0; cut < le.size(); ++cut)
      EXPECT_FALSE(leDecode(std::string_view(le).substr(0, cut), [&](LeReader &r) { return k.peek(r); }));
    // leDecode wants the input used up, so a single byte too many fails although the value itself
    // reads well.
    auto extra = leDecode(le + "x", [&](LeReader &r) { return k.peek(r); });
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().peekExMessage, "Didn't consume all input.");
  }
}

TEST(KnowledgeEncoding, CompositesLittleEndian) {
  KnowledgePtr app = appKnowledge();
  std::string frame = kMarker + zeros(8);
  // Six framed maps of 12 bytes and three plain 8-byte numbers, 96 bytes in all.
  EXPECT_EQ(leEncodeKnowledge(*app), frame + frame + frame + frame + frame + frame + zeros(24));
  KnowledgePtr stats = makePair(makeComponent(FactCounter{5}), makeComponent(FileSet{{3, 1}, 300}));
  std::string s40 = le64(5) + le64(2) + le64(1) + le64(3) + le64(300);
  EXPECT_EQ(leEncodeKnowledge(*stats), s40);
  // A file-index count of zero or less reads no index.
  for (int64_t n : {int64_t{0}, int64_t{-3}}) {
    // With n at -3 no index is read and the next number, 77, is taken as the size, so a negative
    // count does not shift the fields.
    auto r = leDecode(le64(9) + le64(n) + le64(77), [&](LeReader &i) { return stats->peek(i); });
    ASSERT_TRUE(r);
    EXPECT_TRUE(fs_files(**r).empty());
    EXPECT_EQ(fs_size(**r), 77);
  }
  auto three = leDecode(zeros(3), [&](LeReader &i) { return stats->peek(i); });
  ASSERT_FALSE(three);
  // Counted back from the end, so 3 in a 3-byte input means the very start; the big-endian error's
  // offset counts forward.
  EXPECT_EQ(three.error().peekExBytesFromEnd, 3);
  EXPECT_EQ(three.error().peekExMessage, "Attempted to read too many bytes for Int. Needed 8, but only 3 remain.");
  KnowledgePtr scan = scanKnowledge();
  EXPECT_EQ(leEncodeKnowledge(*scan).substr(0, 4), kMarker);
  // Five empty maps of 12 bytes each, against 8 bytes each in the big-endian form.
  EXPECT_EQ(leEncodeKnowledge(*scan).size(), 60u);
  // () has no cache form.
  EXPECT_FALSE(unitKnowledge()->serializable());
  // A pair holding the unit is not serializable either. Ask before encoding, as leEncodeKnowledge
  // throws for the unit.
  EXPECT_FALSE(makePair(makeComponent<FactCounter>(), unitKnowledge())->serializable());
  EXPECT_TRUE(appKnowledge()->serializable());
  EXPECT_THROW(leEncodeKnowledge(*unitKnowledge()), FatalError);
}

TEST(KnowledgePrinted, KnownData) {
  EXPECT_EQ(showKnownData(KnownData{}), "KnownData {_kd_files = fromList [], _kd_storages = fromList [], "
                                        "_kd_contents = fromList [], _kd_priorities = fromList []}");
  KnownData kd = smallKnownData();
  kd._kd_contents["s\""] = ContentTree::Dir();
  // Covers nesting and parentheses: a negative number is wrapped inside Priority and again inside
  // Just, while DefaultPriority has no argument and stands bare.
  kd._kd_priorities["s"] = PriorityTrie{Priority::numbered(-3), {{"a", PriorityTrie{Priority::defaultPriority(), {}}}}};
  std::string at11;
  showsKnownData(at11, 11, kd);
  EXPECT_EQ(at11, "(KnownData {_kd_files = fromList [(0,FileData {_fd_seen = fromList [(\"s\",\"/a\")], "
                  "_fd_priorities = fromList [(DefaultPriority,1)], _fd_attrs = []})], "
                  "_kd_storages = fromList [(\"s\",[(\"e\",\"/r\")])], "
                  "_kd_contents = fromList [(\"s\\\"\",Dir (fromList []))], "
                  "_kd_priorities = fromList [(\"s\",PathNode {_pn_val = Just (Priority (-3)), _pn_children = "
                  "fromList [(\"a\",PathNode {_pn_val = Just DefaultPriority, _pn_children = fromList []})]})]})");
}

} // namespace
} // namespace gvm
