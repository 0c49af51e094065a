// SPDX-License-Identifier: GPL-3.0-or-later
// The scan with its files read ahead on worker threads: what it records,
// prints and logs is what a scan that reads each file where it gets to it
// records, prints and logs; its threads end with it, however it ends.
#include "GVM/Actions/Files/Scan.hpp"

#include "GVM/Actions/Files/ScanFixture.hpp"
#include "GVM/Actions/Files/ScanRecorder.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Knowledge/ShowKnowledge.hpp"
#include "GVM/Utils/Parallel.hpp"
#include "support/AheadThreads.hpp"
#include "support/JpegExif.hpp"
#include "support/Watchdog.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace gvm {
namespace {

namespace fs = std::filesystem;
using scantest::bytesOf;
using scantest::Lines;
using test::AheadThreads;
using test::threadCount;
using test::Watchdog;

// The real file system with a few events at named paths, the same whoever
// asks and whenever: a file that grows between the look at it and its
// read, a file that is gone once its directory is listed, a file that
// becomes a directory once its directory is listed, reads and listings
// refused, and stops of the program in a read or where the scan takes an
// answer.
class MeddlingFS : public testsupport::ScriptedFS {
public:
  Result<std::vector<Text>> getDirectoryContents(const Text &p) override {
    if (unlistable.contains(p))
      return fail(refusedListing(p));
    auto r = ScriptedFS::getDirectoryContents(p);
    listed(p);
    return r;
  }
  Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &p) override {
    if (unlistable.contains(p))
      return fail(refusedListing(p));
    auto r = ScriptedFS::getDirectoryEntries(p);
    listed(p);
    return r;
  }
  static Text refusedListing(const Text &p) {
    return p + ": getDirectoryContents:openDirStream: permission denied (Permission denied)";
  }
  Result<FileDigest> digestFile(const Text &p, size_t headLimit,
                                const std::optional<FileStamp> &look) override {
    {
      std::lock_guard g(mutex_);
      if (std::this_thread::get_id() != owner_)
        ++readElsewhere_;
    }
    if (p == stopInRead)
      fatalError("stopped reading " + p);
    if (unreadable.contains(p))
      return fail(p + ": openBinaryFile: permission denied (Permission denied)");
    if (p == growing) {
      std::ofstream f(p, std::ios::binary | std::ios::app);
      f << "grown";
    }
    if (auto it = colliding.find(p); it != colliding.end()) {
      // The other file's digest with another size.
      auto r = ScriptedFS::digestFile(it->second, headLimit, std::nullopt);
      if (r)
        r->fid.size += 1;
      return r;
    }
    return ScriptedFS::digestFile(p, headLimit, look);
  }
  void takeAhead(AheadStep step, const Text &p, bool directory) override {
    if (p == stopInTake)
      fatalError("stopped taking " + p);
    if (taking)
      taking(step);
    ScriptedFS::takeAhead(step, p, directory);
  }

  // The reads made on another thread than the one that made this.
  int readsElsewhere() {
    std::lock_guard g(mutex_);
    return readElsewhere_;
  }

  Text growing, stopInRead, stopInTake;
  std::function<void(AheadStep)> taking; // on the walk's thread, as it takes an answer
  std::set<Text> unreadable, unlistable;
  std::map<Text, Text> colliding;   // file -> the file whose digest it is given
  std::map<Text, Text> vanishing;   // directory listed -> file then removed
  std::map<Text, Text> becomingDir; // directory listed -> file then a directory

private:
  void listed(const Text &dir) {
    std::lock_guard g(mutex_);
    if (auto it = vanishing.find(dir); it != vanishing.end())
      fs::remove(it->second);
    if (auto it = becomingDir.find(dir); it != becomingDir.end()) {
      fs::remove(it->second);
      fs::create_directories(it->second + "/inner");
      fstest::writeFile(it->second + "/inner/f", bytesOf(700, 'i'));
    }
  }
  std::mutex mutex_;
  std::thread::id owner_ = std::this_thread::get_id();
  int readElsewhere_ = 0;
};

// Scans of one scratch tree through the logging layer: the database, the
// events of the terminal and the file-operation log they leave.
struct LoggedScans {
  fstest::TempDir t;
  Text root = RealFS().canonicalizePath(t.path());
  Text db = root + "/db.gvm";
  Text st = root + "/tree/st";
  Text log = root + "/ops.log";

