// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Scan.hpp"

#include "GVM/Actions/Files/ScanFixture.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/IOError.hpp"
#include "GVM/Show.hpp"
#include "GVM/Utils/Digest.hpp"
#include "support/AheadThreads.hpp"
#include "support/JpegExif.hpp"
#include "support/Unprivileged.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace gvm {
namespace {

using scantest::bytesOf;
using scantest::Lines;
using Scanner = scantest::Scanner<>;

TEST(FilesScan, NewFilesInNameOrderDepthFirst) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/B/x", bytesOf(300));
  s.file("st/C", "cc");
  s.file("st/a", "a");
  s.file("st/10", "ten");
  s.file("st/9", "nine");
  const Text st = s / "st";
  Lines lines = s.scan({st});

  Lines want = {"Adding files", "Descending into " + showText(st)};
  for (const char *p : {".gvm-id", "10", "9", "B/x", "C", "a"}) {
    if (std::string(p) == "B/x")
      want.push_back("Descending into " + showText(st + "/B"));
    want.push_back("Adding " + st + "/" + p);
    want.push_back("Adding S:" + st + ":" + p);
  }
  EXPECT_EQ(lines, want);
  EXPECT_EQ(s.lastOps(),
            (Lines{"WithStorage \"S\" " + showText(st), "WithFid 1", "Path .gvm-id", "SeenMark",
                   "WithFid 3", "Path 10", "SeenMark", "WithFid 4", "Path 9", "SeenMark",
                   "WithFid 300", "Path B/x", "SeenMark", "WithFid 2", "Path C", "SeenMark",
                   "WithFid 1", "Path a", "SeenMark"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "10 3", "9 4", "B/x 300", "C 2", "a 1"}));
}

TEST(FilesScan, UnchangedTreeRecordsOnlyTheStorage) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/big", bytesOf(300));
  s.file("st/small", "s");
  const Text st = s / "st";
  s.scan({st});
  Lines lines = s.scan({st});
  EXPECT_EQ(lines, (Lines{"Adding files", "Descending into " + showText(st),
                          "Adding " + st + "/.gvm-id", "Adding S:" + st + ":.gvm-id",
                          "Skipping " + showText(st + "/big"), "Adding S:" + st + ":big",
                          "Adding " + st + "/small", "Adding S:" + st + ":small"}));
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(st)}));
}

TEST(FilesScan, WhichChangesAreNoticed) {
  struct Case {
    const char *name;
    size_t before, after;
    bool rescan, noticed;
  } cases[] = {
      {"same size, 256 bytes", 256, 256, false, true},
      {"same size, 257 bytes", 257, 257, false, false},
      {"same size, 257 bytes, rescan", 257, 257, true, true},
      {"other size", 300, 301, false, true},
      {"small to large", 10, 5000, false, true},
  };
  for (const auto &c : cases) {
    Scanner s;
    s.storage("st", "S");
    s.file("st/f", bytesOf(c.before, 'a'));
    const Text f = s / "st/f";
    s.scan({f});
    s.file("st/f", bytesOf(c.after, 'b'));
    s.ctx.state()._st_withRescan = c.rescan;
    Lines lines = s.scan({f});
    Lines want = {"WithStorage \"S\" " + showText(s / "st")};
    // The old content's miss comes first: only the new one is seen there.
    if (c.noticed)
      want.insert(want.end(),
                  {"Path f", "Missing", "WithFid " + std::to_string(c.after), "SeenMark"});
    EXPECT_EQ(s.lastOps(), want) << c.name;
    EXPECT_EQ(s.sightings(), (Lines{"S:f"})) << c.name;
    bool skipped = std::find(lines.begin(), lines.end(), "Skipping " + showText(f)) != lines.end();
    EXPECT_EQ(skipped, !c.noticed) << c.name;
  }
}

