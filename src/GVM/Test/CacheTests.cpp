// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/CacheTests.hpp"

#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Test/Steps.hpp"
#include "GVM/Test/TestStates.hpp"

namespace gvm {

namespace {

Text kindName(CacheSerialization kind) {
  return kind == CacheSerialization::BinaryCache ? "BinaryCache" : "StoreCache";
}

void appendOrStop(TestStates &s, const Text &path) {
  Result<void> r = runTestStep(s, [&](ActionContext &ctx) { return ctx.appendToFile(path, "a"); });
  if (!r)
    fatalError(r.error());
}

} // namespace

bool registryHoldsTwo(const GVMState &s) {
  return s._st_opEnv->_openv_fids._fs_idx.find(2) != nullptr;
}

Test benchKnowledgeSerialization(CacheSerialization kind) {
  return {"Knowledge serialization (" + kindName(kind) + ")",
          [kind](const TestSink &) -> TestResult {
            TestStates s(testStateStorages(), oneTree(1000));
            (void)scanSession(s, {"/some/dir"});
            auto sessions = runTestStep(s, [](ActionContext &ctx) {
              return readOpsFile(ctx, [](std::string_view log) { return testSessionDigests(log); });
            });
            if (!sessions)
              return fail(sessions.error());
            std::vector<Bytes> digests;
            for (const SessionDigest &d : *sessions)
              digests.push_back(d.digest);
            Result<void> written =
                runTestStep(s, [&](ActionContext &ctx) { return withKnowledgeCache(ctx, kind, digests); });
            if (!written)
              fatalError(written.error());
            openDatabaseOrStop(s, kind, 0);
            return {};
          }};
}

Test benchCache(CacheSerialization kind) {
  return {"Cache (" + kindName(kind) + ")", [kind](const TestSink &) -> TestResult {
            TestStates s(testStateAnswer1(), oneTree(0));
            appendOrStop(s, "/some/dir/a");
            (void)scanSession(s, {"/some/dir/a"});
            s.buffer = {};
            s.setMockTime(10);
            if (!mockFileExists(s, "/some/dir/.gvm-id"))
              return fail("No id file was created");

            s.app = testStateFull();
            openDatabaseOrStop(s, kind, 0);
            (void)scanSession(s, {"/some/dir"});
            s.buffer = {};
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was not inserted");

            s.app = testStateFull();
            s.setMockTime(20);
            openDatabaseOrStop(s, kind, 0);
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was lost");

            appendOrStop(s, "/some/dir/a2");
            (void)scanSession(s, {"/some/dir"});
            s.buffer = {};
            s.app = testStateFull();
            s.setMockTime(30);
            openDatabaseOrStop(s, kind, 0);
            if (!registryHoldsTwo(s.app))
              return fail("Some FID was lost");
            return {};
          }};
}

} // namespace gvm
