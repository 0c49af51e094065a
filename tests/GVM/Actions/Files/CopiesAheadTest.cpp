// SPDX-License-Identifier: GPL-3.0-or-later
// Backups and restores by copy with their copies written ahead on worker
// threads: what they record, print, log and leave on the disk is what a run
// that copies each file where it gets to it records, prints, logs and
// leaves; failures land on their own files, the budget chooses the same
// contents, and a stop leaves no temporary and no thread.
#include "GVM/Actions/Files/CopiesAhead.hpp"

#include "GVM/Actions/Backup/Engine.hpp"
#include "GVM/Actions/Backup/Restore.hpp"
#include "GVM/Actions/BackupFixture.hpp"
#include "GVM/FS/LoggingFS.hpp"
#include "GVM/Utils/Descriptors.hpp"
#include "support/AheadThreads.hpp"
#include "support/Watchdog.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

namespace gvm::backuptest {
namespace {

namespace fs = std::filesystem;
using test::AheadThreads;
using test::Watchdog;

const TimeSpec kLatest = TimeSpec::At(latestStoryTime);

// The real file system counting the copies read on other threads than the
// one that made it, stopping the program in the read of one source, and
// answering a few steps ("<step> <path>") as the end of the process's
// descriptors would, once each (the steps ahead come first).
class CopyingFS : public testsupport::ScriptedFS {
public:
  Result<void> actOnLengthAndBLFromFile(const Text &p, const SizeContentCallback &f) override {
    if (std::this_thread::get_id() != owner_)
      ++readElsewhere;
    if (p == stopInRead)
      fatalError("stopped reading " + p);
    if (outOfDescriptors("read " + p))
      return fail(ioFailure(p, "openBinaryFile", EMFILE));
    return ScriptedFS::actOnLengthAndBLFromFile(p, f);
  }
  PlaceStatus statBelow(const PlaceBelow &place) override {
    if (!outOfDescriptors("look " + place.path()))
      return ScriptedFS::statBelow(place);
    PlaceStatus out;
    out.blocked = ioFailure(place.path(), "getFileStatus", EMFILE);
    return out;
  }
  Result<void> createDirectoriesBelow(const PlaceBelow &dir) override {
    if (outOfDescriptors("directories " + dir.path()))
      return fail(ioFailure(dir.path(), "createDirectory", ENFILE));
    return ScriptedFS::createDirectoriesBelow(dir);
  }
  std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &file, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override {
    if (outOfDescriptors("temporary " + file.path()))
      return std::unexpected(
          WritingError::whileOpening(ioFailure(file.path(), "openFile", EMFILE)));
    return ScriptedFS::writeTemporaryBelow(file, content, step, copyOf);
  }
  Result<int64_t> fileSize(const Text &p) override {
    if (outOfDescriptors("size " + p))
      return fail(ioFailure(p, "fileSize", EMFILE));
    return ScriptedFS::fileSize(p);
  }
  Result<FileDigest> digestFile(const Text &p, size_t headLimit,
                                const std::optional<FileStamp> &look) override {
    if (outOfDescriptors("digest " + p))
      return fail(ioFailure(p, "openBinaryFile", EMFILE));
    return ScriptedFS::digestFile(p, headLimit, look);
  }
  void runOutOfDescriptorsAt(std::set<Text> paths) {
    std::lock_guard g(mutex_);
    descriptorsOutAt_ = std::move(paths);
  }
  Text stopInRead;
  std::atomic<int> readElsewhere = 0;
  std::atomic<int> ranOut = 0;

private:
  bool outOfDescriptors(const Text &p) {
    std::lock_guard g(mutex_);
    if (descriptorsOutAt_.erase(p) == 0)
      return false;
    ++ranOut;
    return true;
  }
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::set<Text> descriptorsOutAt_;
};


// One run's stack over the logging layer, in a session that records.
struct CopyRun {
  CopyingFS fs;
  LoggingFS logging;
  IOWithBuffer buffer{logging};
  ActionContext ctx;
  CopyRun(const Text &db, const Text &log)
      : logging(fs, log),
        ctx(buffer, initialGVMState(*appKnowledge(), MetaDB{db},
                                    Verbosity{VerbosityLevel::Chatty, true}, UseDefault{}, true,
                                    false, ActiveSession{kEnv, 100})) {
    interpretOp(ctx.state()._st_opEnv.edit(),
                op::StartSession{SessionVersion::V0_1, "s", kEnv, 100, 0});
  }
  void recordAt(const Text &sid, const Text &root, const Text &rel, const FileId &f) {
    recordStorage(ctx, sid, root);
    recordFid(ctx, f);
    recordPath(ctx, rel);
    recordOp(ctx, op::SeenMark{});
  }
  std::vector<std::string> recorded() { return recordedOps(ctx); }
};

// What a run left: the records, the terminal's events, the lines it
// logged, the regular files of the destination (path and content) and the
// reads made on workers.
struct Outcome {
  std::vector<std::string> recorded, events;
  std::string log;
  std::map<std::string, std::string> files;
  std::vector<RestoreResult> results;
  bool whole = false;
  int readElsewhere = 0;
  int ranOut = 0; // the steps that met the end of the descriptors
  std::set<int> inDestination; // the files whose content is known on "dst"
};

std::map<std::string, std::string> regularFilesBelow(const std::string &dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir))
    return out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink())
      out[e.path().string().substr(dir.size())] = fstest::readFile(e.path().string());
  return out;
}