// Another content where the story tree shows a known one, however it came
// there: the old content loses its sighting at the path, keeps the others.
TEST(FilesScan, AReplacedContentIsNoLongerSeenAtItsPath) {
  struct Case {
    const char *name;
    bool rescan;
    void (*change)(const Scanner &);
    Lines ops, files;
  } cases[] = {
      {"edited, another size", false,
       [](const Scanner &s) { s.file("st/note", "two, longer"); },
       {"Path note", "Missing", "WithFid 11", "SeenMark"},
       {".gvm-id 1", "keep 300", "note 11", "other 400"}},
      {"re-read, another digest", true,
       [](const Scanner &s) { s.file("st/keep", bytesOf(300, 'n')); },
       {"Path keep", "Missing", "WithFid 300", "SeenMark"},
       {".gvm-id 1", "keep 300", "note 3", "other 400"}},
      {"renamed over it", false,
       [](const Scanner &s) {
         std::filesystem::rename(s / "st/other", s / "st/keep");
       },
       {"Path keep", "Missing", "WithKnownFid", "SeenMark", "Path other", "Missing"},
       {".gvm-id 1", "keep 400", "note 3"}},
  };
  for (const auto &c : cases) {
    Scanner s(VerbosityLevel::Quiet);
    s.storage("st", "S");
    s.storage("copy", "C");
    s.file("st/note", "one");
    s.file("st/keep", bytesOf(300, 'k'));
    s.file("st/other", bytesOf(400, 'o'));
    s.file("copy/note", "one");
    s.file("copy/keep", bytesOf(300, 'k'));
    s.scan({s / "st", s / "copy"});
    c.change(s);
    s.ctx.state()._st_withRescan = c.rescan;
    s.scan({s / "st"});
    Lines want = {"WithStorage \"S\" " + showText(s / "st")};
    want.insert(want.end(), c.ops.begin(), c.ops.end());
    EXPECT_EQ(s.lastOps(), want) << c.name;
    EXPECT_EQ(s.latestFiles("S"), c.files) << c.name;
    // One sighting for each file on the disks; the old contents keep their
    // copies on storage C.
    Lines seen;
    for (const std::string &f : c.files)
      seen.push_back("S:" + f.substr(0, f.find(' ')));
    seen.insert(seen.end(), {"C:.gvm-id", "C:keep", "C:note"});
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(s.sightings(), seen) << c.name;
  }
}

TEST(FilesScan, DeletedAndMovedFiles) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/a", bytesOf(400, 'a'));
  s.file("st/b/c", bytesOf(500, 'c'));
  s.file("st/keep", bytesOf(600, 'k'));
  const Text st = s / "st";
  s.scan({st});
  s.remove("st/a");
  s.remove("st/b");
  s.file("st/d/c", bytesOf(500, 'c'));
  s.scan({st});
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(st), "WithKnownFid", "Path d/c",
                                "SeenMark", "Path a", "Missing", "Path b/c", "Missing"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "d/c 500", "keep 600"}));
  EXPECT_EQ(s.sightings(), (Lines{"S:.gvm-id", "S:d/c", "S:keep"}));
}

TEST(FilesScan, OnlyFilesBelowTheRootsCanGoMissing) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/in/x", "x");
  s.file("st/out/y", "y");
  s.scan({s / "st"});
  s.remove("st/in/x");
  s.remove("st/out/y");
  s.dir("st/in");
  s.scan({s / "st/in"});
  EXPECT_EQ(s.lastOps(),
            (Lines{"WithStorage \"S\" " + showText(s / "st"), "Path in/x", "Missing"}));
}

TEST(FilesScan, PriorityAfterEachRootsFiles) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/d/x", "x");
  s.file("st/f", "f");
  s.scan({s / "st/d", s / "st/f", s / "nowhere/at/all"}, Priority::numbered(3));
  EXPECT_EQ(s.lastOps(),
            (Lines{"WithStorage \"S\" " + showText(s / "st"), "WithFid 1", "Path d/x", "SeenMark",
                   "Path d", "WithPriority (Priority 3)", "MarkPath", "WithFid 1", "Path f",
                   "SeenMark", "WithPriority (Priority 3)", "MarkPath"}));
  auto fd = kd_files(s.replayed->_st_knowledge.get())
                .find(lookupFileIdIndex(s.replayed->_st_opEnv->_openv_fids,
                                        FileId{1, sha1ShortStrict("f")}));
  ASSERT_NE(fd, nullptr);
  std::string priorities;
  showsPriorityMultiset(priorities, fd->_fd_priorities);
  EXPECT_EQ(priorities, "fromList [(Priority 3,1)]");
}

TEST(FilesScan, PictureDatesOfNewFilesOnly) {
  std::string date("2016:07:04 12:30:45\0", 20);
  std::string jpeg = fstest::jpegWithExif({}, std::vector<fstest::ExifEntry>{{0x9003, 2, date}});
  // The second: a date far into the file (read again, not from the head).
  for (const std::string &picture : {jpeg, fstest::withFiller(jpeg, 65000, 200000)})
    for (bool exif : {true, false}) {
      Scanner s(VerbosityLevel::Quiet, exif);
      s.storage("st", "S");
      s.file("st/p.jpg", picture);
      const Text p = s / "st/p.jpg";
      s.scan({p});
      Lines want = {"WithStorage \"S\" " + showText(s / "st"),
                    "WithFid " + std::to_string(picture.size()), "Path p.jpg"};
      if (exif)
        want.push_back("WithProperty \"exif:dateTime\" \"2016:07:04 12:30:45\"");
      want.push_back("SeenMark");
      EXPECT_EQ(s.lastOps(), want) << exif;
      s.scan({p});
      EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st")})) << exif;
    }
}