  struct Run {
    MeddlingFS fs;
    LoggingFS logging;
    IOWithBuffer buffer{logging};
    ActionContext ctx;
    TimeStamp time = 1000;
    Run(const Text &db, const Text &log, bool rescan)
        : logging(fs, log), ctx(buffer, initialGVMState(*appKnowledge(), MetaDB{db},
                                                        Verbosity{VerbosityLevel::Chatty, true},
                                                        UseDefault{}, true, rescan, std::nullopt)) {
    }
    void scan(const std::vector<Text> &roots) {
      ++time;
      runSession(ctx, opstest::kEnv, time, "session" + std::to_string(time),
                 [&] { (void)addFiles(ctx, std::nullopt, roots); });
    }
  };

  struct Outcome {
    std::string db, log;
    // What the scans left in memory: the knowledge and the registry.
    std::string knowledge, registry;
    std::vector<std::string> events;
    int readsElsewhere = 0;
  };

  Text at(const std::string &rel) const { return st + "/" + rel; }
  void file(const std::string &rel, const std::string &bytes) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    fstest::writeFile(at(rel), bytes);
  }

  // The tree of the first scan: a few hundred files of mixed sizes in
  // nested directories, a picture, a pipe, links.
  void makeTree() const {
    fs::remove_all(root + "/tree");
    file(".gvm-id", "S");
    const size_t sizes[] = {0, 1, 255, 256, 257, 1000, 4096, 70000, 262144, 262145, 700000};
    for (int d = 0; d < 12; ++d)
      for (int k = 0; k < 25; ++k) {
        size_t size = sizes[static_cast<size_t>(d * 25 + k) % std::size(sizes)];
        file("d" + std::to_string(d) + "/e" + std::to_string(k % 3) + "/f" + std::to_string(k),
             bytesOf(size, static_cast<char>('a' + (d + k) % 26)));
      }
    std::string date("2016:07:04 12:30:45\0", 20);
    file("pics/p.jpg", fstest::jpegWithExif({}, std::vector<fstest::ExifEntry>{{0x9003, 2, date}}));
    ::mkfifo(at("pics/pipe").c_str(), 0600);
    fs::create_directory_symlink(at("d1"), at("pics/link"));
    fs::create_directory_symlink(at("pics"), at("pics/loop"));
    fs::create_symlink(at("nowhere"), at("pics/dangling"));
    file("odd/x", "x");
    file("odd/y", "y");
    file("odd/z", bytesOf(400, 'z'));
    file("known/gone", bytesOf(500, 'g'));
    file("known/file", bytesOf(600, 'k'));
  }

  // Three scans with `workers` reading ahead: the first, one after changes
  // (and with the events above), and a rescan that reads everything.
  Outcome runAll(size_t workers) {
    fs::remove(db);
    // The log stays open for the whole process: each run's lines are those
    // it adds.
    const size_t logged = fstest::readFile(log).size();
    makeTree();
    AheadThreads threads(workers);
    const std::string with = " with " + std::to_string(workers) + " workers";
    Watchdog watchdog("the first scan" + with, std::chrono::seconds(120));
    Outcome out;
    {
      Run first(db, log, false);
      first.scan({st});

      file("d0/e0/f0", bytesOf(1, 'Z'));    // small: read again, changed
      file("d2/e1/f1", bytesOf(5000, 'q')); // another size
      fs::remove(at("known/file"));
      file("known/file/now", bytesOf(800, 'n')); // a known file now a directory
      first.fs.growing = at("d3/e0/f3");
      first.fs.unreadable = {at("d2/e1/f1")};
      first.fs.unlistable = {at("d4/e2")}; // known files below: kept
      first.fs.vanishing[at("known")] = at("known/gone");
      first.fs.becomingDir[at("odd")] = at("odd/y");
      watchdog.at("the scan after changes" + with);
      first.scan({st, at("d6"), at("d0/e0/f0")});

      Run again(db, log, true);
      again.fs.unreadable = {at("d7/e1/f7")};
      watchdog.at("the rescan" + with);
      again.scan({st});
      watchdog.at("the end of the scans" + with);

      out.knowledge = showKnowledge(*first.ctx.state()._st_knowledge);
      showsPrecFidStore(out.registry, 0, first.ctx.state()._st_opEnv->_openv_fids);
      out.events = first.fs.events();
      for (auto &e : again.fs.events())
        out.events.push_back(std::move(e));
      out.readsElsewhere = first.fs.readsElsewhere() + again.fs.readsElsewhere();
    }
    out.db = fstest::readFile(db);
    out.log = fstest::readFile(log).substr(logged);
    return out;
  }
};

