// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/StateLayer.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "support/CatchOf.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>

namespace gvm {
namespace {

using fstest::FailingStream;
using fstest::TempDir;
using fstest::writeFile;

// The arrangement of the running program: an application-state layer over
// the byte-buffer layer over the real file system.
struct Layers {
  // Members are built in declaration order and destroyed in reverse, so each layer must stay
  // declared after the one it is built on.
  RealFS real;
  IOWithBuffer buffered{real};
  StateLayer<std::string> app{buffered, "s0"};

  // The array can be longer than its filled part, so only the first `count` bytes are taken as
  // content.
  std::string buffer() {
    auto c = app.bufferContents();
    return c.array.substr(0, static_cast<size_t>(c.count));
  }
  // Joins both layers' values so that one comparison checks them together: "s0+|+" is application
  // state "s0+" over buffer "+".
  std::string state() { return app.state() + "|" + buffer(); }
  // Puts the same tag into both layers. If a rollback reached only one of them, the two halves of
  // `state()` would no longer agree.
  void change(const std::string &tag) {
    app.state() += tag;
    app.appendToBuffer(tag);
  }
};

TEST(FSStateLayer, ForwardedOperationsKeepTheState) {
  TempDir dir;
  Layers l;
  l.change("+");
  // A failing and a succeeding operation are both run, since neither may disturb the "+" set
  // before them.
  EXPECT_EQ(l.app.fileSize(dir / "missing").error().text(),
            dir / "missing" + ": getFileStatus: does not exist (No such file or directory)");
  EXPECT_TRUE(l.app.appendToFile(dir / "f", "x").has_value());
  EXPECT_EQ(l.app.readFromFile(dir / "f").value(), "x");
  EXPECT_EQ(l.state(), "s0+|+");
  EXPECT_EQ(l.app.bufferLength(), l.buffered.bufferLength());
  EXPECT_EQ(l.app.bufferLength(), 1);
}

TEST(FSStateLayer, CallbackRule) {
  TempDir dir;
  writeFile(dir / "f", "content");
  struct Case {
    const char *name;
    std::string path;
    bool throwIO;
    bool ok;
    // The expected `state()` after the call. Every case starts from "s0+|+", so a result without
    // "cb" means the callback's change was dropped or never made.
    std::string after;
  } cases[] = {
      {"success keeps the callback's state", dir / "f", false, true, "s0+cb|+cb"},
      {"unreadable path", dir / "missing", false, false, "s0+|+"},
      {"I/O failure inside the callback", dir / "f", true, false, "s0+|+"},
  };
  for (const auto &c : cases) {
    Layers l;
    l.change("+");
    auto r = l.app.actOnLengthAndBLFromFile(c.path, [&](int64_t, ByteStream &) {
      l.change("cb");
      // Thrown after the change, so both layers stand at "s0+cb|+cb" and there is something to
      // undo.
      if (c.throwIO)
        throw IOException("inner", "openFile", IOErrorKind::NoSuchThing, "");
    });
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(l.state(), c.after) << c.name;
  }
}

TEST(FSStateLayer, StepRule) {
  TempDir dir;
  {
    Layers l;
    OwnedChunkStream content({"a", "b", "c"});
    std::vector<std::string> seen;
    auto r = l.app.writeBLToFileAndDo(dir / "out", content, [&](std::string_view c) {
      // Recorded before the step's own change, so the first entry is the untouched "s0|" and the
      // effect of "c" shows only in the final state.
      seen.push_back(l.state());  // each step starts where the previous one left
      l.change(std::string(c));
    });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"s0|", "s0a|a", "s0ab|ab"}));
    EXPECT_EQ(l.state(), "s0abc|abc");
  }
  {
    Layers l;
    l.change("+");
    // Both chunks are delivered before the failure, so two steps have already changed the layers
    // when the write fails.
    FailingStream content({"a", "b"});
    auto r = l.app.writeBLToFileAndDo(dir / "out", content,
                                      [&](std::string_view c) { l.change(std::string(c)); });
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(l.state(), "s0+|+");  // both layers back to the value at the call
  }
  {
    Layers l;
    OwnedChunkStream none({});
    EXPECT_TRUE(l.app.writeBLToFileAndDo(dir / "out", none, [&](std::string_view) {
                       l.change("!");
                     }).has_value());
    EXPECT_EQ(l.state(), "s0|");
  }
}

TEST(FSStateLayer, CatchRule) {
  Layers l;
  l.change("+");
  std::string seenByHandler;
  // The layers are put back to their values at the call before the handler runs. The handler
  // therefore sees "s0+|+" without "action", and its own "H" is kept.
  testsupport::catchFSOf<IOException>(
      l.app,
      [&] {
        l.change("action");
        throw IOException("p", "openFile", IOErrorKind::NoSuchThing, "");
      },
      [&](const IOException &e) {
        seenByHandler = l.state() + " " + e.text();
        l.change("H");
      });
  EXPECT_EQ(seenByHandler, "s0+|+ p: openFile: does not exist");
  EXPECT_EQ(l.state(), "s0+H|+H");

  // A completed action keeps its changes.
  testsupport::catchFSOf<IOException>(l.app, [&] { l.change("ok"); }, [&](const IOException &) {});
  EXPECT_EQ(l.state(), "s0+Hok|+Hok");

  // Another kind passes through without the handler; so does the handler's own.
  bool ran = false;
  EXPECT_THROW(testsupport::catchFSOf<IOException>(
                   l.app, [] { throw std::runtime_error("other"); },
                   [&](const IOException &) { ran = true; }),
               std::runtime_error);
  EXPECT_FALSE(ran);
  // The handler's exception is of another type than the one caught, which shows that it leaves the
  // call unconverted.
  EXPECT_THROW(testsupport::catchFSOf<IOException>(
                   l.app, [] { throw IOException("", "x", IOErrorKind::OtherError, ""); },
                   [](const IOException &) { throw std::logic_error("handler"); }),
               std::logic_error);
}