// A source storage of a few hundred files of mixed sizes, some of which no
// longer hold what was recorded, and the runs over it, each in the same
// place so that their texts compare.
struct Trees {
  fstest::TempDir t;
  Text root = RealFS().canonicalizePath(t.path());
  Text log = root + "/ops.log";
  Text run = root + "/run";
  Text src = run + "/src";
  Text target = run + "/backup";
  Text dst = run + "/dst";
  Text out = dst + "/in";
  static constexpr int kFiles = 300;

  std::vector<FileId> fids;
  std::string rel(int n) const { return "d" + std::to_string(n % 7) + "/f" + std::to_string(n); }
  static std::string bytesOf(int n) {
    const size_t sizes[] = {0, 1, 100, 4095, 4096, 4097, 70000, 300000};
    return std::string(sizes[static_cast<size_t>(n) % std::size(sizes)],
                       static_cast<char>('a' + n % 26));
  }

  // The sources, recorded; then the failures: changed contents, a changed
  // size, a source gone, a first candidate that is wrong.
  void makeSources(CopyRun &r) {
    fs::remove_all(run);
    fs::create_directories(src);
    fstest::writeFile(src + "/.gvm-id", "src");
    fids.clear();
    for (int n = 0; n < kFiles; ++n) {
      std::string bytes = bytesOf(n) + std::to_string(n); // distinct contents
      fs::create_directories(fs::path(src + "/" + rel(n)).parent_path());
      fstest::writeFile(src + "/" + rel(n), bytes);
      FileId f = *localFileId(r.ctx, src + "/" + rel(n));
      r.recordAt("src", src, rel(n), f);
      fids.push_back(f);
    }
    // Sources whose size the system misreports (a procfs file says 0, a
    // sysfs file 4096): each read once to find its bytes are the content,
    // then again for the copy.
    for (const char *pseudo : {"/proc/version", "/sys/devices/system/cpu/online"}) {
      if (!fs::exists(pseudo))
        continue;
      const std::string name = fs::path(pseudo).filename().string();
      fs::create_symlink(pseudo, src + "/" + name);
      FileId f = *localFileId(r.ctx, src + "/" + name);
      r.recordAt("src", src, name, f);
      fids.push_back(f);
    }
    fs::create_directories(src + "/alt");
    fstest::writeFile(src + "/alt/f11", fstest::readFile(src + "/" + rel(11)));
    r.recordAt("src", src, "alt/f11", fids[11]);
    auto same = [&](int n, char c) {
      std::string now = fstest::readFile(src + "/" + rel(n));
      fstest::writeFile(src + "/" + rel(n), std::string(now.size(), c));
    };
    same(3, '#');                                      // hash mismatch
    fstest::writeFile(src + "/" + rel(5), "grown!!!"); // length mismatch
    fs::remove(src + "/" + rel(7));                    // gone
    fstest::writeFile(src + "/alt/f11", std::string(fids[11].size, '#'));
    r.ctx.clearBuffer();
    r.fs.clearEvents();
  }
};