TEST(FilesScan, FileBecomesADirectoryAndBack) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/x", bytesOf(300, 'f'));
  const Text st = s / "st";
  s.scan({st});

  s.remove("st/x");
  s.file("st/x/y", bytesOf(400, 'y'));
  s.scan({st});
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(st), "Path x", "Missing",
                                "WithFid 400", "Path x/y", "SeenMark"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "x/y 400"}));
  EXPECT_EQ(s.sightings(), (Lines{"S:.gvm-id", "S:x/y"}));

  s.remove("st/x");
  s.file("st/x", bytesOf(300, 'f'));
  s.scan({st});
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(st), "Path x/y", "Missing",
                                "WithKnownFid", "Path x", "SeenMark"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "x 300"}));
  EXPECT_EQ(s.sightings(), (Lines{"S:.gvm-id", "S:x"}));

  // Unchanged from then on.
  s.scan({st});
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(st)}));
}

TEST(FilesScan, NestedStorages) {
  Scanner s;
  s.storage("st", "S");
  s.storage("st/sub", "T");
  s.file("st/sub/f", "f");
  s.scan({s / "st"});
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "sub/.gvm-id 1", "sub/f 1"}));
  s.scan({s / "st/sub"});
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"T\" " + showText(s / "st/sub"), "WithKnownFid",
                                "Path .gvm-id", "SeenMark", "WithKnownFid", "Path f", "SeenMark"}));
}

TEST(FilesScan, ARootGivenTwiceIsWalkedTwice) {
  Scanner s;
  s.storage("st", "S");
  s.file("st/d/f", "f");
  s.scan({s / "st/d", s / "st/d/f", s / "st/d"});
  EXPECT_EQ(s.lastOps(),
            (Lines{"WithStorage \"S\" " + showText(s / "st"), "WithFid 1", "Path d/f", "SeenMark",
                   "WithKnownFid", "SeenMark", "WithKnownFid", "SeenMark"}));
}

TEST(FilesScan, RootsAndTheirDebugLines) {
  Scanner s(VerbosityLevel::SayAll);
  s.storage("st", "S");
  s.dir("st/photos/2019");
  Lines lines = s.scan({s / "st/photos/2019", s / "st/photos"});
  ASSERT_GE(lines.size(), 3u);
  auto r = [&](const char *rel) {
    return showValue(RichPath{"S", s / "st", rel, s / "st/" + rel});
  };
  auto at = std::find(lines.begin(), lines.end(), "Adding files");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 2), "richPaths: [" + r("photos/2019") + "," + r("photos") + "]");
  EXPECT_EQ(*(at - 1), "rootSidPaths: [(\"S\",\"photos\")]");

  Scanner none(VerbosityLevel::SayAll);
  EXPECT_EQ(none.scan({}), (Lines{"richPaths: []", "rootSidPaths: []", "Adding files"}));
  EXPECT_TRUE(none.sessions().empty());
}

// A root where nothing exists is refused before its storage is looked for:
// no question, no identity file; the other roots are scanned.
TEST(FilesScan, UnresolvableRootsWarnAfterAllWereTried) {
  Scanner s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("st/f", "f");
  const Text bad1 = s / "none/a", bad2 = s / "st/gone";
  // Asked, the answer would set the scratch directory up as a storage.
  s.ctx.state()._st_interactive = Ask{};
  s.fs.answers = {"3", ""};
  Lines lines = s.scan({bad1, s / "st/f", bad2});
  EXPECT_EQ(
      lines,
      (Lines{"Warning: error setting StorageId for " + bad1 + ": " + bad1 + ": does not exist",
             "Warning: error setting StorageId for " + bad2 + ": " + bad2 + ": does not exist"}));
  EXPECT_FALSE(s.wholeScan);
  for (const std::string &e : s.fs.events())
    EXPECT_FALSE(e.starts_with("ask ")) << e;
  EXPECT_EQ(s.fs.answers.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(s / ".gvm-id"));
  EXPECT_EQ(s.lastOps(),
            (Lines{"WithStorage \"S\" " + showText(s / "st"), "WithFid 1", "Path f", "SeenMark"}));
  s.scan({s / "st"});
  EXPECT_TRUE(s.wholeScan);
}

