// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/FS/RealFS.hpp"

#include "GVM/FS/IOException.hpp"
#include "GVM/Utils/Descriptors.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;
namespace fs = std::filesystem;
using Kind = PlaceStatus::Kind;

// A destination "dest" with a directory, a file, links and a place outside
// it ("outside") that links point to.
struct Below {
  TempDir tmp;
  std::string dest = tmp / "dest", outside = tmp / "outside";
  RealFS real;
  Below() {
    fs::create_directories(dest + "/dir");
    fs::create_directories(outside + "/sub");
    writeFile(dest + "/file", "f");
    writeFile(outside + "/kept", "k");
    fs::create_symlink(outside, dest + "/out");           // a link to a directory
    fs::create_symlink(dest + "/file", dest + "/tofile"); // a link to a file
    fs::create_symlink(tmp / "none", dest + "/dangling");
  }
  PlaceBelow at(std::vector<Text> names) const { return {dest, std::move(names)}; }
  // Every name below a directory, recursively, hidden ones too.
  static std::vector<std::string> names(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
      out.push_back(e.path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(FSBelow, StatusOfPlaces) {
  Below t;
  struct Case {
    std::vector<Text> names;
    Kind kind, reached;
    bool blocked, byLink;
  } cases[] = {
      {{"file"}, Kind::RegularFile, Kind::RegularFile, false, false},
      {{"dir"}, Kind::Directory, Kind::Directory, false, false},
      {{"tofile"}, Kind::SymbolicLink, Kind::RegularFile, false, false},
      {{"out"}, Kind::SymbolicLink, Kind::Directory, false, false},
      {{"dangling"}, Kind::SymbolicLink, Kind::Absent, false, false},
      {{"none"}, Kind::Absent, Kind::Absent, false, false},
      {{"none", "deeper", "x"}, Kind::Absent, Kind::Absent, false, false},
      {{"dir", "x"}, Kind::Absent, Kind::Absent, false, false},
      // What lies behind a link on the way is never looked at.
      {{"out", "kept"}, Kind::Absent, Kind::Absent, true, true},
      {{"out", "sub", "x"}, Kind::Absent, Kind::Absent, true, true},
      {{"file", "x"}, Kind::Absent, Kind::Absent, true, false},
  };
  for (const auto &c : cases) {
    PlaceStatus s = t.real.statBelow(t.at(c.names));
    std::string where = t.at(c.names).path();
    EXPECT_EQ(s.kind, c.kind) << where;
    EXPECT_EQ(s.reached, c.reached) << where;
    EXPECT_EQ(s.blocked.has_value(), c.blocked) << where;
    EXPECT_EQ(s.blockedByLink, c.byLink) << where;
  }
  EXPECT_EQ(t.real.statBelow(t.at({"out", "kept"})).blocked->text(),
            t.dest + "/out: getFileStatus: inappropriate type (is a symbolic link)");
  EXPECT_EQ(t.real.statBelow(t.at({"file", "x"})).blocked->text(),
            t.dest + "/file: getFileStatus: inappropriate type (not a directory)");
  // The root is followed: the user chose it.
  EXPECT_EQ(t.real.statBelow({t.dest + "/out", {"kept"}}).kind, Kind::RegularFile);
  EXPECT_EQ(t.real.statBelow({t.tmp / "nowhere", {"x"}}).kind, Kind::Absent);
}

TEST(FSBelow, DirectoriesAreMadeButNeverThroughALink) {
  Below t;
  ASSERT_TRUE(t.real.createDirectoriesBelow(t.at({"a", "b", "c"})).has_value());
  EXPECT_TRUE(fs::is_directory(t.dest + "/a/b/c"));
  ASSERT_TRUE(t.real.createDirectoriesBelow(t.at({"a", "b"})).has_value()); // there already
  EXPECT_EQ(t.real.createDirectoriesBelow(t.at({"out", "new"})).error().text(),
            t.dest + "/out: createDirectory: inappropriate type (is a symbolic link)");
  EXPECT_EQ(t.real.createDirectoriesBelow(t.at({"dangling"})).error().text(),
            t.dest + "/dangling: createDirectory: inappropriate type (is a symbolic link)");
  EXPECT_EQ(t.real.createDirectoriesBelow(t.at({"file", "new"})).error().text(),
            t.dest + "/file: createDirectory: inappropriate type (not a directory)");
  EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
  EXPECT_FALSE(fs::exists(t.tmp / "none"));
  // Names that would leave the directory are refused outright.
  for (const Text &bad : {Text(".."), Text("."), Text(""), Text("a/b")})
    EXPECT_FALSE(t.real.createDirectoriesBelow(t.at({bad})).has_value()) << bad;
}

RealFSConfig withTemporaries(bool unnamed) {
  RealFSConfig c;
  c.unnamedTemporaries = unnamed;
  return c;
}

// Writes the text to a pending file for the place.
std::unique_ptr<PendingFile> pending(FileSystem &fs, const PlaceBelow &p, const std::string &text) {
  OwnedChunkStream content({text});
  auto r = fs.writeTemporaryBelow(
      p, content, [](std::string_view) {}, std::nullopt);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(*r) : nullptr;
}

TEST(FSBelow, PendingFilesAreNamedOnlyWhereNothingIs) {
  for (bool unnamed : {true, false}) {
    Below t;
    RealFS fs(withTemporaries(unnamed));
    const auto before = Below::names(t.dest);
    // Written, not yet named: nothing at the place; a named temporary lies
    // in the root only.
    auto a = pending(fs, t.at({"dir", "a"}), "alpha");
    auto named = Below::names(t.dest);
    EXPECT_EQ(named.size(), before.size() + (unnamed ? 0 : 1)) << unnamed;
    for (const auto &n : named)
      EXPECT_TRUE(std::find(before.begin(), before.end(), n) != before.end() || isTemporaryName(n))
          << n;
    ASSERT_TRUE(a->sync().has_value());
    ASSERT_TRUE(a->name(true).has_value());
    EXPECT_EQ(readFile(t.dest + "/dir/a"), "alpha");

    // Nothing is replaced: a file, a link (dangling or not) at the name.
    for (const char *there : {"file", "tofile", "dangling"}) {
      auto p = pending(fs, t.at({there}), "new");
      auto r = p->name(false);
      ASSERT_FALSE(r.has_value()) << there;
      EXPECT_NE(r.error().text().find("already exists"), std::string::npos) << r.error().text();
      ASSERT_TRUE(p->drop().has_value());
    }
    EXPECT_EQ(readFile(t.dest + "/file"), "f");
    EXPECT_FALSE(fs::exists(t.tmp / "none"));

    // A link put on the way after the write: the naming refuses it.
    fs::create_directory(t.dest + "/moved");
    auto late = pending(fs, t.at({"moved", "x"}), "late");
    fs::remove(t.dest + "/moved");
    fs::create_symlink(t.outside, t.dest + "/moved");
    auto r = late->name(false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), t.dest + "/moved: rename: inappropriate type (is a symbolic link)");
    late.reset(); // dropped with its owner
    EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
    fs::remove(t.dest + "/moved");
    EXPECT_EQ(Below::names(t.dest),
              (std::vector<std::string>{"dangling", "dir", "dir/a", "file", "out", "tofile"}))
        << "no temporary left";
  }
}

// The descriptors this process holds open.
size_t openDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Within a lock's span the directories on a file's way are entered once and
// held: a link that appears later at a held name takes nothing elsewhere (the
// writes stay in the directory that was entered), and once the span ends the
// names are looked at afresh and nothing stays open.
// A copy is readable (writable) by no one whom its source keeps out: by
// others only where whoever they may be to the source could read it.
TEST(FSBelow, ACopysModeKeepsOutWhomItsSourceKeepsOut) {
  struct Row {
    uint32_t source;
    bool sameGroup;
    uint32_t copy;
  } rows[] = {
      {0600, true, 0600},  {0600, false, 0600}, {0640, true, 0640},  {0640, false, 0600},
      {0644, true, 0644},  {0644, false, 0644}, {0660, true, 0660},  {0660, false, 0600},
      {0666, false, 0666}, {0755, true, 0644},  {04755, true, 0644}, {0604, true, 0600},
      {0664, false, 0644}, {0646, true, 0644},  {0444, true, 0644},  {0400, true, 0600},
      {0044, true, 0600},  {0000, true, 0600},  {0200, true, 0600},  {0222, false, 0622},
  };
  for (const Row &r : rows)
    EXPECT_EQ(copyMode(FileAccess{7, r.source}, r.sameGroup ? 7 : 8), r.copy)
        << std::oct << r.source << " " << r.sameGroup;
}

// Sets the umask for a scope.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

// A temporary for a copy has its mode from the moment it is made, unnamed
// or named, less the umask; its group's bits only where the group it was
// made in is the source's (a directory that passes its group on decides).
TEST(FSBelow, ACopyIsMadeWithItsModeLessTheUmask) {
  const uint32_t mine = ::getegid();
  const uint32_t other = mine == 65534 ? 65533 : 65534;
  struct Row {
    mode_t umask;
    FileAccess source;
    bool setgid; // the destination passes its group, `other`, on
    mode_t made;
  } rows[] = {
      {022, {mine, 0600}, false, 0600},  {022, {mine, 0640}, false, 0640},
      {022, {other, 0640}, false, 0600}, {022, {other, 0644}, false, 0644},
      {022, {mine, 0666}, false, 0644},  {002, {mine, 0666}, false, 0664},
      {000, {mine, 0660}, false, 0660},  {000, {other, 0660}, false, 0600},
      {077, {mine, 0644}, false, 0600},  {022, {other, 0640}, true, 0640},
      {022, {mine, 0640}, true, 0600},
  };
  for (bool unnamed : {true, false})
    for (const Row &r : rows) {
      if (r.setgid && ::geteuid() != 0)
        continue; // a directory is given another group by root only
      Below t;
      if (r.setgid) {
        ASSERT_EQ(::chown(t.dest.c_str(), static_cast<uid_t>(-1), other), 0);
        ASSERT_EQ(::chmod(t.dest.c_str(), 02755), 0);
        fs::create_directories(t.dest + "/new");
      }
      RealFS fs(withTemporaries(unnamed));
      Umask mask(r.umask);
      OwnedChunkStream content({"secret"});
      const PlaceBelow place = t.at({r.setgid ? "new" : "dir", "copy"});
      auto w = fs.writeTemporaryBelow(
          place, content, [](std::string_view) {}, r.source);
      ASSERT_TRUE(w.has_value()) << w.error().text();
      ASSERT_TRUE((*w)->name(true).has_value());
      struct stat st {};
      ASSERT_EQ(::stat(place.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, r.made)
          << std::oct << "umask " << r.umask << ", source " << r.source.mode << " of group "
          << std::dec << r.source.group << (r.setgid ? " in a set-group directory" : "")
          << (unnamed ? ", unnamed" : ", named");
      EXPECT_EQ(readFile(place.path()), "secret");
    }
  // A file of the tool's own: 0666 less the umask.
  Below t;
  Umask mask(022);
  auto own = pending(t.real, t.at({"dir", "own"}), "id");
  ASSERT_TRUE(own && own->name(true).has_value());
  struct stat st {};
  ASSERT_EQ(::stat((t.dest + "/dir/own").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(FSBelow, ALockedRunHoldsTheDirectoriesItEntered) {
  for (bool fileLock : {false, true})
    for (bool unnamed : {true, false}) {
      Below t;
      RealFS fs(withTemporaries(unnamed));
      const size_t before = openDescriptors();
      auto body = [&] {
        ASSERT_TRUE(fs.createDirectoriesBelow(t.at({"new", "sub"})).has_value());
        auto a = pending(fs, t.at({"new", "sub", "a"}), "alpha");
        ASSERT_TRUE(a->name(false).has_value());
        // The way swapped for a link to the outside meanwhile.
        fs::rename(t.dest + "/new", t.dest + "/gone");
        fs::create_symlink(t.outside, t.dest + "/new");
        EXPECT_EQ(fs.statBelow(t.at({"new", "sub", "a"})).kind, Kind::RegularFile);
        auto b = pending(fs, t.at({"new", "sub", "b"}), "beta");
        ASSERT_TRUE(b->name(true).has_value());
        ASSERT_TRUE(fs.createSymlinkBelow("a", t.at({"new", "sub", "c"})).has_value());
        // Many directories (once): the held ones stay a bounded share of
        // the process's descriptors.
        for (int i = 0; i < (fileLock || !unnamed ? 0 : 5000); ++i)
          ASSERT_TRUE(fs.createDirectoriesBelow(t.at({"many", std::to_string(i)})).has_value());
        EXPECT_LE(openDescriptors(), before + 4096 + 8);
      };
      if (fileLock)
        ASSERT_TRUE(fs.withLockFile(t.at({".lock"}), [&](LockedFile &) { body(); }).has_value());
      else
        ASSERT_TRUE(
            fs.withDirectoryLock(t.dest, [&](const Result<void> &) { body(); }).has_value());
      EXPECT_EQ(openDescriptors(), before);
      EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
      EXPECT_EQ(readFile(t.dest + "/gone/sub/b"), "beta");
      EXPECT_EQ(fs::read_symlink(t.dest + "/gone/sub/c"), "a");
      // After the span: the link is seen again.
      PlaceStatus after = fs.statBelow(t.at({"new", "sub", "a"}));
      EXPECT_TRUE(after.blockedByLink);
      OwnedChunkStream content({"late"});
      EXPECT_FALSE(fs.writeTemporaryBelow(
                         t.at({"new", "sub", "d"}), content, [](std::string_view) {}, std::nullopt)
                       .has_value());
      EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
    }
}

TEST(FSBelow, FailedWritesLeaveNothing) {
  for (bool unnamed : {true, false}) {
    Below t;
    RealFS fs(withTemporaries(unnamed));
    fstest::FailingStream failing({"some", "bytes"});
    int steps = 0;
    auto r = fs.writeTemporaryBelow(
        t.at({"dir", "f"}), failing, [&](std::string_view) { ++steps; }, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), WritingError::Kind::WhileWriting);
    EXPECT_EQ(r.error().text(), "src: hGetBufSome: hardware fault (Input/output error)");
    EXPECT_EQ(steps, 2);
    OwnedChunkStream content({"x"});
    r = fs.writeTemporaryBelow(
        t.at({"out", "f"}), content, [](std::string_view) {}, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WritingError::whileOpening(Failure(t.dest + "/out: openFile: inappropriate type "
                                                                     "(is a symbolic link)")));
    EXPECT_EQ(Below::names(t.dest),
              (std::vector<std::string>{"dangling", "dir", "file", "out", "tofile"}));
    EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
  }
}

// A disk whose write-back fails: an ext4 image on a tmpfs left with about
// half a MiB of room. Needs the right to mount (root): empty otherwise.
class DyingDisk {
public:
  explicit DyingDisk(const std::string &dir) : img_(dir + "/img"), disk_(dir + "/disk") {
    fs::create_directories(img_);
    fs::create_directories(disk_);
    if (!run("mount -t tmpfs -o size=16m tmpfs " + img_))
      return;
    imgMounted_ = true;
    if (!run("truncate -s 64M " + img_ + "/ext4 && mkfs.ext4 -q -F -E "
             "lazy_itable_init=1,lazy_journal_init=1 " + img_ + "/ext4") ||
        !run("mount -o loop,noinit_itable " + img_ + "/ext4 " + disk_))
      return;
    diskMounted_ = true;
    struct statvfs st {};
    if (::statvfs(img_.c_str(), &st) != 0)
      return;
    const uint64_t used = (st.f_blocks - st.f_bfree) * st.f_frsize;
    ready_ = run("mount -o remount,size=" + std::to_string(used + (512 << 10)) + " " + img_);
  }
  ~DyingDisk() {
    if (diskMounted_)
      run("umount " + disk_);
    if (imgMounted_)
      run("umount " + img_);
  }
  DyingDisk(const DyingDisk &) = delete;
  DyingDisk &operator=(const DyingDisk &) = delete;
  // Where files go; empty when the disk could not be had.
  std::string root() const { return ready_ ? disk_ : std::string(); }

private:
  static bool run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string img_, disk_;
  bool imgMounted_ = false, diskMounted_ = false, ready_ = false;
};

// A named temporary that holds no place among the open ones is closed once
// written: its data is written out first, through its own descriptor, so a
// failed write-back is told to it (after close its state may go with its
// inode, and a flush of the file system may have told it to another).
TEST(FSBelow, ANamedTemporaryClosedOnceWrittenIsToldItsFailedWriteBack) {
  TempDir tmp;
  DyingDisk disk(tmp.path());
  if (disk.root().empty())
    GTEST_SKIP() << "no disk could be mounted here";
  const size_t limit = openFileLimit();
  setOpenFileLimit(3); // no place for a temporary to stay open
  RealFS fs(withTemporaries(true));
  OwnedChunkStream content(std::vector<Bytes>(8, Bytes(1 << 20, 'x')));
  auto r = fs.writeTemporaryBelow(
      PlaceBelow{disk.root(), {"f"}}, content, [](std::string_view) {}, std::nullopt);
  setOpenFileLimit(limit);
  // Told by the write, or else by the look at its own state after a flush
  // of the file system that said nothing.
  if (r.has_value()) {
    auto checked = (*r)->checkWritten();
    EXPECT_FALSE(checked.has_value()) << "a failed write-back passed for written";
    (void)(*r)->drop();
  } else {
    EXPECT_EQ(r.error().kind(), WritingError::Kind::WhileWriting) << r.error().text();
  }
}

TEST(FSBelow, NamesOfTheLongestLength) {
  const std::string ascii(255, 'n');
  std::string cjk;
  while (cjk.size() + 3 <= 255)
    cjk += "\xe5\x86\x99"; // 85 characters of three bytes
  for (bool unnamed : {true, false})
    for (const std::string &name : {ascii, cjk}) {
      Below t;
      RealFS fs(withTemporaries(unnamed));
      ASSERT_TRUE(fs.createDirectoriesBelow(t.at({name})).has_value());
      auto p = pending(fs, t.at({name, name}), "long");
      ASSERT_TRUE(p->name(true).has_value());
      EXPECT_EQ(readFile(t.dest + "/" + name + "/" + name), "long");
    }
}

TEST(FSBelow, SymbolicLinksAreMadeOnlyBelowTheWay) {
  Below t;
  ASSERT_TRUE(t.real.createSymlinkBelow("target text", t.at({"dir", "l"})).has_value());
  EXPECT_EQ(fs::read_symlink(t.dest + "/dir/l"), "target text");
  EXPECT_FALSE(t.real.createSymlinkBelow("x", t.at({"out", "l"})).has_value());
  EXPECT_FALSE(t.real.createSymlinkBelow("x", t.at({"dangling"})).has_value());
  EXPECT_EQ(Below::names(t.outside), (std::vector<std::string>{"kept", "sub"}));
  EXPECT_FALSE(fs::exists(t.tmp / "none"));
}

TEST(FSBelow, LeftoverTemporariesAreRemoved) {
  Below t;
  const std::string id(32, 'a');
  for (const std::string &n :
       std::vector<std::string>{".gvm-tmp-" + id, "dir/.gvm-tmp-" + id, "dir/.old.tmp", "dir/keep",
                                "dir/.gvm-tmp-" + id + "0", "dir/.gvm-tmp-" + std::string(32, 'A')})
    writeFile(t.dest + "/" + n, "x");
  fs::create_directory(t.dest + "/dir/.gvm-tmp-" + std::string(32, 'b'));
  fs::create_symlink(t.outside + "/kept", t.dest + "/dir/.gvm-tmp-" + std::string(32, 'c'));
  ASSERT_TRUE(
      t.real.removeTemporariesBelow(t.at({"dir"}), [](const Text &n) { return n == ".old.tmp"; })
          .has_value());
  // Only regular files of the form (or named by the caller) in that very
  // directory go.
  EXPECT_EQ(Below::names(t.dest + "/dir"),
            (std::vector<std::string>{".gvm-tmp-" + std::string(32, 'A'), ".gvm-tmp-" + id + "0",
                                      ".gvm-tmp-" + std::string(32, 'b'),
                                      ".gvm-tmp-" + std::string(32, 'c'), "keep"}));
  EXPECT_TRUE(fs::exists(t.dest + "/.gvm-tmp-" + id));
  ASSERT_TRUE(t.real.removeTemporariesBelow({t.dest, {}}, nullptr).has_value());
  EXPECT_FALSE(fs::exists(t.dest + "/.gvm-tmp-" + id));
  writeFile(t.outside + "/.gvm-tmp-" + id, "not ours to judge");
  EXPECT_EQ(t.real.removeTemporariesBelow(t.at({"out"}), nullptr).error().text(),
            t.dest + "/out: removeLink: inappropriate type (is a symbolic link)");
  EXPECT_TRUE(fs::exists(t.outside + "/.gvm-tmp-" + id));
}

// A directory's exclusive flock, held as another run holds its root (or a
// shared one, as another clean-up holds it).
class HeldLock {
public:
  explicit HeldLock(const std::string &dir, bool shared = false)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(::flock(fd_, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB), 0) << dir;
  }
  HeldLock(const HeldLock &) = delete;
  HeldLock &operator=(const HeldLock &) = delete;
  ~HeldLock() { ::close(fd_); }

private:
  int fd_;
};

// Whether another process could take the directory's lock now.
bool lockIsFree(const std::string &dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// At a mount's top the temporaries go only while no other run holds a
// directory whose run puts temporaries there: one above the root, one on
// the way, the top itself. The locks taken to tell are let go after; a
// way through a link, or a directory that cannot be opened, is the failure
// and removes nothing.
TEST(FSBelow, TemporariesAtAMountsTopGoUnlessARunHoldsTheirWay) {
  const std::string tmp = ".gvm-tmp-" + std::string(32, 'e');
  struct Case {
    const char *what;
    std::vector<std::string> held; // below the test's directory
    std::vector<Text> names;
    bool above;            // the test's directory is named above the root
    std::string answer;    // the directory held, below the test's directory
    std::string failure;   // the failure's text, below the test's directory
    bool shared = false;   // the locks held are shared ones
  } cases[] = {
      {"nothing held", {}, {"dir", "sub"}, true, "", ""},
      {"the top held", {"dest/dir/sub"}, {"dir", "sub"}, true, "dest/dir/sub", ""},
      {"a directory on the way held", {"dest/dir"}, {"dir", "sub"}, true, "dest/dir", ""},
      {"a directory above the root held", {""}, {"dir", "sub"}, true, "", ""},
      {"not named above, so not asked", {""}, {"dir", "sub"}, false, "", ""},
      {"the root's own lock is the caller's", {"dest"}, {"dir", "sub"}, true, "", ""},
      {"a way through a link", {}, {"out", "sub"}, true, "",
       "dest/out: openDirStream: inappropriate type (is a symbolic link)"},
      {"a directory above that is not there", {}, {"dir", "sub"}, true, "", "none"},
      {"another clean-up at the same time", {"", "dest/dir", "dest/dir/sub"}, {"dir", "sub"},
       true, "", "", true},
  };
  for (const Case &c : cases) {
    Below t;
    fs::create_directories(t.dest + "/dir/sub");
    writeFile(t.dest + "/dir/sub/" + tmp, "x");
    writeFile(t.outside + "/sub/" + tmp, "not ours to judge");
    const std::string base = t.tmp.path();
    std::vector<std::unique_ptr<HeldLock>> locks;
    for (const std::string &h : c.held)
      locks.push_back(std::make_unique<HeldLock>(h.empty() ? base : base + "/" + h, c.shared));
    std::vector<Text> above;
    if (c.above)
      above.push_back(c.failure == "none" ? base + "/none" : base);
    auto r = t.real.removeTemporariesUnlessHeld(above, t.at(c.names));
    const bool aboveHeld = c.above && !c.shared && !c.held.empty() && c.held[0].empty();
    if (c.failure == "none") {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), base + "/none: openDirStream: does not exist (No such file or directory)");
    } else if (!c.failure.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), base + "/" + c.failure);
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().text();
      const std::optional<Text> want =
          aboveHeld ? std::optional<Text>(base)
                    : c.answer.empty() ? std::nullopt : std::optional<Text>(base + "/" + c.answer);
      EXPECT_EQ(*r, want) << c.what;
    }
    const bool removed = r.has_value() && !r->has_value();
    EXPECT_EQ(fs::exists(t.dest + "/dir/sub/" + tmp), !removed || c.names[0] != "dir") << c.what;
    EXPECT_TRUE(fs::exists(t.outside + "/sub/" + tmp)) << c.what;
    locks.clear();
    for (const char *d : {"", "/dest", "/dest/dir", "/dest/dir/sub"})
      EXPECT_TRUE(lockIsFree(base + d)) << c.what << ": " << d << " left locked";
  }
}

// A RealFS whose mount table a test makes up (file systems faked below a
// destination), counting its reads; nothing: a table that cannot be read.
class FakedMounts : public RealFS {
public:
  explicit FakedMounts(RealFSConfig config) : RealFS(std::move(config)) {}
  std::optional<std::vector<MountedFileSystem>> table;
  std::atomic<int> reads = 0;
  Result<std::vector<MountedFileSystem>> mountedFileSystems() override {
    ++reads;
    if (!table)
      return fail("/proc/self/mountinfo: openFile: does not exist");
    return *table;
  }
};

// A named temporary lies at the top of the mount that holds its place (the
// deepest mount point the table names on its way, the root where none is),
// so its rename never leaves the mount, a bind mount of the root's own file
// system too; a kernel's file system is no place's. Within a lock's span
// the table is read once; where it cannot be read, the mounts are told by
// their devices (here one file system: the root).
TEST(FSBelow, NamedTemporariesLieAtTheTopOfTheMountThatHoldsTheirPlace) {
  for (bool readable : {true, false})
    for (bool locked : {false, true}) {
      Below t;
      FakedMounts fs(withTemporaries(false));
      const std::string canon = fs::canonical(t.dest).string();
      if (readable)
        fs.table = std::vector<MountedFileSystem>{{"/", true},
                                                  {canon + "/m", true},
                                                  {canon + "/m/n", true},
                                                  {canon + "/m/n", true},
                                                  {canon + "/k", false},
                                                  {canon + "x/y", true}};
      struct Case {
        std::vector<Text> names;
        std::string top; // where the temporary lies, below dest
      } cases[] = {
          {{"f"}, ""},           {{"d", "f"}, ""},           {{"m", "f"}, "m"},
          {{"m", "x", "y", "f"}, "m"}, {{"m", "n", "f"}, "m/n"}, {{"m", "n", "z", "f"}, "m/n"},
          {{"mn", "f"}, ""},     {{"k", "f"}, ""},
      };
      for (const char *d : {"d", "m/x/y", "m/n/z", "mn", "k"})
        fs::create_directories(t.dest + "/" + d);
      auto body = [&] {
        for (const Case &c : cases) {
          auto p = pending(fs, t.at(c.names), "text");
          ASSERT_TRUE(p);
          std::vector<std::string> temporaries;
          for (const auto &n : Below::names(t.dest))
            if (isTemporaryName(fs::path(n).filename().string()))
              temporaries.push_back(fs::path(n).parent_path().string());
          const std::string want = readable ? c.top : "";
          EXPECT_EQ(temporaries, std::vector<std::string>{want})
              << readable << locked << ": " << PlaceBelow(t.at(c.names)).path();
          ASSERT_TRUE(p->name(false).has_value());
          EXPECT_EQ(readFile(PlaceBelow(t.at(c.names)).path()), "text");
        }
      };
      if (locked)
        ASSERT_TRUE(fs.withDirectoryLock(t.dest, [&](const Result<void> &) { body(); }));
      else
        body();
      // The places in the root itself ask nothing.
      EXPECT_EQ(fs.reads, locked ? 1 : 7) << readable << locked;
    }
}

// The mount table's lines: the mount point with its escapes decoded, and
// whether its type can hold files; a line of another form is passed over.
TEST(FSMounts, MountTableLines) {
  struct Case {
    std::string line;
    std::vector<MountedFileSystem> want;
  } cases[] = {
      {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
       {{"/mnt/parent", true}}},
      {"22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw", {{"/proc", false}}},
      {"30 22 0:26 / /sys/fs/cgroup rw shared:9 master:3 propagation_from:1 - cgroup2 cgroup2 rw",
       {{"/sys/fs/cgroup", false}}},
      {"40 25 0:33 / /home/u/bk/0\\0401 rw - tmpfs tmpfs rw", {{"/home/u/bk/0 1", true}}},
      {"40 25 0:33 / /a\\011b\\012c\\134d rw - tmpfs tmpfs rw", {{"/a\tb\nc\\d", true}}},
      {"40 25 0:33 / /a\\04b\\9 rw - tmpfs none rw", {{"/a\\04b\\9", true}}},
      {"40 25 0:33 /sub /bind\\377 rw - ext4 /dev/sda1 rw", {{fromOsBytes("/bind\xff"), true}}},
      {"41 25 0:34 / /media/auto rw - autofs systemd-1 rw", {{"/media/auto", false}}},
      {"", {}},
      {"40 25 0:33 / /no/type rw", {}},
      {"40 25 0:33 / /no/type rw -", {}},
      {"40 25 0:33 / relative rw - tmpfs tmpfs rw", {}},
      {"short line", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parseMountInfo(c.line), c.want) << c.line;
  // Lines in their order, the last without its line feed.
  EXPECT_EQ(parseMountInfo(cases[0].line + "\n" + cases[1].line + "\n\n" + cases[3].line),
            (std::vector<MountedFileSystem>{
                {"/mnt/parent", true}, {"/proc", false}, {"/home/u/bk/0 1", true}}));
  // This process's own table names the root.
  auto real = RealFS().mountedFileSystems();
  ASSERT_TRUE(real.has_value()) << real.error().text();
  EXPECT_TRUE(std::ranges::any_of(*real, [](const auto &m) { return m.mountPoint == "/"; }));
}

// The one rule's two halves: the mount points at or below a root by their
// names from it (each once, the later of two at a point seen, a kernel's
// file system left out, a sibling whose name only begins as the root's
// none), and the deepest of them on a place's way.
TEST(FSMounts, MountPointsBelowARootAndTheDeepestOnAWay) {
  using Points = std::vector<std::vector<Text>>;
  struct Case {
    Text root;
    std::vector<MountedFileSystem> table;
    Points want;
  } cases[] = {
      {"/r", {{"/", true}, {"/rx", true}, {"/other/r/a", true}}, {}},
      {"/r", {{"/r/m", true}, {"/r/m/n", true}, {"/r/m/n", true}, {"/r/a/b/c", true}},
       {{"a", "b", "c"}, {"m"}, {"m", "n"}}},
      {"/r", {{"/r/p", true}, {"/r/p", false}, {"/r/q", false}, {"/r/q", true}}, {{"q"}}},
      {"/r", {{"/r", true}, {"/r/m", true}}, {{}, {"m"}}},
      {"/", {{"/", true}, {"/m", true}, {"/proc", false}}, {{}, {"m"}}},
      {"/r", {}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mountPointsBelow(c.root, c.table), c.want) << c.root << " " << c.table.size();
  const Points points{{}, {"m"}, {"m", "n"}, {"a", "b", "c"}};
  struct Way {
    std::vector<Text> way;
    size_t depth;
  } ways[] = {
      {{}, 0},         {{"x"}, 0},           {{"m"}, 1},          {{"m", "x", "y"}, 1},
      {{"m", "n"}, 2}, {{"m", "n", "z"}, 2}, {{"mn", "n"}, 0},    {{"a", "b"}, 0},
      {{"a", "b", "c", "d"}, 3},
  };
  for (const Way &w : ways)
    EXPECT_EQ(namedTemporaryDepth(points, w.way), w.depth) << w.way.size();
  EXPECT_EQ(namedTemporaryDepth({}, std::vector<Text>{"m"}), 0u);
}

TEST(FSBelow, LockFilesMakeRunsTakeTurns) {
  Below t;
  const PlaceBelow lock = t.at({".lock"});
  std::atomic<int> stage = 0;
  std::thread second;
  ASSERT_TRUE(t.real
                  .withLockFile(lock,
                                [&](LockedFile &f) {
                                  EXPECT_EQ(f.size(), 0);
                                  std::string_view line[] = {"first\n"};
                                  f.append(line);
                                  second = std::thread([&] {
                                    RealFS other;
                                    EXPECT_TRUE(other
                                                    .withLockFile(lock,
                                                                  [&](LockedFile &g) {
                                                                    // Only once the first let go.
                                                                    EXPECT_EQ(stage.load(), 1);
                                                                    EXPECT_EQ(g.size(), 6);
                                                                  })
                                                    .has_value());
                                  });
                                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                  stage = 1;
                                })
                  .has_value());
  second.join();
  EXPECT_EQ(readFile(t.dest + "/.lock"), "first\n");
  // Never through a link, nor on anything but a regular file.
  auto viaLink = t.real.withLockFile(t.at({"dangling"}), [](LockedFile &) { ADD_FAILURE(); });
  EXPECT_EQ(viaLink.error().text(),
            t.dest + "/dangling: openFile: inappropriate type (is a symbolic link)");
  EXPECT_FALSE(fs::exists(t.tmp / "none"));
  EXPECT_FALSE(t.real.withLockFile(t.at({"out", "x"}), [](LockedFile &) { ADD_FAILURE(); }));
  EXPECT_FALSE(t.real.withLockFile(t.at({"dir"}), [](LockedFile &) { ADD_FAILURE(); }));
  // A directory's own lock leaves no file.
  bool held = false;
  ASSERT_TRUE(
      t.real
          .withDirectoryLock(t.dest + "/dir", [&](const Result<void> &h) { held = h.has_value(); })
          .has_value());
  EXPECT_TRUE(held);
  EXPECT_TRUE(fs::is_empty(t.dest + "/dir"));
  EXPECT_FALSE(
      t.real.withDirectoryLock(t.tmp / "nowhere", [](const Result<void> &) { ADD_FAILURE(); }));
}

} // namespace
} // namespace gvm
