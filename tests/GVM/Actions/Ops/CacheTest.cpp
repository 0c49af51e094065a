// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/Cache.hpp"

#include "../OpsFixture.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/Hex.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace gvm {
namespace {

using namespace opstest;
using fstest::namesIn;

// Only the first six bytes reach a file name, as the 12 digits 0a1b2c3d4e5f; the 14 filler bytes
// must not show up there.
const Bytes kDigest = Bytes("\x0a\x1b\x2c\x3d\x4e\x5f", 6) + Bytes(14, '\x77');

// A digest of one repeated byte, so its file name is easy to tell: digestOf(1) gives the digits
// 010101010101.
Bytes digestOf(uint8_t b) { return Bytes(20, static_cast<char>(b)); }

TEST(OpsCache, DirectoryAndNames) {
  // The last component goes together with the slashes before it, so "a/b//db" gives "a/b", but
  // slashes further left stay, as in "a//b". A path with nothing but slashes before the name keeps
  // them, and a bare name gives ".".
  const std::pair<Text, Text> dirs[] = {{"/data/db.gvm", "/data"}, {"/db.gvm", "/"},
                                        {"a//b/db.gvm", "a//b"},   {"db.gvm", "."},
                                        {"//db.gvm", "//"},        {"a/b//db", "a/b"}};
  for (const auto &[db, dir] : dirs)
    EXPECT_EQ(cacheDirectory(db), dir) << db;
  EXPECT_EQ(cacheFileName(CacheSerialization::BinaryCache, "/data", "k3", kDigest),
            "/data/cache_b-k3.0a1b2c3d4e5f");
  // The root directory already ends in a slash, so no second one is put in.
  EXPECT_EQ(cacheFileName(CacheSerialization::StoreCache, "/", "Ck3_Cs_Ce_Cc_fDDDD", kDigest),
            "/cache_s-Ck3_Cs_Ce_Cc_fDDDD.0a1b2c3d4e5f");
  EXPECT_EQ(cacheFileName(CacheSerialization::BinaryCache, ".", "s", kDigest),
            "./cache_b-s.0a1b2c3d4e5f");
  EXPECT_EQ(
      showCacheSerializations({CacheSerialization::BinaryCache, CacheSerialization::StoreCache}),
      "[BinaryCache,StoreCache]");
}

TEST(OpsCache, KindOfAFileName) {
  // The whole name has to match: kind letter, knowledge name, and exactly 12 lowercase hex digits
  // with nothing after them.
  const std::pair<const char *, std::optional<CacheSerialization>> cases[] = {
      {"cache_b-k3.0a1b2c3d4e5f", CacheSerialization::BinaryCache},
      {"cache_s-k3.0a1b2c3d4e5f", CacheSerialization::StoreCache},
      {"cache_x-k3.0a1b2c3d4e5f", std::nullopt},
      {"cache_b-k4.0a1b2c3d4e5f", std::nullopt},            // another knowledge
      {"cache_b-k3x.0a1b2c3d4e5f", std::nullopt},           // a longer name
      {"cache_b-k3.0a1b2c3d4e5", std::nullopt},             // 11 digits
      {"cache_b-k3.0A1B2C3D4E5F", std::nullopt},            // never written so
      {"cache_b-k3.0a1b2c3d4e5f.tmp-1a2b", std::nullopt},   // a cache being written
      {"cache_b_k3.0a1b2c3d4e5f", std::nullopt},
      {"cache_b", std::nullopt},
      {"db.gvm", std::nullopt},
  };
  for (const auto &[name, kind] : cases)
    EXPECT_EQ(cacheKindOfName(name, "k3"), kind) << name;
}

TEST(OpsCache, TemporaryOfACacheWrite) {
  // The suffix must have exactly 32 lowercase hex digits; the cases below go one under and one
  // over.
  const std::string id(32, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"cache_b-k3.0a1b2c3d4e5f.tmp-" + id, true},
      {"cache_s-Ck3_Cs_Ce_Cc_fDDDD.0a1b2c3d4e5f.tmp-0123456789abcdef0123456789abcdef", true},
      {"cache_b-k3.0a1b2c3d4e5f.tmp-" + id.substr(1), false},         // 31 digits
      {"cache_b-k3.0a1b2c3d4e5f.tmp-" + std::string(32, 'A'), false}, // never written so
      {"cache_b-k3.0a1b2c3d4e5f.tmp-" + id + "0", false},
      {"cache_x-k3.0a1b2c3d4e5f.tmp-" + id, false},
      {"cache_b-k3.0a1b2c3d4e5.tmp-" + id, false},
      {"cache_b-k3.0a1b2c3d4e5f", false}, // the cache itself
      {"db.gvm.tmp-" + id, false},
      {".gvm-tmp-" + id, false},
  };
  for (const auto &[name, temporary] : cases)
    EXPECT_EQ(isCacheTemporaryName(name), temporary) << name;
}