// Backups of the trees with `workers` writing ahead: every kind of failure
// of a file, contents in place already, a link and a wrong file where copies
// go, one copy that cannot be named, a content listed twice, under a
// budget that does or does not bind.
Outcome backupRun(Trees &t, size_t workers, int64_t budget, bool descriptorsRunOut = false) {
  const size_t logged = fstest::readFile(t.log).size();
  AheadThreads threads(workers);
  Watchdog watchdog("a backup with " + std::to_string(workers) + " workers",
                    std::chrono::seconds(120));
  Outcome o;
  {
    CopyRun r(t.root + "/db", t.log);
    t.makeSources(r);
    if (descriptorsRunOut)
      r.fs.runOutOfDescriptorsAt(
          {"look " + backupPlace(t.target, t.fids[30]),
           "directories " + fs::path(backupPlace(t.target, t.fids[31])).parent_path().string(),
           "read " + t.src + "/" + t.rel(32), "temporary " + backupPlace(t.target, t.fids[33])});
    fs::create_directories(t.target);
    fstest::writeFile(t.target + "/.gvm-id", "bk");
    auto place = [&](int n) { return backupPlace(t.target, t.fids[static_cast<size_t>(n)]); };
    for (int n : {13, 17, 19})
      fs::create_directories(fs::path(place(n)).parent_path());
    fs::create_symlink(t.src + "/" + t.rel(13), place(13));
    fstest::writeFile(place(17), "not it");
    fstest::writeFile(place(19), fstest::readFile(t.src + "/" + t.rel(19)));
    const Text unnamed = place(23);
    r.fs.pendingNameHook = [unnamed](const Text &p, bool) -> Result<void> {
      if (p == unnamed)
        return fail(p + ": rename: permission denied (Permission denied)");
      return {};
    };
    std::vector<FileId> list = t.fids;
    list.insert(list.begin() + 40, t.fids[29]); // 29 again, soon after
    list.push_back(t.fids[200]);                // and 200 at the end
    o.whole = backupEngine(r.ctx, list, t.target, budget);
    o.recorded = r.recorded();
    o.events = r.fs.events();
    o.readElsewhere = r.fs.readElsewhere;
    o.ranOut = r.fs.ranOut;
  }
  o.log = fstest::readFile(t.log).substr(logged);
  o.files = regularFilesBelow(t.target);
  return o;
}