TEST(FilesScan, SymbolicLinks) {
  Scanner s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("outside/o", "o");
  s.file("st/d/f", "f");
  std::filesystem::create_directory_symlink(s / "outside", s / "st/link");
  std::filesystem::create_directory_symlink(s / "st/d", s / "st/d/loop");
  std::filesystem::create_directory_symlink("..", s / "st/d/up");
  Lines lines = s.scan({s / "st"});
  EXPECT_EQ(lines, (Lines{"Warning: symbolic-link cycle: " + showText(s / "st/d/loop") +
                              " leads back to " + showText(s / "st/d") + ", not entered",
                          "Warning: symbolic-link cycle: " + showText(s / "st/d/up") +
                              " leads back to " + showText(s / "st") + ", not entered"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "d/f 1", "link/o 1"}));
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// The real file system, refusing to list or to read the paths named (the
// scan lists with or without kinds and reads by digestFile).
class RefusingFS : public testsupport::ScriptedFS {
public:
  Result<std::vector<Text>> getDirectoryContents(const Text &p) override {
    if (unlistable.contains(p))
      return fail(p +
                  ": getDirectoryContents:openDirStream: permission denied (Permission denied)");
    return ScriptedFS::getDirectoryContents(p);
  }
  Result<std::vector<DirectoryEntry>> getDirectoryEntries(const Text &p) override {
    if (unlistable.contains(p))
      return fail(p +
                  ": getDirectoryContents:openDirStream: permission denied (Permission denied)");
    return ScriptedFS::getDirectoryEntries(p);
  }
  Result<FileDigest> digestFile(const Text &p, size_t headLimit,
                                const std::optional<FileStamp> &look) override {
    if (unreadable.contains(p))
      return fail(p + ": openBinaryFile: permission denied (Permission denied)");
    if (auto e = readErrno.find(p); e != readErrno.end())
      return fail(ioFailure(p, "openBinaryFile", e->second));
    return ScriptedFS::digestFile(p, headLimit, look);
  }
  DirectoryOrSize directoryOrFileSize(const Text &p) override {
    if (unexaminable.contains(p))
      return {false, fail(p + ": getFileStatus: permission denied (Permission denied)")};
    if (vanished.contains(p)) // removed once its directory was listed
      return {false, fail(ioFailure(p, "getFileStatus", ENOENT))};
    return ScriptedFS::directoryOrFileSize(p);
  }
  Result<Text> readFromFile(const Text &p) override {
    if (unreadable.contains(p))
      return fail(p + ": openFile: hardware fault (Input/output error)");
    return ScriptedFS::readFromFile(p);
  }
  Result<OwnedText> readOwnedFile(const Text &dir, const Text &name) override {
    const Text p = joinDirName(dir, name);
    if (unreadable.contains(p))
      return fail(p + ": openFile: hardware fault (Input/output error)");
    return ScriptedFS::readOwnedFile(dir, name);
  }
  std::set<Text> unlistable, unreadable, unexaminable, vanished;
  std::map<Text, int> readErrno; // reads that fail with the system's error
};

// A socket bound at `path`, left there.
void makeSocket(const Text &path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A character device at `path` where one may be made, a link to one
// otherwise: the look sees a device either way.
void makeDevice(const Text &path) {
  if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    std::filesystem::create_symlink("/dev/null", path);
}

// A tree scanned once: d/x and d/e/y below an unlistable directory to be,
// f a file to become unreadable, g a file that goes away.
template <class FS> void knownTree(scantest::Scanner<FS> &s) {
  s.storage("st", "S");
  s.file("st/d/x", "x");
  s.file("st/d/e/y", "y");
  s.file("st/f", "f0");
  s.file("st/g", "g");
  s.scan({s / "st"});
}

TEST(FilesScan, FailuresKeepWhatMayStillBeThere) {
  scantest::Scanner<RefusingFS> s(VerbosityLevel::Quiet);
  knownTree(s);
  s.fs.unlistable.insert(s / "st/d");
  s.fs.unreadable.insert(s / "st/f");
  s.file("st/f", "f1");
  s.remove("st/g");
  Lines lines = s.scan({s / "st"});
  EXPECT_EQ(lines, (Lines{"Warning: " + s / "st/d" +
                              ": getDirectoryContents:openDirStream: permission denied "
                              "(Permission denied)",
                          "Warning: " + s / "st/f" +
                              ": openBinaryFile: permission denied (Permission denied)"}));
  // Only g is gone; nothing is recorded for f. The scan is not whole.
  EXPECT_FALSE(s.wholeScan);
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st"), "Path g", "Missing"}));
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "d/e/y 1", "d/x 1", "f 2"}));

  // The unlistable directory as the root itself.
  s.scan({s / "st/d"});
  EXPECT_TRUE(s.sessions().size() == 2u) << "nothing recorded";
  EXPECT_FALSE(s.wholeScan);
  // Each failure alone leaves the scan short.
  s.fs.unlistable.clear();
  s.scan({s / "st"});
  EXPECT_FALSE(s.wholeScan);
  s.fs.unreadable.clear();
  s.scan({s / "st"});
  EXPECT_TRUE(s.wholeScan);
}