// A state after a few sessions: two storages, files, a priority and a tag.
struct Filled : Db<> {
  // The storages alternate by s % 2: storage-0 sees file0 and file2, storage-1 sees file1. Sizes
  // and digests differ by session, so the environment registers three distinct files.
  Filled() {
    for (int s = 0; s < 3; ++s)
      runSession(ctx, kEnv, 100 + s, kSid, [&] {
        recordOp(ctx, op::WithPriority{Priority::numbered(3)});
        recordOp(ctx, op::WithTag{"holiday"});
        recordSighting(ctx, "storage-" + std::to_string(s % 2), "dir/file" + std::to_string(s),
                       fid(1000 + s, static_cast<uint8_t>(s)));
      });
  }
  const OpEnv &env() { return ctx.state()._st_opEnv.get(); }
  const Knowledge &knowledge() { return ctx.state()._st_knowledge.get(); }
  // Gives the uncompressed bytes of a cache, so that tests can damage or extend the payload and
  // compress it again with valid gzip framing.
  Bytes payload(CacheSerialization kind) {
    auto r = gzipDecompress(encodeKnowledgeCache(kind, env(), knowledge()));
    EXPECT_TRUE(r);
    return *r;
  }
};

// Checks that both forms give back an equal environment and knowledge, and then pins down the
// layout inside the payload.
TEST(OpsCache, BothKindsRoundTrip) {
  Filled f;
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    Bytes content = encodeKnowledgeCache(kind, f.env(), f.knowledge());
    // zlib's own gzip header: no name, no time, default level, Unix.
    EXPECT_EQ(hexOfBytes(content.substr(0, 10)), "1f8b0800000000000003");
    DecodedCache c = decodeKnowledgeCache(kind, *appKnowledge(), content);
    EXPECT_EQ(c.env, f.env());
    EXPECT_TRUE(c.knowledge->equals(f.knowledge())) << showCacheSerialization(kind);
  }
  // The payload: the environment first, then the knowledge.
  Bytes be = f.payload(CacheSerialization::BinaryCache);
  // Encoding the environment alone must give exactly the first bytes of the payload.
  Bytes envBe = beEncode([&](BeWriter &w) { putOpEnv(w, f.env()); });
  EXPECT_EQ(be.substr(0, envBe.size()), envBe);
  Bytes le = f.payload(CacheSerialization::StoreCache);
  // The two sizes add up to the whole payload, so the store form has no padding, separator or
  // trailer between or after its parts.
  EXPECT_EQ(le.size(), sizeOpEnv(f.env()) + static_cast<size_t>(encodedSize(f.knowledge())));
}