TEST(ScanAhead, WhatIsRecordedPrintedAndLoggedDoesNotDependOnTheWorkers) {
  LoggedScans s;
  const LoggedScans::Outcome serial = s.runAll(0);
  EXPECT_EQ(serial.readsElsewhere, 0);
  // The scans met what the tree holds: not a vacuous comparison.
  auto has = [&](const std::string &e) {
    return std::find(serial.events.begin(), serial.events.end(), e) != serial.events.end();
  };
  const Text pipe = s.at("pics/pipe");
  EXPECT_TRUE(
      has("line Warning: " + pipe + ": hFileSize: inappropriate type (not a regular file)"));
  EXPECT_TRUE(has("line Warning: " + s.at("d2/e1/f1") +
                  ": openBinaryFile: permission denied (Permission denied)"));
  EXPECT_TRUE(has("line Warning: " + s.at("known/gone") +
                  ": getFileStatus: does not exist (No such file or directory)"));
  EXPECT_TRUE(has("line Warning: " + MeddlingFS::refusedListing(s.at("d4/e2"))));
  EXPECT_TRUE(has("line Adding " + s.at("odd/y/inner/f")));
  EXPECT_TRUE(has("line Adding " + s.at("known/file/now")));
  EXPECT_TRUE(has("status Adding " + s.at("d3/e0/f3")));
  EXPECT_NE(serial.log.find("actOnLengthAndBLFromFile: \"" + s.at("d9/e0/f9") + "\""),
            std::string::npos);

  for (size_t workers : {1, 8}) {
    const LoggedScans::Outcome ahead = s.runAll(workers);
    EXPECT_GT(ahead.readsElsewhere, 0) << workers;
    EXPECT_TRUE(ahead.db == serial.db) << workers << " workers: the sessions differ";
    EXPECT_EQ(ahead.events, serial.events) << workers;
    EXPECT_TRUE(ahead.log == serial.log) << workers << " workers: the logs differ";
    EXPECT_TRUE(ahead.knowledge == serial.knowledge)
        << workers << " workers: the knowledge differs";
    EXPECT_TRUE(ahead.registry == serial.registry) << workers << " workers: the registries differ";
  }
}

// A grown file is recorded with the size of what was read.
TEST(ScanAhead, AFileThatGrowsBeforeItIsRead) {
  Watchdog watchdog(std::chrono::seconds(120));
  for (size_t workers : {0, 4}) {
    watchdog.at("a scan with " + std::to_string(workers) + " workers");
    AheadThreads threads(workers);
    scantest::Scanner<MeddlingFS> s(VerbosityLevel::Quiet);
    s.storage("st", "S");
    s.file("st/f", bytesOf(300, 'a'));
    s.fs.growing = s / "st/f";
    s.scan({s / "st/f"});
    EXPECT_EQ(s.latestFiles("S"), (Lines{"f 305"})) << workers;
  }
}

// A stop in a worker's read, or on the scan's own thread while workers
// read, ends the scan with that stop; no session is appended and no thread
// is left.
TEST(ScanAhead, AStopEndsTheScanAndItsThreads) {
  Watchdog watchdog(std::chrono::seconds(120));
  for (bool inRead : {true, false}) {
    watchdog.at(inRead ? "a scan stopped in a read" : "a scan stopped where it takes a file");
    AheadThreads threads(8);
    scantest::Scanner<MeddlingFS> s(VerbosityLevel::Chatty);
    s.storage("st", "S");
    for (int k = 0; k < 200; ++k)
      s.file("st/f" + std::to_string(1000 + k), bytesOf(static_cast<size_t>(10 * k), 'x'));
    const Text at = s / "st/f1150";
    (inRead ? s.fs.stopInRead : s.fs.stopInTake) = at;
    const size_t before = threadCount();
    EXPECT_EQ(opstest::fatalMessage([&] { s.scan({s / "st"}); }),
              (inRead ? "stopped reading " : "stopped taking ") + at);
    EXPECT_EQ(threadCount(), before) << inRead;
    EXPECT_TRUE(s.sessions().empty()) << inRead;
    // The stop lands on its own file, in walk order: every file before it
    // was taken (and none after), though it is read in a batch with others.
    std::string lastAdded;
    for (const auto &e : s.fs.lines())
      if (e.starts_with("Adding " + s / "st/"))
        lastAdded = e;
    EXPECT_EQ(lastAdded, "Adding " + s / "st/f1149") << inRead;
  }
}