TEST(CopiesAhead, BackupsDoNotDependOnTheWorkers) {
  Trees t;
  // The budget that binds leaves out about half the contents, so the
  // failures early in the list give theirs to later ones.
  for (int64_t budget : {int64_t{1} << 40, int64_t{5} << 20}) {
    const Outcome serial = backupRun(t, 0, budget);
    EXPECT_EQ(serial.readElsewhere, 0);
    EXPECT_FALSE(serial.whole);
    auto has = [&](const std::string &start) {
      return std::any_of(serial.events.begin(), serial.events.end(),
                         [&](const std::string &e) { return e.starts_with(start); });
    };
    // The runs met every failure: not a vacuous comparison.
    EXPECT_TRUE(has("line Warning: not backed up: " + t.src + "/" + t.rel(3) + ": Hash mismatch"));
    EXPECT_TRUE(has("line Warning: not backed up: " + t.src + "/" + t.rel(5) + ": Length mismatch"));
    EXPECT_TRUE(has("line Warning: not backed up: " + t.src + "/" + t.rel(7)));
    EXPECT_TRUE(has("line Warning: not backed up: " + backupPlace(t.target, t.fids[13]) +
                    ": a link in the way"));
    EXPECT_TRUE(has("line Warning: not backed up: " +
                    backupPlace(t.target, t.fids[17]) + ": present with non-matching FileId"));
    EXPECT_TRUE(has("line Found " + backupPlace(t.target, t.fids[19])));
    EXPECT_TRUE(has("line Warning: not backed up: " + backupPlace(t.target, t.fids[23]) +
                    ": rename: permission denied"));
    EXPECT_TRUE(has("line Found " + backupPlace(t.target, t.fids[29])));
    EXPECT_TRUE(serial.files.contains(backupPlace(t.target, t.fids[11]).substr(t.target.size())));
    // The sources whose size the system misreports are copied by their bytes.
    for (size_t k = Trees::kFiles; budget == int64_t{1} << 40 && k < t.fids.size(); ++k) {
      auto copy = serial.files.find(backupPlace(t.target, t.fids[k]).substr(t.target.size()));
      ASSERT_NE(copy, serial.files.end()) << k;
      EXPECT_EQ(static_cast<int64_t>(copy->second.size()), t.fids[k].size);
    }
    EXPECT_NE(serial.log.find("writeTemporaryBelow: "), std::string::npos);

    for (size_t workers : {1, 8}) {
      const Outcome ahead = backupRun(t, workers, budget);
      EXPECT_GT(ahead.readElsewhere, 0) << workers;
      EXPECT_EQ(ahead.ranOut, 0);
      EXPECT_EQ(ahead.whole, serial.whole);
      EXPECT_EQ(ahead.recorded, serial.recorded) << workers << " workers, budget " << budget;
      EXPECT_EQ(ahead.events, serial.events) << workers << " workers, budget " << budget;
      EXPECT_TRUE(ahead.log == serial.log) << workers << " workers: the logs differ";
      EXPECT_TRUE(ahead.files == serial.files) << workers << " workers: the copies differ";
    }
  }
}

// The budget takes what fits in the list's order, an early failure giving
// its share back: the planner of the workers must not hold on to the choice
// it made before it knew.
TEST(CopiesAhead, AnEarlyFailureGivesItsBudgetToALaterContent) {
  struct Case {
    std::vector<size_t> sizes; // rounded to 4 KiB blocks
    int64_t budget;
    std::vector<bool> copied; // the first content fails
  } cases[] = {
      {{8000, 8000, 3000}, 8192, {false, true, false}},
      {{8000, 3000, 8000, 3000}, 12288, {false, true, true, false}},
      {{3000, 8000, 4000, 4000, 100}, 8192, {false, true, false, false, false}},
      {{3000, 9000, 4000, 4000, 100}, 8192, {false, false, true, true, false}},
  };
  Watchdog watchdog(std::chrono::seconds(120));
  for (const Case &c : cases)
    for (bool named : {false, true}) {
      std::vector<std::string> serialEvents;
      fstest::TempDir tmp;
      const Text root = RealFS().canonicalizePath(tmp.path());
      for (size_t workers : {0, 4}) {
        watchdog.at("a backup with " + std::to_string(workers) + " workers under a budget of " +
                    std::to_string(c.budget));
        AheadThreads threads(workers);
        CopyRun r(root + "/db", root + "/ops.log");
        if (named)
          r.fs.useNamedTemporaries();
        fs::remove_all(root + "/src");
        fs::remove_all(root + "/backup");
        fs::create_directories(root + "/src");
        fstest::writeFile(root + "/src/.gvm-id", "src");
        fs::create_directories(root + "/backup");
        fstest::writeFile(root + "/backup/.gvm-id", "bk");
        std::vector<FileId> list;
        for (size_t k = 0; k < c.sizes.size(); ++k) {
          const Text p = root + "/src/f" + std::to_string(k);
          fstest::writeFile(p, std::string(c.sizes[k], static_cast<char>('a' + k)));
          list.push_back(*localFileId(r.ctx, p));
          r.recordAt("src", root + "/src", "f" + std::to_string(k), list.back());
        }
        fstest::writeFile(root + "/src/f0", std::string(c.sizes[0], '#'));
        r.fs.clearEvents();
        EXPECT_FALSE(backupEngine(r.ctx, list, root + "/backup", c.budget));
        for (size_t k = 0; k < list.size(); ++k)
          EXPECT_EQ(fs::exists(backupPlace(root + "/backup", list[k])), c.copied[k])
              << c.budget << " " << k << " " << workers;
        // Nothing of the copies not taken is left.
        for (const auto &e : fs::directory_iterator(root + "/backup"))
          EXPECT_FALSE(e.path().filename().string().starts_with(".gvm-tmp-")) << e.path();
        if (workers == 0)
          serialEvents = r.fs.events();
        else
          EXPECT_EQ(r.fs.events(), serialEvents);
      }
    }
}