TEST(OpsCache, DamagedContentStops) {
  Filled f;
  // Returns the stop's message, or "no stop" when decoding succeeds, so content that unexpectedly
  // decodes fails the comparisons below.
  auto decode = [&](CacheSerialization kind, const Bytes &content) {
    return fatalMessage([&] { decodeKnowledgeCache(kind, *appKnowledge(), content); });
  };
  const Text gz = "Error while decompressing cache: ";
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    Bytes content = encodeKnowledgeCache(kind, f.env(), f.knowledge());
    // Starts at 0: an empty content also counts as a premature end.
    for (size_t cut = 0; cut < content.size(); ++cut)
      EXPECT_EQ(decode(kind, content.substr(0, cut)),
                gz + "premature end of compressed data stream")
          << cut;
    // Offset 3 is the flags byte of the gzip header, 12 lies just past the 10-byte header in the
    // compressed data, and six bytes from the end falls in the checksum of the 8-byte trailer. The
    // middle one hits the data itself.
    for (size_t at : {size_t{3}, size_t{12}, content.size() / 2, content.size() - 6}) {
      Bytes damaged = content;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
      // rfind with position 0 tests for a prefix. Only that much is fixed, as the rest of the
      // message depends on where the damage sits.
      EXPECT_EQ(decode(kind, damaged).rfind(gz, 0), 0u) << at;
    }
  }

  Bytes be = f.payload(CacheSerialization::BinaryCache);
  // The shortened payload is compressed afresh, so decompression succeeds and the stop has to come
  // from the binary decoder.
  Text cut = decode(CacheSerialization::BinaryCache, gzipCompress(be.substr(0, be.size() - 1)));
  // The byte position varies with the data, so only the text around it is checked.
  EXPECT_EQ(cut.rfind("Error while decoding binary cache at byte ", 0), 0u) << cut;
  EXPECT_TRUE(cut.ends_with(": not enough bytes")) << cut;

  Bytes le = f.payload(CacheSerialization::StoreCache);
  const Text peek = "Error while decoding serialized cache Exception while peeking, ";
  // All of these are damage to stored data, stops of their own kind.
  for (const auto &[kind, content] :
       {std::pair{CacheSerialization::BinaryCache, Bytes("not gzip")},
        std::pair{CacheSerialization::BinaryCache, gzipCompress(be.substr(0, be.size() - 1))},
        std::pair{CacheSerialization::StoreCache, gzipCompress(le + "x")}})
    EXPECT_THROW((void)decodeKnowledgeCache(kind, *appKnowledge(), content), DamagedData);

  // The store form must be consumed to its end: the single extra byte is what "1 bytes from end"
  // counts.
  EXPECT_EQ(decode(CacheSerialization::StoreCache, gzipCompress(le + "x")),
            peek + "1 bytes from end: Didn't consume all input.");
  EXPECT_EQ(decode(CacheSerialization::StoreCache, gzipCompress(le.substr(0, le.size() - 1)))
                .rfind(peek, 0),
            0u);
}

// Damaged payloads (gzip itself intact): every reader either reads a value
// or stops with a fatal error; nothing else escapes, nothing crashes.
TEST(OpsCache, DamagedPayloadsStopCleanly) {
  Filled f;
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    Bytes payload = f.payload(kind);
    // Recompressing gives the damaged payload a valid checksum, so the damage gets past gzip to
    // the decoders. Only FatalError is caught; any other exception leaves the lambda and fails the
    // test. A value that still decodes is accepted without comparison.
    auto survives = [&](const Bytes &damaged) {
      try {
        decodeKnowledgeCache(kind, *appKnowledge(), gzipCompress(damaged));
      } catch (const FatalError &) {
      }
    };
    for (size_t cut = 0; cut < payload.size(); cut += 7)
      survives(payload.substr(0, cut));
    // Hits each byte of the payload with three masks: 0x01 changes a value by its lowest bit, 0x80
    // flips the top bit, which can turn a count negative or huge, and 0xff inverts the whole byte.
    for (size_t at = 0; at < payload.size(); ++at)
      for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xff}}) {
        Bytes damaged = payload;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        survives(damaged);
      }
  }
}

// The two forms differ on purpose here: the binary reader ignores what follows the knowledge,
// while the store reader stops on it.
TEST(OpsCache, TrailingDataAfterTheKnowledge) {
  Filled f;
  Bytes be = encodeKnowledgeCache(CacheSerialization::BinaryCache, f.env(), f.knowledge());
  // Extra bytes in the payload, and a second gzip member: "b" loads the first cache.
  for (const Bytes &content : {gzipCompress(f.payload(CacheSerialization::BinaryCache) + "junk"),
                               be + gzipCompress("more")}) {
    DecodedCache c =
        decodeKnowledgeCache(CacheSerialization::BinaryCache, *appKnowledge(), content);
    EXPECT_TRUE(c.knowledge->equals(f.knowledge()));
  }
  // Concatenated gzip members decompress to one concatenated payload, so the second member appears
  // as the four bytes of "more" after the knowledge, hence "4 bytes from end".
  Bytes le = encodeKnowledgeCache(CacheSerialization::StoreCache, f.env(), f.knowledge());
  EXPECT_EQ(fatalMessage([&] {
              decodeKnowledgeCache(CacheSerialization::StoreCache, *appKnowledge(),
                                   le + gzipCompress("more"));
            }),
            "Error while decoding serialized cache Exception while peeking, 4 bytes from end: "
            "Didn't consume all input.");
}

// Goes through several writes in one directory, and later steps rely on the files that earlier
// ones left there.
TEST(OpsCache, WriteNamesDeletesAndKeeps) {
  Filled f;
  const Text name = "Ck3_Cs_Ce_Cc_fDDDD";
  // Path of the cache of kind k and knowledge name n whose digest is digestOf(d).
  auto at = [&](CacheSerialization k, uint8_t d, const Text &n) {
    return cacheFileName(k, f.dir.path(), n, digestOf(d));
  };
  std::vector<std::string> before = namesIn(f.dir.path());
  // Without digests there is nothing to name a cache by: the call succeeds and leaves the
  // directory as it was.
  ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache, {}));
  EXPECT_EQ(namesIn(f.dir.path()), before);

  // Older caches of the same kind and name go; other kinds and names stay.
  for (const Text &p :
       {at(CacheSerialization::BinaryCache, 1, name), at(CacheSerialization::BinaryCache, 2, name),
        at(CacheSerialization::StoreCache, 1, name), at(CacheSerialization::BinaryCache, 1, "k3"),
        at(CacheSerialization::BinaryCache, 9, name)})
    fstest::writeFile(p, "old");
  // The last digest names the cache to write, and the ones before it name the older caches to
  // delete. Digest 9 is not in the list, so its file stays although its kind and name match.
  std::vector<Bytes> digests = {digestOf(1), digestOf(2), digestOf(3)};
  ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache, digests));
  EXPECT_FALSE(std::filesystem::exists(at(CacheSerialization::BinaryCache, 1, name)));
  EXPECT_FALSE(std::filesystem::exists(at(CacheSerialization::BinaryCache, 2, name)));
  for (const Text &p :
       {at(CacheSerialization::StoreCache, 1, name), at(CacheSerialization::BinaryCache, 1, "k3"),
        at(CacheSerialization::BinaryCache, 9, name)})
    EXPECT_EQ(fstest::readFile(p), "old") << p;
  Bytes written = fstest::readFile(at(CacheSerialization::BinaryCache, 3, name));
  // The file is decoded rather than merely found, which shows that the new cache holds the current
  // state.
  DecodedCache c = decodeKnowledgeCache(CacheSerialization::BinaryCache, *appKnowledge(), written);
  EXPECT_TRUE(c.knowledge->equals(f.knowledge()));
  EXPECT_EQ(c.env, f.env());

  // A file already there keeps its bytes; the message shows at Timid; the
  // older caches are still deleted.
  fstest::writeFile(at(CacheSerialization::BinaryCache, 1, name), "old");
  fstest::writeFile(at(CacheSerialization::BinaryCache, 3, name), "present");
  // The message is expected only from this level on, so the level is set before the call; the
  // events are cleared so that lines() holds nothing from earlier steps.
  f.ctx.state()._st_verbosity._verb_level = VerbosityLevel::Timid;
  f.real.clearEvents();
  ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache, digests));
  EXPECT_EQ(fstest::readFile(at(CacheSerialization::BinaryCache, 3, name)), "present");
  EXPECT_FALSE(std::filesystem::exists(at(CacheSerialization::BinaryCache, 1, name)));
  EXPECT_EQ(f.real.lines(),
            std::vector<std::string>{"Cache file " + at(CacheSerialization::BinaryCache, 3, name) +
                                     " already exists"});

  // A file there that an opening set aside is written over; the others set
  // aside go once it is written.
  const Text otherKind = at(CacheSerialization::StoreCache, 3, name);
  fstest::writeFile(otherKind, "damaged");
  const Text setAside[] = {at(CacheSerialization::BinaryCache, 3, name), otherKind};
  // Being in setAside is what allows the file to be replaced; in the step before, the same path
  // kept its bytes. The set-aside file of the other kind is deleted although this call writes a
  // BinaryCache.
  ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache, digests, setAside));
  // Encoding the same state again gives the same bytes as the first write.
  EXPECT_EQ(fstest::readFile(at(CacheSerialization::BinaryCache, 3, name)), written);
  EXPECT_FALSE(std::filesystem::exists(otherKind));
}

