// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the program's actions in a test: each step runs on the stack a
// command runs on (MockFS, the byte-buffer layer, the action context) built
// over three states that the test holds and threads from step to step: the
// application state, the mock state and the byte buffer. A step's file
// writes, deletions and new directories land in the mock state, so later
// steps see them; the clock moves only when the test sets it (setMockTime).
//
// The file systems of the tests (every change lands in the top MemFS):
//
//   oneTree(n)          Overlay(emptyMemFS, VirtualFS("/some/dir", n))
//   someDirOverlay()    oneTree(100)
//   twoTree(r1, p, r2, q)  Overlay(emptyMemFS, ReadOnlyOverlay(VirtualFS(r1,
//                       p), VirtualFS(r2, q)))
//   memoryOnly(m)       the MemFS m alone
//
// A forked task (the cache write of an opening) runs within its step: its
// file writes stay, its copies of the buffer and the application state are
// dropped.

#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/MockFS.hpp"
#include "GVM/MockFSMonad/Overlay.hpp"
#include "GVM/MockFSMonad/VirtualFS.hpp"

#include <memory>
#include <type_traits>
#include <utility>

namespace gvm {

std::unique_ptr<MockFSState> oneTree(int64_t n);
std::unique_ptr<MockFSState> someDirOverlay();
std::unique_ptr<MockFSState> twoTree(const Text &r1, int64_t p, const Text &r2, int64_t q);
std::unique_ptr<MockFSState> memoryOnly(MemFS m = emptyMemFS());

// Sets the clock of the state (an overlay's: its top's).
inline void setMockTime(MockFSState &s, int64_t now) { s.mockSetNow(now); }

// The three states a test threads through its steps. Copying takes an
// independent copy of each, so an older value stays valid.
struct TestStates {
  GVMState app;
  std::unique_ptr<MockFSState> mock;
  OpBuffer buffer;

  TestStates(GVMState a, std::unique_ptr<MockFSState> m, OpBuffer b = {})
      : app(std::move(a)), mock(std::move(m)), buffer(std::move(b)) {}
  TestStates(const TestStates &o) : app(o.app), mock(o.mock->clone()), buffer(o.buffer) {}
  TestStates &operator=(const TestStates &o) {
    app = o.app;
    mock = o.mock->clone();
    buffer = o.buffer;
    return *this;
  }
  TestStates(TestStates &&) = default;
  TestStates &operator=(TestStates &&) = default;

  void setMockTime(int64_t now) { mock->mockSetNow(now); }
};

namespace testdetail {
// Puts the states the stack holds back into the test's hands, however the
// step ended (a fatal stop included).
struct PutBack {
  TestStates &states;
  MockFS &fs;
  IOWithBuffer &buffer;
  ActionContext &ctx;
  ~PutBack() {
    states.app = std::move(ctx.state());
    states.buffer = std::move(buffer.state());
    states.mock = fs.takeState();
  }
};
} // namespace testdetail

// Runs step(ctx) on the stack over the states and gives its value; the
// states are those the step left. `host` answers putLine, askLine and
// newRandomId (a RealFS of the stack's own when null).
template <class F>
auto runTestStep(TestStates &states, F &&step, RealFS *host = nullptr)
    -> std::invoke_result_t<F &, ActionContext &> {
  auto fs = host ? std::make_unique<MockFS>(std::move(states.mock), *host)
                 : std::make_unique<MockFS>(std::move(states.mock));
  IOWithBuffer buffer(*fs, std::move(states.buffer));
  ActionContext ctx(buffer, std::move(states.app));
  testdetail::PutBack putBack{states, *fs, buffer, ctx};
  return step(ctx);
}

// The same below the application state: step(layer) on MockFS and the
// byte-buffer layer over the mock state and the buffer.
template <class F>
auto runMockStep(std::unique_ptr<MockFSState> &mock, OpBuffer &buffer, F &&step,
                 RealFS *host = nullptr) -> std::invoke_result_t<F &, IOWithBuffer &> {
  auto fs = host ? std::make_unique<MockFS>(std::move(mock), *host)
                 : std::make_unique<MockFS>(std::move(mock));
  IOWithBuffer layer(*fs, std::move(buffer));
  struct Back {
    std::unique_ptr<MockFSState> &mock;
    OpBuffer &buffer;
    MockFS &fs;
    IOWithBuffer &layer;
    ~Back() {
      buffer = std::move(layer.state());
      mock = fs.takeState();
    }
  } back{mock, buffer, *fs, layer};
  return step(layer);
}

// ---- reading the log back

// One session of a log: its header, its bytes (header and body) and the
// running SHA-1 over every whole session up to and including it.
struct SessionDigest {
  SessionData header;
  Bytes bytes;
  Bytes digest;
};

// The consumer of readOpsFile that cuts the log into sessions with their
// running digests; it changes no state.
std::vector<SessionDigest> testSessionDigests(std::string_view log);
inline const Bytes &sessionDigestOf(const SessionDigest &s) { return s.digest; }

// A hook of loadOps that does nothing, for either of its two hooks.
struct IgnoreLoadHook {
  void operator()(FileSystem &, const Op &) const {}
  void operator()(FileSystem &, const Fact &) const {}
};
inline constexpr IgnoreLoadHook ignoreLoadHook{};

// The consumer of readOpsFile that replays the log into the state's
// knowledge, with hooks that do nothing.
LoadCounts testLoadOps(ActionContext &ctx, std::string_view log);

} // namespace gvm
