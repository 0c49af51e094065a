// SPDX-License-Identifier: GPL-3.0-or-later
// Appending one small session to a database that already holds many
// sessions. BM_AppendSession: the run appends again and again, each append
// walking the headers (to find a cut-off last session) from the session it
// wrote last; BM_AppendSessionUnknownFile: a run that knows no session of
// the file walks every header first, so its cost grows with their number.
// Arg: the number of sessions already in the file.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace gvm;

const Text kId(32, 'a');

void appendSessions(benchmark::State &state, bool knows) {
  std::string dir = std::filesystem::temp_directory_path() / "gvm-bench-XXXXXX";
  if (!::mkdtemp(dir.data()))
    std::abort();
  Text path = dir + "/db.gvm";
  {
    // A small session: header, one tag, EndSession.
    Bytes body = beEncode([](BeWriter &w) {
      putOp(w, op::WithTag{"t"});
      putOp(w, op::EndSession{});
    });
    Bytes one = sessionHeader(kId, kId, 1, static_cast<int64_t>(body.size())) + body;
    std::ofstream f(path, std::ios::binary);
    for (int64_t k = 0; k < state.range(0); ++k)
      f << one;
  }
  RealFS real;
  IOWithBuffer buffer(real);
  ActionContext ctx(buffer, initialGVMState(*unitKnowledge(), MetaDB{path}, Verbosity{}, Ask{},
                                            true, false, std::nullopt));
  for (auto _ : state) {
    if (!knows)
      ctx.state()._st_logPosition = LogPosition{};
    runSession(ctx, kId, 2, kId, [&] { recordOp(ctx, op::WithTag{"x"}); });
  }
  std::filesystem::remove_all(dir);
}

void BM_AppendSession(benchmark::State &state) { appendSessions(state, true); }
void BM_AppendSessionUnknownFile(benchmark::State &state) { appendSessions(state, false); }
BENCHMARK(BM_AppendSession)->Arg(1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendSessionUnknownFile)
    ->Arg(1)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace
