// SPDX-License-Identifier: GPL-3.0-or-later
// ArrivingSessionDigests against splitSessions and sessionDigests run over
// the whole log, for every way the log may arrive.
#include "GVM/Actions/Ops/Framing.hpp"

#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace gvm {
namespace {

using namespace opstest;

// Builds session k, fully determined by k: k % 5 tags and then EndSession, behind a header that
// states the body's real size. For k = 8 the tags have 1, 2 and 3 letters; for k = 7 the first of
// two is empty, and k = 0 has no tag. Odd k share kSid, while even k get ids of their own.
Bytes session(int k) {
  std::vector<Op> body;
  for (int i = 0; i < k % 5; ++i)
    body.push_back(op::WithTag{Text(static_cast<size_t>(k % 7 + i), 'a')});
  body.push_back(op::EndSession{});
  Bytes b = encodeOps(body);
  return sessionHeader(k % 2 ? kSid : "s" + std::to_string(k), kEnv, 100 + k,
                       static_cast<int64_t>(b.size())) +
         b;
}

Bytes sessions(int from, int to) {
  Bytes out;
  for (int k = from; k < to; ++k)
    out += session(k);
  return out;
}

// What a log gives: the split (as offsets), the digests, the state after,
// and the state continued by a later append; or the fatal stop.
struct Outcome {
  // Holds "no stop" after a run that completed, since that is what fatalMessage returns then.
  std::string stop;
  std::vector<std::tuple<Text, TimeStamp, int64_t, ptrdiff_t, size_t, int64_t, bool>> sessions;
  int64_t cutHeaderBytes = 0;
  std::vector<Bytes> digests;
  // Both stay empty after a stop, so two stopped runs are compared by message and by whatever the
  // fields above held by then.
  Bytes soFar, continued;
  bool operator==(const Outcome &) const = default;
};

// `run` must split the very view passed as `log`, because the offsets below are pointer
// differences against its start.
template <class Run> Outcome outcome(std::string_view log, Run &&run) {
  Outcome o;
  Sha1 state;
  // The state already holds bytes before the log, so a run that began from a fresh hash would show
  // in the results.
  state.update("earlier");
  o.stop = fatalMessage([&] {
    SplitLog split = run(state, o.digests);
    for (const SessionSlice &s : split.sessions)
      o.sessions.emplace_back(s.header.sdat_id, s.header.sdat_ts, s.header.sdat_len,
                              s.bytes.data() - log.data(), s.bytes.size(), s.headerLength,
                              s.cutOff);
    o.cutHeaderBytes = split.cutHeaderBytes;
  });
  if (o.stop == "no stop") {
    o.soFar = state.digestSoFar();
    // Hashing goes on after digestSoFar, so a state that only looks right at the end of the log is
    // told apart here.
    state.update("appended");
    o.continued = state.finish();
  }
  return o;
}

Outcome plain(std::string_view log) {
  return outcome(log, [&](Sha1 &state, std::vector<Bytes> &digests) {
    SplitLog split = splitSessions(log);
    // Reached only if the split succeeded: a stop leaves the digests empty, and the arriving run
    // has to leave them empty too.
    digests = sessionDigests(split.sessions, state);
    return split;
  });
}

// The log shown at the given prefix lengths (in order), then finished.
Outcome arriving(std::string_view log, const std::vector<size_t> &cuts) {
  return outcome(log, [&](Sha1 &state, std::vector<Bytes> &digests) {
    ArrivingSessionDigests d(state);
    // The cuts must ascend, because a log only grows. With no cuts, finish meets the whole log
    // unseen.
    for (size_t c : cuts)
      d.arrived(log.substr(0, c));
    return d.finish(log, digests);
  });
}

TEST(OpsArrivingDigests, AsTheSplitOfTheWholeLog) {
  const Bytes many = sessions(0, 40);
  const Bytes last = session(41);
  Bytes negative = sessionHeader("n", kEnv, 1, -59) + sessionHeader("m", kEnv, 2, 0);
  struct Case {
    const char *name;
    Bytes log;
  } cases[] = {
      {"empty", ""},
      {"one session", session(3)},
      {"many sessions", many},
      {"a cut-off last session", many + last.substr(0, last.size() - 3)},
      {"a last session cut after its header", many + last.substr(0, 99)},
      {"a cut header", many + last.substr(0, 40)},
      {"a header cut in its first byte", many + "\x53"},
      {"a length that swallows the next sessions",
       sessions(0, 3) + sessionHeader("w", kEnv, 1, 1000) + sessions(3, 6)},
      {"a negative length", sessions(0, 3) + negative + sessions(3, 6)},
      {"damage after sessions", sessions(0, 5) + "\x45" + sessions(5, 8)},
      {"a damaged version", sessions(0, 5) + "\x53\x31" + sessions(5, 8)},
      {"a cut header never written", many + "\x70\x00"},
  };
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (const auto &c : cases) {
    const std::string_view log = c.log;
    const Outcome want = plain(log);
    std::vector<std::pair<const char *, std::vector<size_t>>> arrivals;
    arrivals.push_back({"whole at once", {log.size()}});
    arrivals.push_back({"nothing shown", {}});
    std::vector<size_t> everyByte;
    // Runs from the empty prefix up to and including the whole log.
    for (size_t n = 0; n <= log.size(); ++n)
      everyByte.push_back(n);
    arrivals.push_back({"byte by byte", everyByte});
    for (int r = 0; r < 20; ++r) {
      std::vector<size_t> cuts;
      // The count, 0 to 12, is drawn once when the loop starts. Cuts may repeat, which shows the
      // same prefix twice with nothing new in it.
      for (int k = std::uniform_int_distribution<int>(0, 12)(rng); k > 0; --k)
        cuts.push_back(std::uniform_int_distribution<size_t>(0, log.size())(rng));
      std::sort(cuts.begin(), cuts.end());
      if (r % 2)
        cuts.push_back(log.size()); // the whole shown before the end, as a reader does
      arrivals.push_back({"random pieces", cuts});
    }
    for (const auto &[how, cuts] : arrivals)
      EXPECT_EQ(arriving(log, cuts), want) << c.name << ", " << how << " (" << cuts.size() << ")";
  }
}

// Every cut of a log by the end of the file, shown in pieces.
TEST(OpsArrivingDigests, EveryCutOfTheLastSessions) {
  const Bytes log = sessions(0, 4);
  for (size_t end = 0; end <= log.size(); ++end) {
    // The view is taken before substr: Bytes::substr would return a temporary, and `part` would
    // dangle.
    std::string_view part = std::string_view(log).substr(0, end);
    std::vector<size_t> cuts;
    // For end = 40 the prefixes are 0, 17, 34 and 40; for end = 0 there is only the empty one.
    for (size_t c = 0; c < end; c += 17)
      cuts.push_back(c);
    cuts.push_back(end);
    EXPECT_EQ(arriving(part, cuts), plain(part)) << end;
  }
}

} // namespace
} // namespace gvm