// A known file whose place now holds nothing, or nothing the scan reads, or
// a file of another size that cannot be read: one warning, its content no
// longer seen there, and nothing left for the next scan to record.
TEST(FilesScan, AKnownFileThatIsNoLongerThereIsRecordedMissing) {
  using RScanner = scantest::Scanner<RefusingFS>;
  struct Case {
    const char *name;
    void (*change)(RScanner &);
    bool whole;
  } cases[] = {
      {"a FIFO",
       [](RScanner &s) {
         s.remove("st/note");
         ASSERT_EQ(::mkfifo((s / "st/note").c_str(), 0600), 0);
       },
       true},
      {"a link to nothing",
       [](RScanner &s) {
         s.remove("st/note");
         std::filesystem::create_symlink(s / "nowhere", s / "st/note");
       },
       true},
      {"a link to a device",
       [](RScanner &s) {
         s.remove("st/note");
         std::filesystem::create_symlink("/dev/null", s / "st/note");
       },
       true},
      // No regular file, whatever its reading says.
      {"a FIFO refusing its read",
       [](RScanner &s) {
         s.remove("st/note");
         ASSERT_EQ(::mkfifo((s / "st/note").c_str(), 0600), 0);
         s.fs.readErrno[s / "st/note"] = EACCES;
       },
       true},
      {"a device failing its read",
       [](RScanner &s) {
         s.remove("st/note");
         makeDevice(s / "st/note");
         s.fs.readErrno[s / "st/note"] = EIO;
       },
       true},
      {"a link that loops",
       [](RScanner &s) {
         s.remove("st/note");
         std::filesystem::create_symlink("note", s / "st/note");
       },
       true},
      {"gone once listed", [](RScanner &s) { s.fs.vanished.insert(s / "st/note"); }, true},
      {"another size, unreadable",
       [](RScanner &s) {
         s.file("st/note", "longer");
         s.fs.unreadable.insert(s / "st/note");
       },
       false},
  };
  for (size_t workers : {0, 4})
    for (const auto &c : cases) {
      test::AheadThreads threads(workers);
      RScanner s(VerbosityLevel::Quiet);
      s.storage("st", "S");
      s.file("st/note", "one");
      s.file("st/keep", bytesOf(300, 'k'));
      s.scan({s / "st"});
      c.change(s);
      const std::string at = std::string(c.name) + ", " + std::to_string(workers) + " workers";
      EXPECT_EQ(s.scan({s / "st"}).size(), 1u) << at;
      EXPECT_EQ(s.wholeScan, c.whole) << at;
      const Text storage = "WithStorage \"S\" " + showText(s / "st");
      EXPECT_EQ(s.lastOps(), (Lines{storage, "Path note", "Missing"})) << at;
      EXPECT_EQ(s.sightings(), (Lines{"S:.gvm-id", "S:keep"})) << at;
      s.scan({s / "st"});
      EXPECT_EQ(s.lastOps(), (Lines{storage})) << at;
      EXPECT_EQ(s.wholeScan, c.whole) << at;
    }
}