TEST(FSStateLayer, LineEditorRunsStartFromTheStatesAtTheStart) {
  Layers l;
  l.change("+");
  std::string handlerSaw;
  // `run` executes an action from the states held when `controlIO` was entered and returns an
  // outcome. The body must return one of these outcomes, which supplies both the result and the
  // final states.
  int result = controlIO<int>(l.app, [&](auto &run) {
    try {
      return run([&] {
        l.change("protected");
        throw std::runtime_error("interrupted");
        // Never reached, but it makes the lambda's deduced return type int instead of void.
        return 1;
      });
    } catch (const std::runtime_error &) {
      return run([&] {
        handlerSaw = l.state();
        l.change("H");
        return 2;
      });
    }
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(handlerSaw, "s0+|+");
  EXPECT_EQ(l.state(), "s0+H|+H");

  // The states afterwards are those of the outcome the body chose.
  result = controlIO<int>(l.app, [&](auto &run) {
    auto first = run([&] {
      l.change("1");
      return 1;
    });
    // Starts from "s0+H|+H" like the first run, not from its "1". Its outcome is not returned, so
    // "2" appears in neither the result nor the states.
    run([&] {
      l.change("2");
      return 2;
    });
    return first;
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(l.state(), "s0+H1|+H1");
}

TEST(FSStateLayer, ForkRule) {
  Layers l;
  l.change("+");
  std::mutex m;
  std::string taskSaw;
  l.app.forkFS([&](FileSystem &fs) {
    // The task is handed the interface type. The reference cast throws std::bad_cast if the object
    // is not a layer of this state type.
    auto &own = dynamic_cast<StateLayer<std::string> &>(fs);
    own.state() += "task";
    own.appendToBuffer("task");
    auto c = own.bufferContents();
    std::lock_guard g(m);
    taskSaw = own.state() + "|" + c.array.substr(0, static_cast<size_t>(c.count));
  });
  // Made after the fork on the caller's side. The task must not see it, just as the caller must
  // not see "task".
  l.change("caller");
  // The task was forked through the top layer but is waited for at the real file system. The wait
  // must precede the read of `taskSaw`, and the task uses locals of this test by reference.
  l.real.backgroundTasks().waitAll();
  EXPECT_EQ(taskSaw, "s0+task|+task");
  EXPECT_EQ(l.state(), "s0+caller|+caller");
}

TEST(FSStateLayer, FailureEndingATaskIsOneLine) {
  EXPECT_EQ(
      backgroundFailureLine(std::make_exception_ptr(std::runtime_error("disk gone"))).pipeForm(),
      "gravenmoor: disk gone");
  try {
    fatalError("Broken invariant");
  } catch (...) {
    EXPECT_EQ(backgroundFailureLine(std::current_exception()).pipeForm(),
              "gravenmoor: Broken invariant");
  }
  ::testing::internal::CaptureStderr();
  RealFS real;
  // A name's raw byte (U+DCFF in a text) goes out as the byte.
  real.forkFS([](FileSystem &) {
    throw IOException(fromOsBytes("f\xff"), "openFile", IOErrorKind::NoSuchThing, "");
  });
  // The line is written by the background task, so the capture may be read only after it has
  // ended.
  real.backgroundTasks().waitAll();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "gravenmoor: f\xff: openFile: does not exist\n");
}

// A thread the system refuses is the task's failure, not the caller's: the
// caller goes on, and the line tells what happened.
TEST(FSStateLayer, TaskWithoutAThreadIsOneLine) {
  if (auto why = test::runUnprivileged([] {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &old), 0);
        // Only the soft limit drops to 0. Keeping the hard limit lets an unprivileged process
        // raise the soft one again afterwards.
        rlimit none{0, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0); // no new thread for this user
        bool ran = false;
        ::testing::internal::CaptureStderr();
        RealFS real;
        StateLayer<int> app(real, 0);
        EXPECT_NO_THROW(app.forkFS([&](FileSystem &) { ran = true; }));
        real.backgroundTasks().waitAll();
        std::string line = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &old), 0);
        EXPECT_EQ(line,
                  "gravenmoor: forkFS: resource exhausted (Resource temporarily unavailable)\n");
        EXPECT_FALSE(ran);
      }))
    GTEST_SKIP() << *why;
}

TEST(FSStateLayer, BufferOperationsNeedABufferBeneath) {
  RealFS real;
  StateLayer<int> app(real, 0);
  // Building the layer over a file system without a buffer succeeds; the failure comes only when a
  // buffer operation is called.
  EXPECT_THROW(app.bufferLength(), FatalError);
  auto result = runIOWithBuffer(real, [](IOWithBuffer &b) {
    b.appendToBuffer("abc");
    // The new layer has its own state but shares the buffer beneath, so it reports the 3 bytes of
    // "abc" appended before it existed.
    StateLayer<int> above(b, 1);
    return above.bufferLength();
  });
  EXPECT_EQ(result, 3);
}

} // namespace
} // namespace gvm
