// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's command grammar on a corpus of lines: one line for each of
// the 37 commands (in a context where it exists) and twenty refused lines
// (wrong word or case, missing and extra words, a TAB for a space, leading
// spaces, guarded commands out of context, refused arguments).
//
// BM_ValueHalf: every line through the value half; a refused line's error
// is rendered as the shell prints it. BM_CompletionHalf: the hints for each
// line and for each line cut after its last space. The grammar is built
// once, as the shell builds it once per run; the actions are made, never
// run. Counter us_per_line: microseconds per line (target: under 10).

#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Interactive/Grammar.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gvm;

// Actions that hold their values, as the shell's own do, and do nothing.
struct Holding : GrammarActions {
  // The lambda owns the vector, so an action stays valid after the line it was parsed from is
  // gone. Copying the arguments and building the closure are therefore part of the measured parse
  // time, while the body would run only if an action were called.
  static ShellAction holding(std::vector<Text> v) {
    return
        [v = std::move(v)](InteractionStatus &, ActionContext &) { benchmark::DoNotOptimize(v); };
  }
  ShellAction listDirectory(const Text &p) const override { return holding({p}); }
  // Empty braces give an empty vector, so a command without arguments still returns a real action
  // of the same type as the others.
  ShellAction showStats() const override { return holding({}); }
  ShellAction showSettings() const override { return holding({}); }
  ShellAction showSessions() const override { return holding({}); }
  ShellAction showStorages() const override { return holding({}); }
  ShellAction showUnreachable() const override { return holding({}); }
  ShellAction showKnowledgeSize() const override { return holding({}); }
  ShellAction infoStorageFile(const Text &s, const Text &p) const override {
    return holding({s, p});
  }
  ShellAction infoLocalFile(const Text &p) const override { return holding({p}); }
  ShellAction infoFid(const Text &f) const override { return holding({f}); }
  ShellAction infoStorageReport(const Text &s) const override { return holding({s}); }
  // The track flag is left unnamed and is not held; only the three texts are.
  ShellAction restoreFiles(bool, const Text &s, const Text &p, const Text &l) const override {
    return holding({s, p, l});
  }
  ShellAction symlinkFiles(const Text &s, const Text &p, const Text &l) const override {
    return holding({s, p, l});
  }
  ShellAction debugDump() const override { return holding({}); }
};

// A line and the context it is parsed in. The same text may appear with either flag: "ct *" is
// among the forms inside a storage and among the refused lines outside one.
struct Line {
  bool inStorage;
  std::string text;
};

// Built on the first call and shared by both benchmarks. The split into accepted and refused lines
// matters: BM_ValueHalf checks the number refused before it measures.
const std::vector<Line> &corpus() {
  static const std::vector<Line> lines = {
      // the 37 forms
      {false, "quit"},
      {false, "commit"},
      {false, "ls photos/2016"},
      {false, "ls"},
      {true, "cd ../albums/summer\\ 2016"},
      {false, "cs -"},
      {false, "cs 3f2a9c"},
      {true, "cs"},
      {true, "ct *"},
      {true, "ct 2016-12-12T08:30:00"},
      {false, "scan --priority top photos music /srv/archive"},
      {false, "scan photos  music  documents/taxes"},
      {false, "show coverage"},
      {false, "show stats"},
      {false, "show settings"},
      {false, "show sessions"},
      {false, "show storages"},
      {false, "show unreachable"},
      {false, "show knowledgeSize"},
      {true, "info --file photos/2016/img_0001.jpg"},
      {false, "info --file photos/2016/img_0001.jpg"},
      {false, "info --fid 12ab34cd"},
      {false, "info --storage 3f2a9c0d1e2f3a4b5c6d7e8f9a0b1c2d"},
      {true, "info --storage"},
      {false, "info --env"},
      {false, "info --env 9f8e7d6c5b4a39281706f5e4d3c2b1a0"},
      {true, "restore --track photos/2016 restored/2016"},
      {true, "restore --notrack photos/2016 /tmp/restored"},
      {true, "symlink photos linked/photos"},
      {false, "backup -s 10G /media/backup"},
      {true, "backup photos /media/backup"},
      {false, "backup photos /media/backup"},
      {false, "set rescan true"},
      {false, "set verbosity 2"},
      {false, "debug"},
      {false, "label --environment 9f8e7d6c laptop at home"},
      {false, "label --storage 3f2a9c0d my old disk   "},
      // twenty refused lines
      {false, "Quit"},
      {false, "lsx"},
      {false, " quit"},
      {false, "   "},
      {false, "showstats"},
      {false, "show\tstats"},
      {false, "show Stats"},
      {false, "quit now"},
      {false, "cd"},
      {false, "ct *"},
      {false, "restore --track photos out"},
      {true, "info --fid 12ab"},
      {true, "ct 2016-12-12"},
      {true, "ct yesterday"},
      {false, "set rescan yes"},
      {false, "set verbosity 4"},
      {false, "scan"},
      {false, "backup -s 12x /media/backup"},
      {false, "label --storage 3f2a"},
      {false, "info --storage a b c"},
  };
  return lines;
}