// What a run killed during a cache write of this database left goes at its
// next write, whichever cache it was of. Nothing else of the directory does:
// another database beside it has a log of its own, so the temporaries named
// after other digests may be its writes, still running.
TEST(OpsCache, WriteRemovesOnlyItsOwnStoppedWritesTemporaries) {
  // Which temporaries go is decided by the digest digits in their names, compared with the digests
  // passed to the write; the kind and the knowledge name do not matter.
  Filled f;
  const Text name = "Ck3_Cs_Ce_Cc_fDDDD";
  auto temporary = [&](CacheSerialization k, const Text &n, uint8_t d, char c) {
    return cacheFileName(k, f.dir.path(), n, digestOf(d)) + ".tmp-" + std::string(32, c);
  };
  // Digests 1 and 2 are in the list written below, so both go, even the one of another kind and
  // name.
  const Text left[] = {temporary(CacheSerialization::BinaryCache, name, 1, 'e'),
                       temporary(CacheSerialization::StoreCache, "k3", 2, '0')};
  // Digests 5 and 6 are not in the list. The third name does carry the digits of digest 1, but its
  // suffix is not 32 digits long, so it is no cache temporary at all.
  const Text kept[] = {temporary(CacheSerialization::BinaryCache, name, 5, 'e'),
                       temporary(CacheSerialization::StoreCache, name, 6, '1'),
                       f.dir.path() + "/cache_b-k3.010101010101.tmp-1a2b"};
  for (const Text &p : left)
    fstest::writeFile(p, "half a cache");
  for (const Text &p : kept)
    fstest::writeFile(p, "not a temporary of ours");
  // Gives the 12 digest digits out of a temporary's name, and nothing for the name of a finished
  // cache.
  EXPECT_EQ(cacheTemporaryDigits("cache_b-k3.0a1b2c3d4e5f.tmp-" + std::string(32, 'a')),
            "0a1b2c3d4e5f");
  EXPECT_EQ(cacheTemporaryDigits("cache_b-k3.0a1b2c3d4e5f"), std::nullopt);
  std::vector<std::string> before = namesIn(f.dir.path());
  ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache,
                                 std::vector<Bytes>{digestOf(1), digestOf(2), digestOf(3)}));
  for (const Text &p : left)
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  for (const Text &p : kept)
    EXPECT_EQ(fstest::readFile(p), "not a temporary of ours") << p;
  std::vector<std::string> after = namesIn(f.dir.path());
  EXPECT_EQ(after.size(), before.size() - 1); // the cache in, the two temporaries out
  EXPECT_TRUE(std::filesystem::exists(
      cacheFileName(CacheSerialization::BinaryCache, f.dir.path(), name, digestOf(3))));
}

