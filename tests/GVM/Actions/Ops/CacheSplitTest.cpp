// SPDX-License-Identifier: GPL-3.0-or-later
// Large caches are read split over threads (the environment beside the
// knowledge, the known data's files beside its other sections): the split
// reading must give what reading in order gives, value or stop, for valid
// caches of random knowledge and for damaged ones.
#include "GVM/Actions/Ops/Cache.hpp"

#include "../OpsFixture.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/KnownData.hpp"
#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/StoryTree/Insert.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "GVM/Utils/ReadyPrefix.hpp"
#include "GVM/Utils/TaskGroup.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

namespace gvm {
namespace {

using namespace opstest;

// Sets where split reading starts for the test's length.
struct SplitFrom {
  size_t before = splitReadingFrom();
  explicit SplitFrom(size_t bytes) { setSplitReadingFrom(bytes); }
  ~SplitFrom() { setSplitReadingFrom(before); }
};

// A state after random sessions: a few storages (one with a non-ASCII id),
// files seen at several paths, priorities (of files and of directories),
// tags and properties.
struct RandomDb : Db<> {
  explicit RandomDb(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const Text sids[] = {"st-a", "st-b", "st-\xc3\xa9t\xc3\xa9", "st-d"};
    int sessions = 1 + pick(5);
    for (int s = 0; s < sessions; ++s)
      runSession(ctx, kEnv, 100 + s, kSid, [&] {
        for (int k = pick(12); k > 0; --k) {
          switch (pick(6)) {
          case 0:
            recordOp(ctx, op::WithPriority{Priority::numbered(pick(7))});
            break;
          case 3: // a priority on a directory of a storage
            recordOp(ctx, op::WithStorage{sids[pick(4)], "/root"});
            recordOp(ctx, op::WithPriority{Priority::numbered(pick(7))});
            recordPath(ctx, "dir" + std::to_string(pick(3)));
            recordOp(ctx, op::MarkPath{});
            break;
          case 1:
            recordOp(ctx, op::WithTag{"tag" + std::to_string(pick(3))});
            break;
          case 2:
            recordOp(ctx, op::WithProperty{"k" + std::to_string(pick(2)), "v\xe2\x82\xac"});
            break;
          default: {
            int f = pick(40); // one size per digest
            recordSighting(ctx, sids[pick(4)],
                           "dir" + std::to_string(pick(3)) + "/f\xc3\xb8" + std::to_string(pick(9)),
                           fid(100 + f, static_cast<uint8_t>(f)));
          }
          }
        }
      });
  }
  Bytes payload(CacheSerialization kind) {
    const GVMState &s = ctx.state();
    return *gzipDecompress(encodeKnowledgeCache(kind, s._st_opEnv.get(), s._st_knowledge.get()));
  }
};

// The read of a cache: its value, or the stop's message.
struct Outcome {
  std::optional<DecodedCache> value;
  std::string stop;
};

Outcome readCache(CacheSerialization kind, std::string_view content, size_t splitFrom) {
  SplitFrom from(splitFrom);
  Outcome o;
  try {
    o.value = decodeKnowledgeCache(kind, *appKnowledge(), content);
  } catch (const FatalError &e) {
    o.stop = e.message();
  }
  return o;
}

void expectSameOutcome(const Outcome &split, const Outcome &inOrder, const std::string &what) {
  ASSERT_EQ(split.stop, inOrder.stop) << what;
  ASSERT_EQ(split.value.has_value(), inOrder.value.has_value()) << what;
  if (inOrder.value) {
    EXPECT_EQ(split.value->env, inOrder.value->env) << what;
    EXPECT_TRUE(split.value->knowledge->equals(*inOrder.value->knowledge)) << what;
  }
}

// Members this small make a payload of many, decoded while its members are
// still being decompressed.
constexpr size_t kSmallMembers = 61;

// The split read gives what the read in order gives; `inMembers`: also from
// data of many members.
void expectSameReads(CacheSerialization kind, const Bytes &payload, const std::string &what,
                     bool inMembers = true) {
  Bytes content = gzipCompress(payload);
  Outcome inOrder = readCache(kind, content, SIZE_MAX);
  expectSameOutcome(readCache(kind, content, 0), inOrder, what);
  if (inMembers)
    expectSameOutcome(readCache(kind, gzipCompress(payload, kSmallMembers), 0), inOrder,
                      what + " in small members");
}

const CacheSerialization kKinds[] = {CacheSerialization::BinaryCache,
                                     CacheSerialization::StoreCache};

TEST(OpsCacheSplit, ValidCachesReadAlike) {
  for (uint32_t seed = 0; seed < 30; ++seed) {
    RandomDb db(seed);
    const OpEnv &env = db.ctx.state()._st_opEnv.get();
    for (auto kind : kKinds) {
      Bytes payload = db.payload(kind);
      // The environment's end is found where its form ends.
      size_t envLength = kind == CacheSerialization::BinaryCache
                             ? beEncode([&](BeWriter &w) { putOpEnv(w, env); }).size()
                             : sizeOpEnv(env);
      std::optional<size_t> found = kind == CacheSerialization::BinaryCache
                                        ? binaryOpEnvLength(payload)
                                        : storeOpEnvLength(payload);
      EXPECT_EQ(found, envLength) << seed;
      Outcome split = readCache(kind, gzipCompress(payload), 0);
      ASSERT_TRUE(split.value) << split.stop;
      EXPECT_EQ(split.value->env, env);
      EXPECT_TRUE(split.value->knowledge->equals(db.ctx.state()._st_knowledge.get())) << seed;
      expectSameReads(kind, payload + "tail", "with a tail");
    }
  }
}

TEST(OpsCacheSplit, DamagedCachesStopAlike) {
  for (uint32_t seed = 0; seed < 8; ++seed) {
    RandomDb db(seed);
    std::mt19937 rng(seed + 1000);
    for (auto kind : kKinds) {
      Bytes payload = db.payload(kind);
      size_t step = std::max<size_t>(1, payload.size() / 60);
      for (size_t cut = 0; cut < payload.size(); cut += step)
        expectSameReads(kind, payload.substr(0, cut), "cut at " + std::to_string(cut));
      for (int k = 0; k < 120; ++k) {
        Bytes damaged = payload;
        size_t at = rng() % payload.size();
        damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
        expectSameReads(kind, damaged, "flip at " + std::to_string(at), k % 4 == 0);
      }
    }
  }
}

TEST(OpsCacheSplit, DamagedMembersStopAsInOrder) {
  // Whatever the decoders meet while the members are decompressed, a
  // decompression that fails is the stop, as in order.
  for (uint32_t seed = 0; seed < 4; ++seed) {
    RandomDb db(seed);
    std::mt19937 rng(seed + 2000);
    for (auto kind : kKinds) {
      Bytes content = gzipCompress(db.payload(kind), kSmallMembers);
      for (int k = 0; k < 150; ++k) {
        Bytes damaged = content;
        size_t at = rng() % content.size();
        damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
        std::string what = "flip at " + std::to_string(at);
        expectSameOutcome(readCache(kind, damaged, 0), readCache(kind, damaged, SIZE_MAX), what);
      }
    }
  }
}

TEST(OpsCacheSplit, NegativeCountsAndBadRegistriesFallBack) {
  // An environment whose tag count reads to the end, and one whose registry
  // names more identities than the input holds: no end is found, and both
  // readings stop alike.
  OpEnv env = initialOpEnv();
  Bytes be = beEncode([&](BeWriter &w) { putOpEnv(w, env); });
  Bytes toEnd = be;
  toEnd.replace(be.size() - 24 - 16, 8, Bytes(8, '\xff')); // the tags' count
  EXPECT_EQ(binaryOpEnvLength(toEnd), std::nullopt);
  expectSameReads(CacheSerialization::BinaryCache, toEnd, "tags to the end");
  Bytes tooMany = be;
  tooMany.replace(be.size() - 16, 8, Bytes("\0\0\0\0\0\0\1\0", 8)); // identities
  EXPECT_EQ(binaryOpEnvLength(tooMany), std::nullopt);
  expectSameReads(CacheSerialization::BinaryCache, tooMany, "too many identities");
  EXPECT_EQ(binaryOpEnvLength(be), be.size());
}

// A known data whose indexes span two blocks of the file map, so its files
// section is read in runs of blocks side by side: every other index from 1,
// with a gap, ids that alternate (one non-ASCII), a few records with two
// sightings or two priorities.
KnownData manyFiles() {
  KnownData kd;
  const Text sids[] = {"st-a", "st-b", "st-\xc3\xa9t\xc3\xa9"};
  for (FidIndex i = 1; i <= 90001; i += i == 40001 ? 3000 : 2) {
    FileData fd;
    fd._fd_seen.insert(Sighting{SharedText(sids[i / 7 % 3]), PathKey("d/f" + std::to_string(i))});
    if (i % 5001 == 0)
      fd._fd_seen.insert(Sighting{SharedText(sids[(i + 1) % 3]), "e/g"});
    fd._fd_priorities.add(Priority::defaultPriority());
    if (i % 777 == 0)
      fd._fd_priorities.add(Priority::numbered(i % 4));
    kd._kd_files.freshEntry(i) = std::move(fd);
  }
  for (const Text &sid : sids)
    kd._kd_storages[sid] = {{"env", "/root/" + sid}};
  return kd;
}

// A read of a known data: its value and the heap it measures (the map's
// layout and the ids' sharing), or the failure's message.
struct KdOutcome {
  std::optional<KnownData> value;
  uint64_t heap = 0;
  std::string stop;
};

// With a `source`, the readers may hand back what they have read.
template <class Reader, class Read>
KdOutcome readKd(std::string_view bytes, size_t splitFrom, Read &&read,
                 const ReadyPrefix *source = nullptr) {
  SplitFrom from(splitFrom);
  KdOutcome o;
  try {
    Reader r = source ? Reader(bytes, *source) : Reader(bytes);
    o.value = read(r);
    o.stop = "ended at " + std::to_string(r.offset());
    MemoryMeter m;
    measureHeap(m, *o.value);
    o.heap = m.total();
  } catch (const FatalError &e) {
    o.stop = e.message();
  } catch (const DecodeError &e) {
    o.stop = e.message + " at " + std::to_string(e.offset);
  } catch (const PeekException &e) {
    o.stop = displayPeekException(e);
  } catch (const InputHandedBack &) {
    o.stop = "handed back";
  }
  return o;
}

KdOutcome readKdForm(bool cacheForm, std::string_view bytes, size_t splitFrom,
                     const ReadyPrefix *source = nullptr) {
  return cacheForm ? readKd<BeReader>(
                         bytes, splitFrom, [](BeReader &r) { return getKnownDataCache(r); }, source)
                   : readKd<LeReader>(
                         bytes, splitFrom, [](LeReader &r) { return peekKnownData(r); }, source);
}

void expectSameKd(bool cacheForm, const std::string &bytes, const std::string &what) {
  KdOutcome inOrder = readKdForm(cacheForm, bytes, SIZE_MAX),
            split = readKdForm(cacheForm, bytes, 0);
  ASSERT_EQ(split.stop, inOrder.stop) << what;
  ASSERT_EQ(split.value.has_value(), inOrder.value.has_value()) << what;
  if (inOrder.value) {
    EXPECT_TRUE(*split.value == *inOrder.value) << what;
    EXPECT_EQ(split.heap, inOrder.heap) << what;
  }
}

// The 8-byte index i in the form's byte order.
std::string indexBytes(bool cacheForm, int64_t i) {
  auto u = static_cast<uint64_t>(i);
  if (cacheForm)
    u = std::byteswap(u);
  std::string b(8, '\0');
  std::memcpy(b.data(), &u, 8);
  return b;
}

TEST(OpsCacheSplit, FilesSectionInRunsReadsAlike) {
  const KnownData kd = manyFiles();
  std::mt19937 rng(7);
  for (bool cacheForm : {true, false}) {
    const std::string bytes = cacheForm ? beEncode([&](BeWriter &w) { putKnownDataCache(w, kd); })
                                        : leEncode([&](LeWriter &w) { pokeKnownData(w, kd); });
    expectSameKd(cacheForm, bytes, "valid");
    // Indexes an in-order reading meets otherwise: one repeated out of
    // order, one far beyond the rest (kept aside), one in the next block.
    auto replaced = [&](int64_t from, int64_t to) {
      std::string b = bytes, at = indexBytes(cacheForm, from);
      size_t pos = b.find(at);
      EXPECT_NE(pos, std::string::npos);
      b.replace(pos, 8, indexBytes(cacheForm, to));
      return b;
    };
    expectSameKd(cacheForm, replaced(70001, 69991), "repeated index");
    expectSameKd(cacheForm, replaced(70001, int64_t{1} << 40), "far index");
    expectSameKd(cacheForm, replaced(65535, 65536), "the first index of the next block");
    expectSameKd(cacheForm, replaced(1, -5), "negative index");
    // A storage id unknown to the storages section, in a later run.
    std::string unknown = bytes;
    size_t id = unknown.find("d/f80001");
    ASSERT_NE(id, std::string::npos);
    size_t sid =
        unknown.rfind(cacheForm ? std::string("st-") : std::string("s\0\0\0t\0\0\0", 8), id);
    ASSERT_NE(sid, std::string::npos);
    unknown[sid] = 'S';
    expectSameKd(cacheForm, unknown, "unknown storage id");
    for (size_t cut : {bytes.size() * 2 / 3, bytes.size() - 40})
      expectSameKd(cacheForm, bytes.substr(0, cut), "cut at " + std::to_string(cut));
    for (int k = 0; k < 4; ++k) {
      std::string damaged = bytes;
      size_t at = rng() % bytes.size();
      damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
      expectSameKd(cacheForm, damaged, "flip at " + std::to_string(at));
    }
  }
}

// More storages than the story trees' runs have room for, some trees far
// larger than others: the runs found while the skip goes on take the entries
// that follow them, the last one all that remain.
void addStoryTrees(KnownData &kd) {
  for (int s = 0; s < 90; ++s) {
    ContentTree tree = ContentTree::Dir();
    for (int f = 0; f < (s % 9 == 0 ? 400 : 3); ++f) {
      const std::string path[] = {"d" + std::to_string(f % 7), "f" + std::to_string(f)};
      tree = storyInsertAt<FidIndex>(f + 1, path, ContentTree::File(f + 2 * s), std::move(tree));
    }
    kd._kd_contents["st-" + std::to_string(s)] = std::move(tree);
  }
}

TEST(OpsCacheSplit, ManyStoryTreesReadAlike) {
  KnownData kd;
  for (FidIndex i = 0; i < 5; ++i)
    kd._kd_files.freshEntry(i) = FileData();
  addStoryTrees(kd);
  std::mt19937 rng(11);
  for (bool cacheForm : {true, false}) {
    const std::string bytes = cacheForm ? beEncode([&](BeWriter &w) { putKnownDataCache(w, kd); })
                                        : leEncode([&](LeWriter &w) { pokeKnownData(w, kd); });
    expectSameKd(cacheForm, bytes, "valid");
    for (size_t cut = bytes.size() / 2; cut < bytes.size(); cut += bytes.size() / 23)
      expectSameKd(cacheForm, bytes.substr(0, cut), "cut at " + std::to_string(cut));
    for (int k = 0; k < 24; ++k) {
      std::string damaged = bytes;
      size_t at = bytes.size() / 2 + rng() % (bytes.size() / 2);
      damaged[at] = static_cast<char>(damaged[at] ^ static_cast<char>(1 + rng() % 255));
      expectSameKd(cacheForm, damaged, "flip at " + std::to_string(at));
    }
  }
}

TEST(OpsCacheSplit, BytesHandedBackAreNeverReadAgain) {
  // An environment of many pages, whose bytes go back to the system once
  // read, and a content mapped from its file, whose pages go back once
  // decompressed: a knowledge that then fails to read is read again in
  // order from the content, never from the bytes handed back.
  RandomDb db(3);
  OpEnv env = db.ctx.state()._st_opEnv.get();
  std::mt19937 rng(7);
  for (int i = 0; i < 60000; ++i) {
    Bytes digest(20, '\0');
    for (char &c : digest)
      c = static_cast<char>(rng());
    insertFileId(env._openv_fids, FileId{static_cast<int64_t>(rng() % 100000), digest});
  }
  fstest::TempDir dir;
  RealFS fs;
  for (auto kind : kKinds) {
    Bytes payload =
        *gzipDecompress(encodeKnowledgeCache(kind, env, db.ctx.state()._st_knowledge.get()));
    size_t envLength = *(kind == CacheSerialization::BinaryCache ? binaryOpEnvLength(payload)
                                                                 : storeOpEnvLength(payload));
    ASSERT_GT(envLength, size_t{1} << 20);
    Bytes flipped = payload;
    flipped[envLength + 3] = '\x7f';
    const std::pair<std::string, Bytes> cases[] = {
        {"whole", payload},
        {"knowledge cut short", payload.substr(0, payload.size() - 5)},
        {"knowledge cut at its start", payload.substr(0, envLength + 1)},
        {"a count flipped in the knowledge", flipped},
    };
    for (const auto &[what, bytes] : cases)
      for (size_t members : {kGzipMemberBytes, size_t{1} << 16}) {
        Bytes content = gzipCompress(bytes, members);
        std::string path = dir / "cache";
        fstest::writeFile(path, content);
        Result<WholeFile> mapped = fs.readUnchangingFile(path);
        ASSERT_TRUE(mapped && mapped->mapped) << what;
        Outcome inOrder = readCache(kind, content, SIZE_MAX);
        Outcome split;
        {
          SplitFrom from(0);
          try {
            split.value = decodeKnowledgeCache(kind, *appKnowledge(), mapped->bytes, true);
          } catch (const FatalError &e) {
            split.stop = e.message();
          }
        }
        expectSameOutcome(split, inOrder, what + " in members of " + std::to_string(members));
        EXPECT_EQ(inOrder.value.has_value(), what == "whole") << what;
      }
  }
}

// Damaged forms of an encoded known data whose files and story trees are
// read in runs: cuts inside the files and inside the trees, indexes a run
// does not expect, flipped bytes.
std::vector<std::pair<std::string, std::string>> damagedKds(bool cacheForm,
                                                            const std::string &bytes) {
  std::vector<std::pair<std::string, std::string>> cases{{"valid", bytes}};
  for (size_t cut : {bytes.size() / 5, bytes.size() / 2, bytes.size() * 4 / 5, bytes.size() - 9})
    cases.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
  for (auto [from, to] : {std::pair<int64_t, int64_t>{70001, 69991}, {70001, int64_t{1} << 40}}) {
    std::string b = bytes;
    size_t pos = b.find(indexBytes(cacheForm, from));
    b.replace(pos, 8, indexBytes(cacheForm, to));
    cases.emplace_back("index " + std::to_string(from) + " as " + std::to_string(to), b);
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 12; ++k) {
    std::string b = bytes;
    size_t at = rng() % bytes.size();
    b[at] = static_cast<char>(b[at] ^ static_cast<char>(1 + rng() % 255));
    cases.emplace_back("flip at " + std::to_string(at), b);
  }
  return cases;
}

KnownData filesAndTrees() {
  KnownData kd = manyFiles();
  addStoryTrees(kd);
  return kd;
}

TEST(OpsCacheSplit, SplitReadersHandBackOnlyWhatTheyAreDoneWith) {
  // The file runs and the tree runs hand back their bytes as they read them
  // (an AddressSanitizer build reports any read of a byte handed back): the
  // value is the one read in order, and a split read that fails after
  // handing back gives up rather than read the input again.
  const KnownData kd = filesAndTrees();
  for (bool cacheForm : {true, false}) {
    const std::string bytes = cacheForm ? beEncode([&](BeWriter &w) { putKnownDataCache(w, kd); })
                                        : leEncode([&](LeWriter &w) { pokeKnownData(w, kd); });
    for (const auto &[what, input] : damagedKds(cacheForm, bytes)) {
      KdOutcome inOrder = readKdForm(cacheForm, input, SIZE_MAX);
      std::string copy = input; // its own block, handed back
      ReadyPrefix source(copy.size());
      source.publish(copy.size());
      source.allowHandBack();
      KdOutcome split = readKdForm(cacheForm, copy, 0, &source);
      if (what == "valid") {
        EXPECT_TRUE(source.handedBack());
        ASSERT_TRUE(split.value) << split.stop;
      }
      if (split.stop == "handed back") {
        EXPECT_TRUE(source.handedBack()) << what;
        continue;
      }
      ASSERT_EQ(split.stop, inOrder.stop) << what;
      ASSERT_EQ(split.value.has_value(), inOrder.value.has_value()) << what;
      if (inOrder.value) {
        EXPECT_TRUE(*split.value == *inOrder.value) << what;
        EXPECT_EQ(split.heap, inOrder.heap) << what;
      }
    }
  }
}

TEST(OpsCacheSplit, CacheHandedBackWhileReadReadsAsInOrder) {
  // A cache whose payload is read while its members are decompressed, its
  // readers handing back what they read: valid or damaged, the value or
  // stop is the one of the reading in order (a failed split read
  // decompresses the content again).
  KnowledgePtr k = appKnowledge()->emptyKnowledge();
  componentOf<KnownData>(*k) = filesAndTrees();
  const OpEnv env = initialOpEnv();
  for (auto kind : kKinds) {
    Bytes payload = *gzipDecompress(encodeKnowledgeCache(kind, env, *k));
    size_t envLength = *(kind == CacheSerialization::BinaryCache ? binaryOpEnvLength(payload)
                                                                 : storeOpEnvLength(payload));
    std::string knowledge = payload.substr(envLength);
    bool cacheForm = kind == CacheSerialization::BinaryCache;
    for (const auto &[what, damaged] : damagedKds(cacheForm, knowledge)) {
      Bytes bytes = payload.substr(0, envLength) + damaged;
      for (size_t members : {size_t{4096}, size_t{1} << 16}) {
        Bytes content = gzipCompress(bytes, members);
        expectSameOutcome(readCache(kind, content, 0), readCache(kind, content, SIZE_MAX),
                          what + " in members of " + std::to_string(members));
      }
    }
  }
}

} // namespace
} // namespace gvm