// What stands now where a file or a directory was known, by its one look:
// below what is no directory nothing known is left, at what is no regular
// file no content; only a look, a listing or a read that failed with an
// error keeps what may still be there. The next scan finds it all as left.
TEST(FilesScan, WhatStandsAtAKnownPathNow) {
  using RScanner = scantest::Scanner<RefusingFS>;
  // Each puts its thing at st/p, where the file p or the directory p/y
  // was known.
  struct Case {
    const char *name;
    void (*put)(RScanner &);
    size_t warnings;
    bool whole;
    bool keptFile, keptDirectory; // the sighting at st/p, below it
    Lines added;
    const char *says = ""; // in its first warning
  } cases[] = {
      {"nothing", [](RScanner &s) { s.remove("st/p"); }, 0, true, false, false, {}},
      {"a regular file",
       [](RScanner &s) {
         s.remove("st/p");
         s.file("st/p", "new");
       },
       0, true, false, false, {"S:p"}},
      {"a directory",
       [](RScanner &s) {
         s.remove("st/p");
         s.file("st/p/z", "z");
       },
       0, true, false, false, {"S:p/z"}},
      {"a FIFO",
       [](RScanner &s) {
         s.remove("st/p");
         ASSERT_EQ(::mkfifo((s / "st/p").c_str(), 0600), 0);
       },
       1, true, false, false, {}, "inappropriate type"},
      {"a socket",
       [](RScanner &s) {
         s.remove("st/p");
         makeSocket(s / "st/p");
       },
       1, true, false, false, {}},
      {"a device",
       [](RScanner &s) {
         s.remove("st/p");
         makeDevice(s / "st/p");
       },
       1, true, false, false, {}},
      {"a link to nothing",
       [](RScanner &s) {
         s.remove("st/p");
         std::filesystem::create_symlink(s / "nowhere", s / "st/p");
       },
       1, true, false, false, {}, "does not exist"},
      {"a link that loops",
       [](RScanner &s) {
         s.remove("st/p");
         std::filesystem::create_symlink("p", s / "st/p");
       },
       1, true, false, false, {},
       "getFileStatus: invalid argument (Too many levels of symbolic links)"},
      {"a link into a loop",
       [](RScanner &s) {
         s.remove("st/p");
         std::filesystem::create_symlink("q", s / "st/p");
         std::filesystem::create_symlink("p", s / "st/q");
       },
       2, true, false, false, {}},
      {"a directory that cannot be listed",
       [](RScanner &s) {
         s.remove("st/p");
         s.file("st/p/z", "z");
         s.fs.unlistable.insert(s / "st/p");
       },
       1, false, false, true, {}, "permission denied"},
      {"a file that cannot be read",
       [](RScanner &s) {
         s.remove("st/p");
         s.file("st/p", "one");
         s.fs.readErrno[s / "st/p"] = EIO;
       },
       1, false, true, false, {}, "hardware fault"},
      {"what can be neither examined nor read",
       [](RScanner &s) {
         s.fs.unexaminable.insert(s / "st/p");
         s.fs.unreadable.insert(s / "st/p");
       },
       2, false, true, true, {}, "permission denied"},
  };
  for (size_t workers : {0, 4})
    for (const bool directory : {false, true})
      for (const auto &c : cases) {
        test::AheadThreads threads(workers);
        RScanner s(VerbosityLevel::Quiet);
        s.storage("st", "S");
        s.file("st/keep", bytesOf(300, 'k'));
        const std::string known = directory ? "p/y" : "p";
        s.file("st/" + known, "one");
        s.scan({s / "st"});
        c.put(s);
        const std::string at = std::string(c.name) +
                               (directory ? " at a directory, " : " at a file, ") +
                               std::to_string(workers) + " workers";
        const Lines lines = s.scan({s / "st"});
        EXPECT_EQ(lines.size(), c.warnings) << at;
        if (!lines.empty()) {
          EXPECT_NE(lines[0].find(c.says), std::string::npos) << at << ": " << lines[0];
        }
        EXPECT_EQ(s.wholeScan, c.whole) << at;
        Lines seen = c.added;
        seen.insert(seen.end(), {"S:.gvm-id", "S:keep"});
        if (directory ? c.keptDirectory : c.keptFile)
          seen.push_back("S:" + known);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(s.sightings(), seen) << at;
        // Nothing left over for the next scan to record.
        EXPECT_EQ(s.scan({s / "st"}).size(), c.warnings) << at;
        EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st")})) << at;
        EXPECT_EQ(s.wholeScan, c.whole) << at;
      }
}