// Restores by copy of the trees, tracked into a storage, with `workers`:
// sources that fail, a file already there and one that holds its content,
// a link and a file where directories go, one copy that cannot be named.
Outcome restoreRun(Trees &t, size_t workers, bool descriptorsRunOut = false) {
  const size_t logged = fstest::readFile(t.log).size();
  AheadThreads threads(workers);
  Watchdog watchdog("a restore with " + std::to_string(workers) + " workers",
                    std::chrono::seconds(120));
  Outcome o;
  {
    CopyRun r(t.root + "/db", t.log);
    t.makeSources(r);
    if (descriptorsRunOut)
      r.fs.runOutOfDescriptorsAt(
          {"look " + t.out + "/" + t.rel(30), "directories " + t.out + "/d3",
           "read " + t.src + "/" + t.rel(32), "temporary " + t.out + "/" + t.rel(33),
           "size " + t.out + "/" + t.rel(8), "digest " + t.out + "/" + t.rel(12)});
    fs::create_directories(t.out);
    fstest::writeFile(t.dst + "/.gvm-id", "dst");
    fs::create_directories(t.out + "/d1");
    fstest::writeFile(t.out + "/" + t.rel(8), "there");
    fs::create_directories(t.out + "/d5");
    fstest::writeFile(t.out + "/" + t.rel(12), fstest::readFile(t.src + "/" + t.rel(12)));
    fs::create_directory_symlink(t.src + "/d2", t.out + "/d2");
    fstest::writeFile(t.out + "/d3", "a file where a directory goes");
    const Text unnamed = t.out + "/" + t.rel(20);
    r.fs.pendingNameHook = [unnamed](const Text &p, bool) -> Result<void> {
      if (p == unnamed)
        return fail(p + ": rename: permission denied (Permission denied)");
      return {};
    };
    auto res = restoreByCopy(r.ctx, true, kLatest, "src", "", t.out);
    EXPECT_TRUE(res.has_value());
    if (res)
      o.results = *res;
    o.recorded = r.recorded();
    o.events = r.fs.events();
    o.readElsewhere = r.fs.readElsewhere;
    o.ranOut = r.fs.ranOut;
    const Knowledge &k = r.ctx.state()._st_knowledge.get();
    const FidStore &registry = r.ctx.state()._st_opEnv->_openv_fids;
    for (int n = 0; n < Trees::kFiles; ++n)
      for (const Sighting &seen :
           fileDataOf(k, lookupFileIdIndex(registry, t.fids[static_cast<size_t>(n)]))._fd_seen)
        if (seen.sid.str() == "dst")
          o.inDestination.insert(n);
  }
  o.log = fstest::readFile(t.log).substr(logged);
  o.files = regularFilesBelow(t.out);
  return o;
}