// Where the unnamed file cannot be linked to its name, its bytes go to a
// named temporary renamed onto the cache: a new cache and one written over
// a damaged file alike, and no temporary stays.
TEST(OpsCache, UnlinkableUnnamedFileFallsBackToANamedTemporary) {
  for (bool overDamaged : {false, true}) {
    Filled f;
    // Must come before the write, so that the write takes the fallback path.
    f.real.refuseUnnamedLinks();
    const Text name = "Ck3_Cs_Ce_Cc_fDDDD";
    const Text path = cacheFileName(CacheSerialization::BinaryCache, f.dir.path(), name, digestOf(4));
    std::vector<Text> setAside;
    if (overDamaged) {
      fstest::writeFile(path, "damaged");
      // Without this entry the file already there would be kept, and the write would never replace
      // the damaged bytes.
      setAside.push_back(path);
    }
    std::vector<std::string> before = namesIn(f.dir.path());
    ASSERT_TRUE(withKnowledgeCache(f.ctx, CacheSerialization::BinaryCache,
                                   std::vector<Bytes>{digestOf(4)}, setAside))
        << overDamaged;
    DecodedCache c = decodeKnowledgeCache(CacheSerialization::BinaryCache, *appKnowledge(),
                                          fstest::readFile(path));
    EXPECT_TRUE(c.knowledge->equals(f.knowledge()));
    std::vector<std::string> after = namesIn(f.dir.path());
    // A new cache adds one name to the directory; one written over the damaged file reuses its
    // name, so the count stays the same.
    EXPECT_EQ(after.size(), before.size() + (overDamaged ? 0 : 1)) << overDamaged;
    // Looks at the whole directory, since the temporary's random suffix cannot be known
    // beforehand.
    for (const std::string &n : after)
      EXPECT_FALSE(isCacheTemporaryName(n)) << n;
  }
}

// Older caches may go only once the new one is in place, so a failed write must leave them
// readable.
TEST(OpsCache, UnwritableCacheFailsAndKeepsOlderOnes) {
  Filled f;
  const Text name = "Ck3_Cs_Ce_Cc_fDDDD";
  Text older = cacheFileName(CacheSerialization::StoreCache, f.dir.path(), name, digestOf(1));
  Text target = cacheFileName(CacheSerialization::StoreCache, f.dir.path(), name, digestOf(2));
  fstest::writeFile(older, "old");
  // A file cannot be renamed over a directory, so this makes the last step of the write fail,
  // after the content has already been produced.
  std::filesystem::create_directory(target);
  std::vector<std::string> before = namesIn(f.dir.path());
  std::vector<Bytes> digests = {digestOf(1), digestOf(2)};
  Result<void> r = withKnowledgeCache(f.ctx, CacheSerialization::StoreCache, digests);
  ASSERT_FALSE(r);
  // The failure names the cache, not its temporary.
  EXPECT_EQ(r.error().text(), target + ": rename: inappropriate type (Is a directory)");
  EXPECT_EQ(fstest::readFile(older), "old");
  // Equal listings also show that the temporary was removed on the failure path.
  EXPECT_EQ(namesIn(f.dir.path()), before); // no temporary file left behind
}

// The content as it was made before it was written in pieces: the whole
// payload encoded, then compressed at once.
Bytes wholeContent(CacheSerialization kind, const OpEnv &env, const Knowledge &k,
                   size_t memberBytes = kGzipMemberBytes) {
  Bytes payload;
  if (kind == CacheSerialization::BinaryCache)
    payload = beEncode([&](BeWriter &w) {
      // The environment has to come first, as readers decode it before the knowledge. The binary
      // form of the knowledge is also given the environment's file ids, while poke needs none.
      putOpEnv(w, env);
      k.putKnowledge(env._openv_fids, w);
    });
  else
    payload = leEncode([&](LeWriter &w) {
      pokeOpEnv(w, env);
      k.poke(w);
    });
  return gzipCompress(payload, memberBytes);
}

// Gathers the pieces handed to the write callback, in the order they come, to compare them with
// wholeContent for the same member size.
Bytes writtenContent(CacheSerialization kind, const OpEnv &env, const Knowledge &k,
                     size_t memberBytes) {
  Bytes out;
  EXPECT_TRUE(writeKnowledgeCache(
      kind, env, k,
      [&](std::string_view bytes) -> Result<void> {
        // The bytes are copied during the call, so nothing here depends on how long the view stays
        // valid.
        out += bytes;
        return {};
      },
      memberBytes));
  return out;
}

