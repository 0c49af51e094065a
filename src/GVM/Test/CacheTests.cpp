// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/CacheTests.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"

#include <algorithm>

namespace gvm {

namespace {

// The tests write knowledge cache files into the mock file system and check which file the next
// opening of the database takes. A cache's path includes the digest of the last session in the
// log, so a path is worked out before a further session is recorded and compared with what the
// opening reports. Trouble in the setup steps ends in `fatalError`, while a cache that was not
// taken, or a lost identity, becomes a failed verdict.
Text kindName(CacheSerialization kind) {
  return kind == CacheSerialization::BinaryCache ? "BinaryCache" : "StoreCache";
}

void appendOrStop(TestStates &s, const Text &path) {
  Result<void> r = runTestStep(s, [&](ActionContext &ctx) { return ctx.appendToFile(path, "a"); });
  if (!r)
    fatalError(r.error().text());
}

// The cache file of the whole log as it stands, of the kind: what an
// opening that replays it writes, and what the next opening takes (damaged
// first when it is there).
Text cacheOfWholeLog(TestStates &s, CacheSerialization kind, const CacheDamage &damage) {
  auto sessions = runTestStep(s, [](ActionContext &ctx) {
    return readOpsFile(ctx, [](std::string_view log) { return testSessionDigests(log); });
  });
  if (!sessions)
    fatalError(sessions.error().text());
  // `back()` below needs at least one session.
  if (sessions->empty())
    fatalError("No session was recorded");
  // The last session's digest is part of the name, so the same call gives another path once a
  // session has been added to the log.
  Text path = cacheFileName(kind, cacheDirectory(s.app._conf_db.mdb_file),
                            s.app._st_knowledge->knowledgeName(), sessions->back().digest);
  // `damage` is empty by default, and calling an empty `std::function` throws, so it is tested
  // before use.
  if (damage && mockFileExists(s, path))
    damage(*s.mock, path);
  return path;
}

// Fails unless the opening installed `wanted`, naming it.
TestResult tookCache(const CachesOpened &opened, const Text &wanted) {
  // A cache set aside is looked for first, so that a file which was found but did not read is not
  // reported as merely not taken.
  if (std::ranges::find(opened.setAside, wanted) != opened.setAside.end())
    return fail("The cache " + wanted + " does not read: it was set aside");
  if (opened.taken != wanted)
    return fail("The cache " + wanted + " was not taken");
  return {};
}

} // namespace

bool registryHoldsTwo(const GVMState &s) {
  return s._st_opEnv->_openv_fids._fs_idx.find(2) != nullptr;
}

Test benchKnowledgeSerialization(CacheSerialization kind, CacheDamage damage) {
  return {"Knowledge serialization (" + kindName(kind) + ")",
          [kind, damage](const TestSink &) -> TestResult {
            TestStates s(testStateStorages(), oneTree(1000));
            (void)scanSession(s, {"/some/dir"});
            auto sessions = runTestStep(s, [](ActionContext &ctx) {
              return readOpsFile(ctx, [](std::string_view log) { return testSessionDigests(log); });
            });
            if (!sessions)
              return fail(sessions.error());
            std::vector<Bytes> digests;
            // The digests keep the order of the log; the last one names the cache file below.
            for (const SessionDigest &d : *sessions)
              digests.push_back(d.digest);
            Result<void> written = runTestStep(
                s, [&](ActionContext &ctx) { return withKnowledgeCache(ctx, kind, digests); });
            if (!written)
              fatalError(written.error().text());
            const Text path = cacheFileName(kind, cacheDirectory(s.app._conf_db.mdb_file),
                                            s.app._st_knowledge->knowledgeName(), digests.back());
            // Damage has to come after the cache is written and before the opening that is to take
            // it.
            if (damage)
              damage(*s.mock, path);
            return tookCache(openDatabaseOrStop(s, kind, 0), path);
          }};
}

Test benchCache(CacheSerialization kind, CacheDamage damage) {
  return {"Cache (" + kindName(kind) + ")", [kind, damage](const TestSink &) -> TestResult {
            TestStates s(testStateAnswer1(), oneTree(0));
            // The first session scans this one file; the later ones scan the whole directory.
            appendOrStop(s, "/some/dir/a");
            (void)scanSession(s, {"/some/dir/a"});
            s.buffer = {};
            s.setMockTime(10);
            if (!mockFileExists(s, "/some/dir/.gvm-id"))
              return fail("No id file was created");

            // Each opening replays what the cache before it left out and
            // writes the cache of the whole log, which the next one takes.
            s.app = testStateFull();
            (void)openDatabaseOrStop(s, kind, 0);
            // This must run before the scan below. The log holds one session here, so the path is
            // that of the cache just written; after the scan the last digest would name a cache
            // that no opening has produced yet.
            Text written = cacheOfWholeLog(s, kind, damage);
            (void)scanSession(s, {"/some/dir"});
            s.buffer = {};
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was not inserted");

            // A new state replaces the old one while the mock file system stays, so identities
            // found after the opening come from the files and not from memory.
            s.app = testStateFull();
            s.setMockTime(20);
            // The cache taken covers the first session; the second has to be replayed from the log
            // on top of it.
            if (TestResult took = tookCache(openDatabaseOrStop(s, kind, 0), written); !took)
              return took;
            // The log now ends with the second session, so this is a new path, and the third
            // opening must take that file rather than the first cache.
            written = cacheOfWholeLog(s, kind, damage);
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was lost");

            // A further file gives the third session something new to record, beyond what the
            // cache named in `written` covers.
            appendOrStop(s, "/some/dir/a2");
            (void)scanSession(s, {"/some/dir"});
            s.buffer = {};
            s.app = testStateFull();
            s.setMockTime(30);
            if (TestResult took = tookCache(openDatabaseOrStop(s, kind, 0), written); !took)
              return took;
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was lost");
            return {};
          }};
}

} // namespace gvm