// Members are initialised in declaration order, and the order is needed: buffer is built on real,
// and ctx on buffer.
struct Bench {
  RealFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{"db"}, Verbosity{},
                                            UseDefault{}, false, false, std::nullopt)};
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<Holding>());
  InteractionStatus local, storage;
  Bench() {
    local._is_directories[Local{}] = "/home/u";
    // Copied after the local directory is set, so both statuses hold it, and before the context
    // changes, so only this one is inside a storage.
    storage = local;
    set_is_context(storage, InStorage{"3f2a9c0d1e2f3a4b5c6d7e8f9a0b1c2d"});
  }
  // Both operands are members of the same type, so this returns a reference and no status is
  // copied inside the timed loops.
  const InteractionStatus &status(bool inStorage) const { return inStorage ? storage : local; }
};

void BM_ValueHalf(benchmark::State &state) {
  Bench b;
  const auto &lines = corpus();
  int64_t refused = 0;
  // An untimed pass that counts the lines giving an error instead of an action.
  for (const Line &l : lines)
    refused += !parseShellLine(b.grammar, b.status(l.inStorage), b.ctx, l.text).has_value();
  // One more refused line makes the count 21 and skips the benchmark, so this number must change
  // with the corpus. One more accepted line leaves it at 20.
  if (refused != 20) {
    state.SkipWithError("the corpus is no longer 37 parsed and 20 refused lines");
    return;
  }
  // The counter is reused for the timed passes. Without the reset, four passes would report (20 +
  // 80) / 4 = 25 refused per pass instead of 20.
  refused = 0;
  for (auto _ : state) {
    for (const Line &l : lines) {
      auto parsed = parseShellLine(b.grammar, b.status(l.inStorage), b.ctx, l.text);
      if (parsed) {
        benchmark::DoNotOptimize(*parsed);
      } else {
        // Rendering the error is timed too, so refused lines cost a parse plus a message.
        Text message = unableToParseMessage(parsed.error());
        benchmark::DoNotOptimize(message);
        ++refused;
      }
    }
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(lines.size());
  state.SetItemsProcessed(static_cast<int64_t>(n));
  // The rate is millions of lines per second; inverted, it is seconds per million lines, which
  // equals microseconds per line. For example, 57,000 lines in 0.114 s give 0.057 / 0.114 = 0.5,
  // inverted 2.
  state.counters["us_per_line"] =
      benchmark::Counter(n / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["refused_per_pass"] =
      static_cast<double>(refused) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ValueHalf)->Unit(benchmark::kMicrosecond);

void BM_CompletionHalf(benchmark::State &state) {
  Bench b;
  std::vector<Line> texts;
  for (const Line &l : corpus()) {
    texts.push_back(l);
    // The cut keeps the space, so "ls photos/2016" also yields "ls ", where the next word is still
    // empty. A line without a space, such as "quit", adds nothing, and one ending in a space is
    // added twice unchanged.
    if (size_t cut = l.text.rfind(' '); cut != std::string::npos)
      texts.push_back(Line{l.inStorage, l.text.substr(0, cut + 1)});
  }
  for (auto _ : state)
    for (const Line &l : texts) {
      // Refused lines are asked for hints as well, and the time includes building and destroying
      // each result.
      CompletionHints hints = shellLineHints(b.grammar, b.status(l.inStorage), b.ctx, l.text);
      benchmark::DoNotOptimize(hints);
    }
  // Counts the cut lines too, so the time per line is an average over whole and cut texts, not
  // over the corpus alone.
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(texts.size());
  state.SetItemsProcessed(static_cast<int64_t>(n));
  state.counters["us_per_line"] =
      benchmark::Counter(n / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompletionHalf)->Unit(benchmark::kMicrosecond);

} // namespace