// The content written as it is encoded is byte for byte the one of the
// whole payload: members around the payload's size (one member exactly, one
// byte over or under), tiny ones, and a payload of several 4 MiB members.
TEST(OpsCache, WrittenAsEncodedIsTheWholePayloadsContent) {
  Filled f;
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    const size_t p = f.payload(kind).size();
    // With m = 1 each payload byte is a member of its own; p - 1 leaves a second member of one
    // byte, p fills exactly one, and p + 1 never fills its only member. These are the places where
    // an off-by-one in the splitting would show.
    for (size_t m : {size_t{1}, size_t{64}, p / 3, p - 1, p, p + 1})
      EXPECT_TRUE(writtenContent(kind, f.env(), f.knowledge(), m) ==
                  wholeContent(kind, f.env(), f.knowledge(), m))
          << showCacheSerialization(kind) << " in members of " << m << " of " << p;
    EXPECT_TRUE(encodeKnowledgeCache(kind, f.env(), f.knowledge()) ==
                wholeContent(kind, f.env(), f.knowledge()));
  }
  // Works on a copy, so the fixture's own environment keeps its few ids.
  OpEnv big = f.env();
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) { // about 10 MB of payload
    Bytes digest(20, '\0');
    for (char &c : digest)
      c = static_cast<char>(rng());
    // Sizes run from 1 to 200000, so no two ids are equal, and they stay far below 4 GiB, which
    // the binary form needs.
    insertFileId(big._openv_fids, FileId{1 + i, digest});
  }
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    Bytes whole = wholeContent(kind, big, f.knowledge());
    // More than two full members means at least three, so the written form has to cross a member
    // boundary more than once. The check guards against the payload shrinking below that
    // unnoticed.
    ASSERT_TRUE(gzipDecompress(whole)->size() > 2 * kGzipMemberBytes);
    EXPECT_TRUE(writtenContent(kind, big, f.knowledge(), kGzipMemberBytes) == whole)
        << showCacheSerialization(kind);
  }
}

// A write that fails stops the encoding and gives the failure back.
TEST(OpsCache, WritingStopsAtTheFirstFailedWrite) {
  Filled f;
  for (auto kind : {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
    // Counts the writes: the members of 16 bytes would need many of them, so a count of 1 shows
    // that nothing was tried after the failure.
    size_t calls = 0;
    Result<void> r = writeKnowledgeCache(
        kind, f.env(), f.knowledge(),
        [&](std::string_view) -> Result<void> {
          ++calls;
          return fail("disk full");
        },
        16);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "disk full");
    EXPECT_EQ(calls, 1u);
  }
}

// The binary form is usable only while the file sizes fit in 32 unsigned bits; otherwise the store
// form is chosen, whatever was asked for.
TEST(OpsCache, WideFileSizesNeedTheStoreForm) {
  OpEnv env = initialOpEnv();
  EXPECT_EQ(writableCacheKind(CacheSerialization::BinaryCache, env),
            CacheSerialization::BinaryCache);
  // 4 << 30 is 2^32, the first size that no longer fits.
  insertFileId(env._openv_fids, fid(int64_t{4} << 30, 1)); // 4 GiB
  EXPECT_TRUE(holdsWideFileId(env));
  EXPECT_EQ(writableCacheKind(CacheSerialization::BinaryCache, env),
            CacheSerialization::StoreCache);
  EXPECT_EQ(writableCacheKind(CacheSerialization::StoreCache, env), CacheSerialization::StoreCache);
  OpEnv current = initialOpEnv();
  // The current file id counts as well as the registered ones, and a negative size counts as wide.
  current._openv_fid = fid(-1, 2);
  EXPECT_TRUE(holdsWideFileId(current));
  // 2^32 - 1 is the largest size that still fits. Once the current id is reset, this one alone
  // remains of the two, so the answer turns to false.
  insertFileId(current._openv_fids, fid((int64_t{1} << 32) - 1, 3));
  current._openv_fid.reset();
  EXPECT_FALSE(holdsWideFileId(current));
}

} // namespace
} // namespace gvm