TEST(CopiesAhead, RestoresDoNotDependOnTheWorkers) {
  Trees t;
  const Outcome serial = restoreRun(t, 0);
  EXPECT_EQ(serial.readElsewhere, 0);
  auto has = [&](const std::string &start) {
    return std::any_of(serial.events.begin(), serial.events.end(),
                       [&](const std::string &e) { return e.starts_with(start); });
  };
  EXPECT_TRUE(has("line Warning: not restored: " + t.out + "/" + t.rel(5) + ": Length mismatch"));
  EXPECT_TRUE(has("line Warning: not restored: " + t.out + "/" + t.rel(7)));
  EXPECT_TRUE(has("line Skipping " + t.out + "/" + t.rel(8) + ": already present"));
  EXPECT_TRUE(has("line Warning: Skipping \"" + t.out + "/" + t.rel(9) + "\""));
  EXPECT_TRUE(has("line Warning: not restored: " + t.out + "/" + t.rel(10) + ": "));
  EXPECT_TRUE(has("line Warning: not restored: " + t.out + "/" + t.rel(20) + ": " + t.out +
                  "/" + t.rel(20) + ": rename: permission denied"));
  EXPECT_EQ(serial.files.at("/" + t.rel(11)), fstest::readFile(t.src + "/" + t.rel(11)));
  // The copy found in place is recorded, the other file there is not.
  EXPECT_TRUE(has("line Skipping " + t.out + "/" + t.rel(12) + ": already present"));
  EXPECT_TRUE(serial.inDestination.contains(12));
  EXPECT_FALSE(serial.inDestination.contains(8));
  EXPECT_TRUE(serial.inDestination.contains(11));
  EXPECT_FALSE(serial.inDestination.contains(7));

  for (size_t workers : {1, 8}) {
    const Outcome ahead = restoreRun(t, workers);
    EXPECT_GT(ahead.readElsewhere, 0) << workers;
    EXPECT_EQ(ahead.results, serial.results) << workers;
    EXPECT_EQ(ahead.recorded, serial.recorded) << workers;
    EXPECT_EQ(ahead.inDestination, serial.inDestination) << workers;
    EXPECT_EQ(ahead.events, serial.events) << workers;
    EXPECT_TRUE(ahead.log == serial.log) << workers << " workers: the logs differ";
    EXPECT_TRUE(ahead.files == serial.files) << workers << " workers: the copies differ";
  }
}

// A stop in the read of one copy ends the run where a run without workers
// ends: the same lines, no copy named, no temporary and no thread left.
TEST(CopiesAhead, AStopInACopyEndsTheRunAndItsThreads) {
  Watchdog watchdog(std::chrono::seconds(120));
  for (bool restore : {false, true}) {
    Trees t;
    std::vector<std::string> serialEvents;
    for (size_t workers : {0, 1, 8}) {
      watchdog.at(std::string(restore ? "a restore" : "a backup") + " stopped in a copy, " +
                  std::to_string(workers) + " workers");
      AheadThreads threads(workers);
      const size_t before = WorkerPool::threadsUnjoined();
      {
        CopyRun r(t.root + "/db", t.log);
        r.fs.useNamedTemporaries();
        t.makeSources(r);
        r.fs.stopInRead = t.src + "/" + t.rel(40);
        fs::create_directories(t.target);
        fstest::writeFile(t.target + "/.gvm-id", "bk");
        if (restore)
          EXPECT_THROW((void)restoreByCopy(r.ctx, false, kLatest, "src", "", t.out), FatalError);
        else
          EXPECT_THROW((void)backupEngine(r.ctx, t.fids, t.target, int64_t{1} << 40), FatalError);
        if (workers == 0)
          serialEvents = r.fs.events();
        else
          EXPECT_EQ(r.fs.events(), serialEvents) << restore << " " << workers;
      }
      EXPECT_EQ(WorkerPool::threadsUnjoined(), before) << restore << " " << workers;
      const Text dir = restore ? t.out : t.target;
      // The copies before the stop were never named: their batch was not
      // made durable.
      for (const auto &[path, bytes] : regularFilesBelow(dir))
        EXPECT_TRUE(path == "/.gvm-id") << path << " " << workers;
    }
  }
}