TEST(FilesScan, APathThatCannotBeExaminedKeepsWhatIsBelow) {
  scantest::Scanner<RefusingFS> s(VerbosityLevel::Quiet);
  knownTree(s);
  s.fs.unexaminable.insert(s / "st/d");
  Lines lines = s.scan({s / "st"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Warning: " + s / "st/d" + ": getFileStatus: permission denied (Permission denied)");
  EXPECT_TRUE(lines[1].starts_with("Warning: " + s / "st/d")) << lines[1];
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st")}));
  EXPECT_FALSE(s.wholeScan);
}

// Which failures leave a scan short: errors, not what it passes over by
// design. The kind decides, whatever the text says.
TEST(FilesScan, ReadErrorsAreFailuresOfTheScan) {
  using K = IOErrorKind;
  struct Case {
    Failure failure;
    bool error;
  } cases[] = {
      {ioFailure("/a/b", "openBinaryFile", EACCES), true},
      {ioFailure("/a/b", "hGetBufSome", EIO), true},
      {ioFailure("/a/b", "openBinaryFile", EMFILE), true},
      {ioFailure("/a/b", "getFileStatus", ENOENT), false},
      {ioFailure("/a/b", "openBinaryFile", ENXIO), false},
      {ioFailure("/a/b", "hFileSize", K::InappropriateType, "not a regular file"), false},
      // Texts that read otherwise than their kinds.
      {ioFailure("/a: does not exist", "openBinaryFile", EACCES), true},
      {ioFailure("/a/b", "openBinaryFile", K::PermissionDenied, "x: does not exist"), true},
      {ioFailure("/a/b: permission denied", "hFileSize", K::InappropriateType, ""), false},
      {ioFailure("/a/b", "getFileStatus", K::NoSuchThing, "reworded: gone"), false},
      // No kind: an error, even where the text names a kind passed over.
      {Failure("File /a/b not found"), true},
      {Failure("/a/b: getFileStatus: does not exist (No such file or directory)"), true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(isScanReadError(c.failure), c.error) << c.failure.text();
  // A failure passed on keeps its kind; one built around its text has none.
  Result<int> gone = fail(ioFailure("/a/b", "getFileStatus", ENOENT));
  Result<void> passed = fail(gone.error());
  EXPECT_FALSE(isScanReadError(passed.error()));
  Result<void> wrapped = fail("in /a: " + gone.error().text());
  EXPECT_TRUE(isScanReadError(wrapped.error()));
}

// FIFOs, sockets, devices, links to nothing and links that loop are passed
// over with their warnings, and the scan is whole.
TEST(FilesScan, WhatIsNoFileLeavesTheScanWhole) {
  Scanner s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("st/f", "f");
  ASSERT_EQ(::mkfifo((s / "st/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", s / "st/device");
  std::filesystem::create_symlink(s / "nowhere", s / "st/dangling");
  std::filesystem::create_symlink("loop", s / "st/loop");
  Lines lines = s.scan({s / "st"});
  EXPECT_EQ(lines.size(), 4u) << "one for each";
  EXPECT_TRUE(s.wholeScan);
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "f 1"}));
}

// A root whose identity file is there but cannot be read: one warning with
// the failure, no question, nothing set up, the root not scanned.
TEST(FilesScan, ARootWithAnUnreadableIdentityFile) {
  scantest::Scanner<RefusingFS> s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("st/f", "f");
  s.file("other/g", "g");
  s.storage("other", "O");
  s.fs.unreadable.insert(s / "st/.gvm-id");
  s.ctx.state()._st_interactive = Ask{};
  s.fs.answers = {"1", ""};
  Lines lines = s.scan({s / "st", s / "other"});
  EXPECT_EQ(lines, (Lines{"Warning: error setting StorageId for " + s / "st" + ": " + s / "st" +
                          "/.gvm-id: openFile: hardware fault (Input/output error)"}));
  EXPECT_FALSE(s.wholeScan);
  for (const std::string &e : s.fs.events())
    EXPECT_FALSE(e.starts_with("ask ")) << e;
  EXPECT_EQ(fstest::readFile(s / "st/.gvm-id"), "S");
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"O\" " + showText(s / "other"), "WithFid 1",
                                "Path .gvm-id", "SeenMark", "WithFid 1", "Path g", "SeenMark"}));
}

TEST(FilesScan, RealPermissionFailures) {
  auto why = test::runUnprivileged([] {
    Scanner s(VerbosityLevel::Quiet);
    knownTree(s);
    s.file("st/p/q/z", "z");
    s.scan({s / "st"});
    ::chmod((s / "st/d").c_str(), 0);
    ::chmod((s / "st/f").c_str(), 0);
    ::chmod((s / "st/p").c_str(), 0600); // listed, but nothing in it examined
    Lines lines = s.scan({s / "st"});
    ::chmod((s / "st/d").c_str(), 0700);
    ::chmod((s / "st/p").c_str(), 0700);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("Warning: " + s / "st/d")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Warning: " + s / "st/f")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("Warning: " + s / "st/p/q")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Warning: " + s / "st/p/q")) << lines[3];
    EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st")}));
    EXPECT_FALSE(s.wholeScan);
  });
  if (why)
    GTEST_SKIP() << *why;
}