// A stop in recording (two contents with one digest) ends the scan as it
// ends one that records each file where it gets to it: the same stop, no
// session, no thread left.
TEST(ScanAhead, AStopInRecordingEndsTheScanAndItsThreads) {
  std::optional<std::string> serial;
  Watchdog watchdog(std::chrono::seconds(120));
  for (size_t workers : {0, 1, 8}) {
    watchdog.at("a scan stopped in recording, " + std::to_string(workers) + " workers");
    AheadThreads threads(workers);
    scantest::Scanner<MeddlingFS> s(VerbosityLevel::Quiet);
    s.storage("st", "S");
    for (int k = 0; k < 3000; ++k)
      s.file("st/f" + std::to_string(10000 + k), bytesOf(static_cast<size_t>(300 + k), 'x'));
    s.fs.colliding[s / "st/f12500"] = s / "st/f10100";
    const size_t before = threadCount();
    const std::string stop = opstest::fatalMessage([&] { s.scan({s / "st"}); });
    EXPECT_TRUE(stop.starts_with("Found a SHA1 collision for ")) << stop;
    if (!serial)
      serial = stop;
    EXPECT_EQ(stop, *serial) << workers;
    EXPECT_EQ(threadCount(), before) << workers;
    EXPECT_TRUE(s.sessions().empty()) << workers;
  }
}

// One of the recorder's threads held back at `at` until the walk waits for
// a free slot of the ring, or has gone on well past a full ring without
// waiting (a recorder that lets it would overwrite records); then it goes
// on, or stops with `stop`.
class HeldRecorder {
public:
  using Moment = ScanRecorder::Moment;
  HeldRecorder(Moment at, std::optional<std::string> stop) : at_(at), stop_(std::move(stop)) {
    ScanRecorder::testHook = [this](Moment m) { on(m); };
  }
  ~HeldRecorder() { ScanRecorder::testHook = nullptr; }
  HeldRecorder(const HeldRecorder &) = delete;
  HeldRecorder &operator=(const HeldRecorder &) = delete;

  // For MeddlingFS::taking: counts the paths the walk looked at.
  void taken(AheadStep step) {
    if (step == AheadStep::DirectoryOrSize && ++looks_ == kPastTheRing)
      release();
  }
  int waits() {
    std::lock_guard g(mutex_);
    return waits_;
  }

  // More than the ring's records and a few hand-overs.
  static constexpr int kPastTheRing = 1024 + 200;

private:
  void release() {
    std::lock_guard g(mutex_);
    released_ = true;
    go_.notify_all();
  }
  void on(Moment m) {
    if (m == Moment::WaitingForRoom) {
      {
        std::lock_guard g(mutex_);
        ++waits_;
      }
      release();
      return;
    }
    if (m != at_)
      return;
    std::unique_lock l(mutex_);
    go_.wait(l, [&] { return released_; });
    l.unlock();
    if (stop_)
      fatalError(*stop_);
  }

  const Moment at_;
  const std::optional<std::string> stop_;
  int looks_ = 0; // the walk's thread's
  std::mutex mutex_;
  std::condition_variable go_;
  bool released_ = false;
  int waits_ = 0;
};

// A first scan of more new files than the recorder's ring holds, its
// registrar (or its recorder) held back: the walk waits for a free slot,
// and what is recorded is what a scan that records each file at once
// records. A stop of either thread while the walk waits ends the scan with
// that stop, no session and no thread left.
TEST(ScanAhead, AFullRingOfRecordsWaitsForItsThreads) {
  using Moment = ScanRecorder::Moment;
  auto tree = [](scantest::Scanner<MeddlingFS> &s) {
    s.storage("st", "S");
    for (int k = 0; k < 1600; ++k)
      s.file("st/d" + std::to_string(k % 8) + "/f" + std::to_string(k), std::to_string(k));
  };
  Lines serial;
  Watchdog watchdog("the scan without workers", std::chrono::seconds(120));
  {
    AheadThreads threads(0);
    scantest::Scanner<MeddlingFS> s(VerbosityLevel::Quiet);
    tree(s);
    s.scan({s / "st"});
    serial = s.sightings();
    ASSERT_EQ(serial.size(), 1601u);
  }
  for (Moment at : {Moment::Registering, Moment::Recording}) {
    const std::string name = at == Moment::Registering ? "registrar" : "recorder";
    for (bool stop : {false, true}) {
      watchdog.at("a scan with its " + name + " held back" + (stop ? ", then stopped" : ""));
      AheadThreads threads(4);
      scantest::Scanner<MeddlingFS> s(VerbosityLevel::Quiet);
      tree(s);
      HeldRecorder held(at, stop ? std::optional<std::string>("stopped the " + name)
                                 : std::nullopt);
      s.fs.taking = [&](AheadStep step) { held.taken(step); };
      const size_t before = threadCount();
      if (stop) {
        EXPECT_EQ(opstest::fatalMessage([&] { s.scan({s / "st"}); }), "stopped the " + name);
        EXPECT_TRUE(s.sessions().empty()) << name;
      } else {
        s.scan({s / "st"});
        EXPECT_EQ(s.sightings(), serial) << name;
      }
      EXPECT_GT(held.waits(), 0) << name << ": the ring was never full";
      EXPECT_EQ(threadCount(), before) << name;
    }
  }
}

} // namespace
} // namespace gvm