// A step ahead that meets the end of the process's descriptors (the look,
// the directories, a source, a temporary, the read of a file in place)
// leaves its file to the run, which does it as a run without workers does:
// every file is done, and the run is the one without workers.
TEST(CopiesAhead, AStepOutOfDescriptorsIsLeftToTheRun) {
  Trees t;
  const Outcome serialRestore = restoreRun(t, 0);
  const Outcome serialBackup = backupRun(t, 0, int64_t{1} << 40);
  for (size_t workers : {1, 8}) {
    const Outcome restored = restoreRun(t, workers, true);
    EXPECT_EQ(restored.ranOut, 6) << workers;
    EXPECT_EQ(restored.results, serialRestore.results) << workers;
    EXPECT_EQ(restored.recorded, serialRestore.recorded) << workers;
    EXPECT_EQ(restored.events, serialRestore.events) << workers;
    EXPECT_TRUE(restored.log == serialRestore.log) << workers << " workers: the logs differ";
    EXPECT_TRUE(restored.files == serialRestore.files) << workers;

    const Outcome backedUp = backupRun(t, workers, int64_t{1} << 40, true);
    EXPECT_EQ(backedUp.ranOut, 4) << workers;
    EXPECT_EQ(backedUp.recorded, serialBackup.recorded) << workers;
    EXPECT_EQ(backedUp.events, serialBackup.events) << workers;
    EXPECT_TRUE(backedUp.log == serialBackup.log) << workers << " workers: the logs differ";
    EXPECT_TRUE(backedUp.files == serialBackup.files) << workers;
  }
}

// The end of the descriptors is told by the errno: a full disk or a quota
// says "resource exhausted" too, a path or a detail may hold any words, and
// a text alone (however it reads) is no operating-system failure.
TEST(CopiesAhead, OutOfDescriptorsIsToldByTheErrno) {
  const std::string emfileText = ioErrorText("/d/f", "openFile", EMFILE);
  struct Case {
    Failure failure;
    bool out;
  };
  const Case cases[] = {
      {ioFailure("/d/f", "openFile", EMFILE), true},
      {ioFailure("/d/f", "openFile", ENFILE), true},
      {ioFailure("/d/f", "openFile", EMFILE).keepingKind("/d/g: openFile: failed"), true},
      {ioFailure("/d/f", "hPutBuf", ENOSPC), false},
      {ioFailure("/d/f", "hPutBuf", EDQUOT), false},
      {ioFailure("/d/f", "openFile", ENOMEM), false},
      // Texts that would pass for the end of the descriptors.
      {ioFailure("/d/resource exhausted (Too many open files)", "hPutBuf", ENOSPC), false},
      {ioFailure("/d/f", "openFile", IOErrorKind::ResourceExhausted, "Too many open files"), false},
      {Failure(emfileText), false},
      {Failure("No candidate for file" + emfileText), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(isOutOfDescriptors(c.failure), c.out) << c.failure.text();
}

// The workers are as many as the descriptors leave room for: none at all
// where the limit is low, and a restore then still does every file.
TEST(CopiesAhead, TheWorkersFollowTheDescriptorLimit) {
  struct Case {
    size_t limit, wanted, workers;
  } cases[] = {{16, 8, 0}, {32, 8, 1}, {64, 8, 6}, {64, 2, 2}, {1024, 8, 8}, {1024, 500, 156}};
  const size_t saved = openFileLimit();
  Watchdog watchdog(std::chrono::seconds(120));
  for (const Case &c : cases) {
    watchdog.at("the copies' workers made and joined under a limit of " +
                std::to_string(c.limit) + " descriptors");
    setOpenFileLimit(c.limit);
    EXPECT_EQ(copyWorkersWithin(c.wanted), c.workers) << c.limit << " " << c.wanted;
    RealFS real;
    CopiesAhead ahead(real, c.wanted, restoreGoesOnAfterLook, true);
    EXPECT_EQ(ahead.workers(), c.workers);
  }
  Trees t;
  const Outcome serial = restoreRun(t, 0);
  setOpenFileLimit(16);
  const Outcome few = restoreRun(t, 8);
  setOpenFileLimit(saved);
  EXPECT_EQ(few.readElsewhere, 0);
  EXPECT_EQ(few.results, serial.results);
  EXPECT_EQ(few.events, serial.events);
  EXPECT_TRUE(few.files == serial.files);
}

} // namespace
} // namespace gvm::backuptest