TEST(FilesScan, AFileThatCannotBeMeasuredNorRead) {
  Scanner s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("st/f", "f");
  s.scan({s / "st"});
  std::filesystem::create_symlink(s / "nowhere", s / "st/dangling");
  s.remove("st/f");
  // Roots naming a file that is gone, or a link to nothing: refused, one
  // warning each, and the known file is not recorded missing.
  const Text gone = s / "st/f", dangling = s / "st/dangling";
  EXPECT_EQ(s.scan({gone, dangling}), (Lines{"Warning: error setting StorageId for " + gone + ": " +
                                                 gone + ": does not exist",
                                             "Warning: error setting StorageId for " + dangling +
                                                 ": " + dangling + ": does not exist"}));
  EXPECT_FALSE(s.wholeScan);
  EXPECT_EQ(s.sessions().size(), 1u) << "nothing recorded";
  // Met by the walk, the link cannot be measured: one warning, no read, and
  // the scan of its root is whole.
  EXPECT_EQ(s.scan({s / "st"}),
            (Lines{"Warning: " + dangling + ": getFileStatus: does not exist (No such file or "
                                            "directory)"}));
  EXPECT_TRUE(s.wholeScan);
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

TEST(FilesScan, QuotedPathsAndTheStatusLine) {
  scantest::Scanner<> s;
  s.ctx.state()._st_verbosity._verb_tracing = true;
  s.storage("st", "S");
  const std::string odd = "q\"\xc3\xa9\\";
  s.file("st/" + odd + "/big", bytesOf(300));
  const Text st = s / "st", dir = st + "/" + odd;
  s.scan({dir + "/big"});
  s.scan({dir});
  std::vector<std::string> events = s.fs.events();
  auto has = [&](const std::string &e) {
    return std::find(events.begin(), events.end(), e) != events.end();
  };
  EXPECT_TRUE(has("line Descending into \"" + st + "/q\\\"\\233\\\\\""));
  EXPECT_TRUE(has("line Skipping \"" + st + "/q\\\"\\233\\\\/big\""));
  EXPECT_EQ(events.back(), "clear");

  s.file("st/" + odd + "/big", bytesOf(301));
  s.scan({dir + "/big"});
  events = s.fs.events();
  auto at = std::find(events.begin(), events.end(), "line Adding " + dir + "/big");
  ASSERT_NE(at, events.end());
  EXPECT_EQ(*(at + 1), "status Adding " + dir + "/big");
  EXPECT_EQ(*(at + 2), "clear");
  EXPECT_EQ(*(at + 3), "line Adding S:" + st + ":" + odd + "/big");
}

} // namespace
} // namespace gvm

namespace gvm {
namespace {

// The temporaries a stopped copy leaves (".gvm-tmp-" and 32 lower-case hex
// digits) are never taken for the user's files, at any depth, whether the
// scan reads ahead or not; names that only look like them are files.
TEST(FilesScan, TheToolsTemporariesAreNotRecorded) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  for (size_t workers : {0, 4}) {
    test::AheadThreads threads(workers);
    Scanner s(VerbosityLevel::Quiet);
    s.storage("st", "S");
    s.file("st/.gvm-tmp-" + hex, "half a copy");
    s.file("st/d/.gvm-tmp-" + hex, "x");
    s.file("st/.gvm-tmp-" + std::string(32, 'f') + "/inside", "y");
    s.file("st/.gvm-tmp-" + hex.substr(1), "short");
    s.file("st/.gvm-tmp-" + hex + "0", "long");
    s.file("st/.gvm-tmp-" + std::string(32, 'A'), "upper");
    s.file("st/d/f", "f");
    EXPECT_EQ(s.scan({s / "st"}), Lines{}) << workers;
    EXPECT_TRUE(s.wholeScan);
    EXPECT_EQ(s.latestFiles("S"),
              (Lines{".gvm-id 1", ".gvm-tmp-" + hex + "0 4", ".gvm-tmp-" + hex.substr(1) + " 5",
                     ".gvm-tmp-" + std::string(32, 'A') + " 5", "d/f 1"}))
        << workers;
  }
}

// The index a recorded file's facts were settled with does not outlive its
// record: it belongs to a state that may be put back.
TEST(FilesScan, NoSettledIndexOutlivesTheScan) {
  test::AheadThreads threads(0); // recorded on this thread
  Scanner s(VerbosityLevel::Quiet);
  s.storage("st", "S");
  s.file("st/f", "f");
  s.scan({s / "st"});
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", "f 1"}));
  EXPECT_FALSE(recordingFacts().settledIndex().has_value());
}

} // namespace
} // namespace gvm
