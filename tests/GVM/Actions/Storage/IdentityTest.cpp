// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Identity.hpp"

#include "GVM/Actions/Storage/StorageFixture.hpp"
#include "support/TempDir.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/Text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;
using storagetest::opBytes;
using storagetest::ReadLogFS;
using storagetest::Session;

const Text kId = "0123456789abcdef0123456789abcdef";

TEST(StorageIdentity, ReadIsTheWholeFile) {
  TempDir t;
  std::filesystem::create_directories(t / "plain");
  std::filesystem::create_directories(t / "nl");
  std::filesystem::create_directories(t / "empty");
  std::filesystem::create_directories(t / "dir/.gvm-id");
  std::filesystem::create_directories(t / "none");
  writeFile(t / "plain/.gvm-id", "abc");
  writeFile(t / "nl/.gvm-id", "abc\n");
  writeFile(t / "empty/.gvm-id", "");
  RealFS fs;
  struct Case {
    std::string dir;
    std::optional<Text> want;
  } cases[] = {{"plain", "abc"}, {"nl", "abc\n"}, {"empty", {}},
               {"dir", {}},      {"none", {}},    {"missing", {}}};
  for (const auto &c : cases)
    EXPECT_EQ(readStorageIdFile(fs, t / c.dir), c.want) << c.dir;
  // A root ending in "/" gets no second separator.
  EXPECT_EQ(storageIdFilePath("/"), "/.gvm-id");
  EXPECT_EQ(readStorageIdFile(fs, t / "plain/"), "abc");

  using V = std::vector<Text>;
  Text p = t / "plain", n = t / "nl", e = t / "empty";
  auto roots = [&](const Text &sid, const V &dirs) {
    StorageRootsFound found = readStorageIds(fs, sid, dirs);
    EXPECT_FALSE(found.failedLook) << found.failedLook->text();
    return found.roots;
  };
  EXPECT_EQ(roots("abc", {p, n, e}), V{p});
  EXPECT_EQ(roots("ab", {p}), V{});
  EXPECT_EQ(roots("abcd", {p}), V{});
  EXPECT_EQ(roots("abc", {p, e, p}), (V{p, p}));
  // Not there, or no id: no failed look.
  EXPECT_EQ(roots("", {t / "missing", e}), V{});
  EXPECT_EQ(roots("abc", {}), V{});

  // A file that cannot be read (here a directory in its place) leaves its
  // root out and is kept, the first such failure only, with its kind.
  std::filesystem::create_directories(t / "dir2/.gvm-id");
  StorageRootsFound found = readStorageIds(fs, "abc", {t / "dir", p, t / "dir2"});
  EXPECT_EQ(found.roots, V{p});
  ASSERT_TRUE(found.failedLook);
  EXPECT_TRUE(found.failedLook->ioKind());
  EXPECT_TRUE(found.failedLook->text().starts_with(t / "dir/.gvm-id: ")) << found.failedLook->text();
}

// The label question by question mode, and what the set-up leaves behind.
TEST(StorageIdentity, SetUpAsksForALabel) {
  struct Case {
    Interactivity mode;
    std::vector<Text> answers;
    Text wantLabel;
    bool asked;
  } cases[] = {
      {Ask{}, {""}, "", true}, // "" stands for the proposal
      {Ask{}, {"x"}, "x", true},     {Ask{}, {"  "}, "  ", true},
      {UseDefault{}, {}, "", false}, {Use{"x"}, {}, "x", false},
  };
  for (const auto &c : cases) {
    TempDir t;
    Session s(VerbosityLevel::Chatty, c.mode);
    s.fs.ids = {kId};
    s.fs.answers.assign(c.answers.begin(), c.answers.end());
    Text root = t.path();
    Text proposal = root + " on E";
    Text label = c.wantLabel.empty() ? proposal : c.wantLabel;

    EXPECT_EQ(storageIdOrInit(s.ctx, root), kId);
    EXPECT_EQ(readFile(t / ".gvm-id"), kId);
    std::vector<std::string> events = {"line Init-ing storage on " + root};
    if (c.asked)
      events.push_back("ask Add label to created storage. Default is " + proposal);
    EXPECT_EQ(s.fs.events(), events);
    EXPECT_EQ(s.buffered(), opBytes({op::AddStorageLabel{kId, label}}));
    EXPECT_EQ(seenStorages(s.ctx.state()._st_knowledge.get()), (LabelMap{{kId, LabelList{label}}}));
    EXPECT_EQ(s.ctx.state()._st_interactive,
              std::holds_alternative<Ask>(c.mode) ? Interactivity(Ask{}) : UseDefault{});

    // The storage now exists: nothing is said, asked or recorded again.
    s.fs.clearEvents();
    EXPECT_EQ(storageIdOrInit(s.ctx, root), kId);
    EXPECT_TRUE(s.fs.events().empty());
    EXPECT_EQ(s.buffered(), opBytes({op::AddStorageLabel{kId, label}}));
  }
}

TEST(StorageIdentity, NewIdIsARandomUuidWithoutHyphens) {
  TempDir t;
  Session s(VerbosityLevel::Quiet, UseDefault{});
  auto id = storageIdOrInit(s.ctx, t.path());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), Text::npos);
  EXPECT_EQ(readFile(t / ".gvm-id"), *id);
  EXPECT_TRUE(s.fs.events().empty()); // Quiet: not even the set-up message
}

// One line of printable characters, a line end after it allowed and kept.
TEST(StorageIdentity, WhatAnIdentityFileMayHold) {
  struct Case {
    std::string text;
    bool id;
  } cases[] = {
      {std::string(kId), true},
      {"abc", true},
      {"abc\n", true},
      {"abc\r\n", true},
      {"my photos \xc3\xa9", true},
      {"\xff\xfe", true}, // bytes kept as they were
      {std::string(255, 'x'), true},
      {std::string(255, 'x') + "\n", true},
      {"", false},
      {"\n", false},
      {"two\nlines", false},
      {"abc\n\n", false},
      {"a\tb", false},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {std::string(256, 'x'), false},
      {std::string(5000, 'x'), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(isStorageIdText(c.text), c.id) << showText(fromOsBytes(c.text));
}

TEST(StorageIdentity, AFileWithoutAnIdIsRefused) {
  const std::string bad[] = {"", "A\nB", std::string(5000, 'x')};
  for (const std::string &text : bad) {
    TempDir t;
    writeFile(t / ".gvm-id", text);
    const Text why = "Storage identity file " + (t / ".gvm-id") +
                     " does not hold one line of 1 to 255 printable characters";
    RealFS fs;
    auto read = readStorageIdentity(fs, t.path());
    ASSERT_FALSE(read) << text.size();
    EXPECT_EQ(read.error().text(), why);
    EXPECT_EQ(readStorageIdFile(fs, t.path()), std::nullopt);
    Session s;
    auto r = storageIdOrInit(s.ctx, t.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), why);
    EXPECT_TRUE(s.fs.events().empty());
    EXPECT_EQ(s.buffered(), "");
    EXPECT_EQ(readFile(t / ".gvm-id"), text);
  }
  TempDir t;
  RealFS fs;
  auto none = readStorageIdentity(fs, t.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  writeFile(t / ".gvm-id", "abc\n");
  auto id = readStorageIdentity(fs, t.path());
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, Text("abc\n"));
}

TEST(StorageIdentity, SetUpFailuresRecordNothing) {
  TempDir t;
  Session s(VerbosityLevel::Chatty, UseDefault{});
  // A root that cannot be made (below a file): the failure, after the
  // question.
  writeFile(t / "file", "x");
  Text below = t / "file/below";
  auto r = initStorage(s.ctx, below);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(below), std::string::npos) << r.error().text();
  EXPECT_EQ(s.fs.lines(), std::vector<std::string>{"Init-ing storage on " + below});
  EXPECT_EQ(s.buffered(), "");

  // An id already there is never buried under a second one.
  writeFile(t / ".gvm-id", "old");
  r = initStorage(s.ctx, t.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Storage identity file already exists: " + (t / ".gvm-id"));
  EXPECT_EQ(readFile(t / ".gvm-id"), "old");

  // ".gvm-id" is a directory: the append's own failure.
  TempDir d;
  std::filesystem::create_directories(d / ".gvm-id");
  EXPECT_FALSE(storageIdOrInit(s.ctx, d.path()));
  EXPECT_EQ(s.buffered(), "");
}

// A set-up whose write, flush or naming fails leaves no identity file, so
// the directory is not refused afterwards, and records nothing; a root it
// made (with its parents) is removed again, one that was there stays. The
// next set-up there succeeds.
TEST(StorageIdentity, AFailedSetUpLeavesNoIdentityFile) {
  const Text kOther = "fedcba9876543210fedcba9876543210";
  auto eio = [](const Text &path, const char *step) {
    return fail(path + ": " + step + ": hardware fault (Input/output error)");
  };
  struct Case {
    const char *what;
    std::function<void(ReadLogFS &, const Text &file)> arm;
    std::string failure; // a part of the failure's text
  } cases[] = {
      {"full disk", [](ReadLogFS &fs, const Text &) { fs.diskFull = true; },
       "No space left on device"},
      {"flush",
       [&](ReadLogFS &fs, const Text &) {
         fs.pendingSyncHook = [&](const Text &p) -> Result<void> { return eio(p, "fsync"); };
       },
       "fsync"},
      {"naming",
       [&](ReadLogFS &fs, const Text &) {
         fs.pendingNameHook = [&](const Text &p, bool) -> Result<void> { return eio(p, "rename"); };
       },
       "rename"},
      // Named, then its directory's flush failed: not known to last.
      {"directory flush",
       [&](ReadLogFS &fs, const Text &file) {
         fs.pendingNameHook = [&, file](const Text &p, bool durable) -> Result<void> {
           EXPECT_TRUE(durable);
           writeFile(file, kId);
           return eio(p, "fsync");
         };
       },
       "fsync"},
  };
  for (const auto &c : cases)
    for (bool there : {true, false}) {
      TempDir t;
      Session s(VerbosityLevel::Quiet, UseDefault{});
      s.fs.ids = {kId, kOther};
      const Text root = there ? t.path() : t / "new/root";
      const Text file = root + "/.gvm-id";
      c.arm(s.fs, file);
      auto r = initStorage(s.ctx, root);
      ASSERT_FALSE(r) << c.what;
      EXPECT_NE(r.error().text().find(c.failure), std::string::npos)
          << c.what << ": " << r.error().text();
      EXPECT_EQ(fstest::namesIn(t.path()), std::vector<std::string>{}) << c.what << there;
      EXPECT_TRUE(std::filesystem::is_directory(t.path())) << c.what;
      EXPECT_EQ(s.buffered(), "") << c.what;
      EXPECT_TRUE(s.ctx.state()._st_madeIdentities.empty()) << c.what;

      s.fs.diskFull = false;
      s.fs.pendingSyncHook = nullptr;
      s.fs.pendingNameHook = nullptr;
      EXPECT_EQ(storageIdOrInit(s.ctx, root), kOther) << c.what;
      EXPECT_EQ(readFile(file), kOther) << c.what;
    }
}

// A set-up whose making of its new root stops at some level, or whose
// identity file cannot be written after the root was made, removes every
// level it made, the deepest first; a level it never made is passed, and a
// directory that was there stays. The failure keeps its error number.
TEST(StorageIdentity, AFailedSetUpRemovesEveryLevelItMade) {
  struct Case {
    const char *what;
    const char *failAt; // the level whose making fails; none: the write fails
    int errnum;
  } cases[] = {
      {"first level", "m", ENOSPC},
      {"second level", "m/a", ENOSPC},
      {"the root", "m/a/b", ENOSPC},
      {"identity file", nullptr, 0},
  };
  for (const auto &c : cases)
    for (bool firstThere : {false, true}) {
      TempDir t;
      if (firstThere)
        std::filesystem::create_directories(t / "m");
      Session s(VerbosityLevel::Quiet, UseDefault{});
      if (c.failAt)
        s.fs.failMaking = t / c.failAt;
      else
        s.fs.diskFull = true;
      auto r = initStorage(s.ctx, t / "m/a/b");
      ASSERT_FALSE(r) << c.what;
      if (c.errnum) {
        EXPECT_EQ(r.error().errnum(), c.errnum) << c.what << ": " << r.error().text();
      }
      EXPECT_TRUE(r.error().ioKind()) << c.what << ": " << r.error().text();
      EXPECT_EQ(fstest::namesIn(t.path()),
                firstThere ? std::vector<std::string>{"m"} : std::vector<std::string>{})
          << c.what << firstThere;
      if (firstThere) {
        EXPECT_EQ(fstest::namesIn(t / "m"), std::vector<std::string>{}) << c.what;
      }
      EXPECT_EQ(s.buffered(), "") << c.what;
    }
}

// Two runs setting one directory up at once: the second to name its file
// finds the first's there, which stays alone, and fails as where an id was
// there before it; no run's file is ever appended to another's.
TEST(StorageIdentity, OfTwoSetUpsAtOnceOneIdStays) {
  {
    TempDir t;
    Session s(VerbosityLevel::Quiet, UseDefault{});
    s.fs.ids = {kId};
    const Text file = t / ".gvm-id";
    s.fs.pendingNameHook = [&](const Text &, bool) -> Result<void> {
      writeFile(file, "the other run's id");
      return {};
    };
    auto r = initStorage(s.ctx, t.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Storage identity file already exists: " + file);
    EXPECT_EQ(readFile(file), "the other run's id");
    EXPECT_EQ(fstest::namesIn(t.path()), std::vector<std::string>{".gvm-id"});
    EXPECT_EQ(s.buffered(), "");
  }
  // The same race run for real, on many directories.
  TempDir t;
  constexpr int kDirs = 24;
  for (int i = 0; i < kDirs; ++i)
    std::filesystem::create_directory(t / std::to_string(i));
  std::vector<std::vector<bool>> won(2, std::vector<bool>(kDirs));
  auto run = [&](int who) {
    Session s(VerbosityLevel::Quiet, UseDefault{});
    for (int i = 0; i < kDirs; ++i) {
      s.fs.ids = {Text(32, who == 0 ? 'a' : 'b')};
      won[who][i] = initStorage(s.ctx, t / std::to_string(i)).has_value();
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  for (int i = 0; i < kDirs; ++i) {
    Text id = readFile(t / (std::to_string(i) + "/.gvm-id"));
    EXPECT_TRUE(won[0][i] != won[1][i]) << i;
    EXPECT_EQ(id, Text(32, won[0][i] ? 'a' : 'b')) << i;
  }
}

// A root that is not there yet is made, with its parents, once the label
// is asked for: a run stopped at the question leaves no directory.
TEST(StorageIdentity, MissingRootIsMadeAfterTheQuestion) {
  TempDir t;
  Session s(VerbosityLevel::Chatty, UseDefault{});
  Text missing = t / "missing/root";
  auto r = initStorage(s.ctx, missing);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(readFile(missing + "/.gvm-id"), *r);
  EXPECT_EQ(s.fs.lines(), std::vector<std::string>{"Init-ing storage on " + missing});
}

TEST(StorageIdentity, UnreadableIdentityFileIsAFailure) {
  TempDir t;
  writeFile(t / ".gvm-id", "old");
  Session s(VerbosityLevel::SayAll, UseDefault{});
  s.fs.unreadable = {t / ".gvm-id"};
  auto r = storageIdOrInit(s.ctx, t.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Cannot read storage identity file: " + (t / ".gvm-id") +
                                  ": openFile: permission denied (Permission denied)");
  EXPECT_TRUE(s.fs.events().empty());
  EXPECT_EQ(s.buffered(), "");
  EXPECT_EQ(readFile(t / ".gvm-id"), "old");

  // The same through the real permission check.
  if (fstest::runningAsRoot())
    return;
  ::chmod((t / ".gvm-id").c_str(), 0);
  s.fs.unreadable.clear();
  r = storageIdOrInit(s.ctx, t.path());
  ::chmod((t / ".gvm-id").c_str(), 0644);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("Cannot read storage identity file: ", 0), 0u);
  EXPECT_EQ(readFile(t / ".gvm-id"), "old");
}

// Whose an identity file is decides whether it is taken: the reader's own,
// root's and the directory owner's are; another's (planted in a shared
// directory) is refused with one line that says whose it is and where, by
// every reader of identity files, and nothing is set up over it.
TEST(StorageIdentity, AnotherUsersFileIsNotTaken) {
  struct Row {
    const char *what;
    uint32_t owner, directoryOwner, reader;
    bool taken;
  } rows[] = {
      {"the reader's own", 1000, 1000, 1000, true},
      {"the reader's own in root's directory", 1000, 0, 1000, true},
      {"root's in the reader's directory", 0, 1000, 1000, true},
      {"the directory owner's, read by root", 65534, 65534, 0, true},
      {"another's in root's shared directory", 65534, 0, 0, false},
      {"another's in the reader's directory", 65534, 1000, 1000, false},
      {"another's in a third user's directory", 65534, 1234, 0, false},
  };
  for (const Row &row : rows) {
    TempDir t;
    // A name shown quoted, as every name is.
    const Text dir = t / "sh\tared";
    std::filesystem::create_directories(dir);
    const Text file = dir + "/.gvm-id";
    writeFile(file, kId);
    Session s(VerbosityLevel::SayAll, Ask{});
    s.fs.owners[file] = OwnedText{"", row.owner, row.directoryOwner, row.reader};
    s.fs.answers = {"1", ""};
    const OutputLine refusal = "Storage identity file " + OutputLine::quoted(file) +
                               " is owned by user " + std::to_string(row.owner) +
                               ", neither this user, root nor its directory's owner: not taken";

    auto read = readStorageIdentity(s.ctx, dir);
    auto own = storageIdOrInit(s.ctx, dir);
    StorageRootsFound found = readStorageIds(s.ctx, kId, {dir});
    if (row.taken) {
      ASSERT_TRUE(read && own) << row.what;
      EXPECT_EQ(*read, std::optional<Text>(kId)) << row.what;
      EXPECT_EQ(*own, kId) << row.what;
      EXPECT_EQ(found.roots, std::vector<Text>{dir}) << row.what;
      EXPECT_FALSE(found.failedLook) << row.what;
    } else {
      ASSERT_TRUE(!read && !own && found.failedLook) << row.what;
      for (const auto *r : {&read.error(), &own.error(), &*found.failedLook}) {
        EXPECT_EQ(r->text(), refusal.pipeForm()) << row.what;
        EXPECT_EQ(r->line().form(true), refusal.form(true)) << row.what;
        EXPECT_FALSE(r->ioKind()) << row.what;
      }
      EXPECT_EQ(readStorageIdFile(s.ctx, dir), std::nullopt) << row.what;
      EXPECT_TRUE(found.roots.empty()) << row.what;
    }
    // Nothing asked, written or recorded either way.
    EXPECT_TRUE(s.fs.events().empty()) << row.what;
    EXPECT_EQ(s.buffered(), "") << row.what;
    EXPECT_EQ(readFile(file), kId) << row.what;
    EXPECT_EQ(fstest::namesIn(dir), std::vector<std::string>{".gvm-id"}) << row.what;
  }
}

// What is at the identity file's name and is no regular file is not taken,
// and is not taken for no file either: the read fails with the file
// system's line and nothing is set up there (no question, nothing written
// through a link); a link is never read through.
TEST(StorageIdentity, ALinkPipeOrDirectoryAtTheNameIsNotTaken) {
  TempDir t;
  writeFile(t / "secret", "root-only line");
  ::chmod((t / "secret").c_str(), 0600);
  struct Row {
    const char *what;
    std::function<void(const std::string &)> plant;
    const char *failure;
  } rows[] = {
      {"a link to a one-line file",
       [&](const std::string &p) { std::filesystem::create_symlink(t / "secret", p); },
       "inappropriate type (is a symbolic link)"},
      {"a link to nothing",
       [&](const std::string &p) { std::filesystem::create_symlink(t / "nowhere", p); },
       "inappropriate type (is a symbolic link)"},
      {"a pipe", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
       "inappropriate type (not a regular file)"},
      {"a directory", [](const std::string &p) { std::filesystem::create_directory(p); },
       "inappropriate type (is a directory)"},
  };
  int n = 0;
  for (const Row &row : rows) {
    const Text dir = t / ("bk" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    const Text file = dir + "/.gvm-id";
    row.plant(file);
    Session s(VerbosityLevel::SayAll, Ask{});
    s.fs.answers = {"", ""};
    const std::string failure = file + ": openFile: " + row.failure;
    auto read = readStorageIdentity(s.ctx, dir);
    ASSERT_FALSE(read) << row.what;
    EXPECT_EQ(read.error().text(), failure) << row.what;
    auto own = storageIdOrInit(s.ctx, dir);
    ASSERT_FALSE(own) << row.what;
    EXPECT_EQ(own.error().text(), "Cannot read storage identity file: " + failure) << row.what;
    StorageRootsFound found = readStorageIds(s.ctx, "root-only line", {dir});
    EXPECT_TRUE(found.roots.empty()) << row.what;
    ASSERT_TRUE(found.failedLook) << row.what;
    EXPECT_EQ(found.failedLook->text(), failure) << row.what;
    EXPECT_TRUE(s.fs.events().empty()) << row.what;
    EXPECT_EQ(s.buffered(), "") << row.what;
    EXPECT_EQ(fstest::namesIn(dir), std::vector<std::string>{".gvm-id"}) << row.what;
  }
  EXPECT_FALSE(std::filesystem::exists(t / "nowhere")) << "written through the link";
  EXPECT_EQ(readFile(t / "secret"), "root-only line");
}

TEST(StorageIdentity, RecordStorageOnlyWhenItChanges) {
  Session s;
  recordStorage(s.ctx, "s", "/data");
  recordStorage(s.ctx, "s", "/data");
  recordStorage(s.ctx, "s", "/other");
  recordStorage(s.ctx, "t", "/other");
  recordStorage(s.ctx, "s", "/data/");
  recordStorage(s.ctx, "s", "/data/");
  recordStorage(s.ctx, "s", "/");
  recordStorage(s.ctx, "s", "/");
  recordStorage(s.ctx, "s", "//");
  EXPECT_EQ(s.buffered(), opBytes({op::WithStorage{"s", "/data"}, op::WithStorage{"s", "/other"},
                                   op::WithStorage{"t", "/other"}, op::WithStorage{"s", "/data"},
                                   op::WithStorage{"s", "/data"}, op::WithStorage{"s", "/"},
                                   op::WithStorage{"s", "//"}}));
  EXPECT_EQ(s.ctx.state()._st_opEnv->_openv_storage, (std::pair<Text, Text>{"s", "//"}));
  // The sightings reach the knowledge at once.
  EXPECT_EQ(kd_storages(s.ctx.state()._st_knowledge.get()).at("t"),
            (StorageSightings{{"E", "/other"}}));
}

TEST(StorageIdentity, LocalPathsChoicesAndListing) {
  TempDir t;
  std::filesystem::create_directories(t / "d");
  RealFS fs;
  Text can = fs.canonicalizePath(t / "d");
  EXPECT_EQ(localRichPath(fs, t / "d/../d"), (RichPath{"", can, "", can}));

  EXPECT_EQ(formatStorageChoice(1, "/data/photos"), "1 - /data/photos");
  EXPECT_EQ(formatStorageChoice(10, "/"), "10 - /");

  Session s;
  auto labels = [](const Knowledge &k) -> const LabelMap & { return seenStorages(k); };
  EXPECT_TRUE(listStorages(s.ctx.state(), labels).empty());
  for (Text id : {"b", "a", "c"})
    s.apply(op::AddStorageLabel{id, "l" + id});
  using E = std::pair<Text, LabelList>;
  EXPECT_EQ(listStorages(s.ctx.state(), labels),
            (std::vector<E>{{"a", {"la"}}, {"b", {"lb"}}, {"c", {"lc"}}}));
}

} // namespace
} // namespace gvm
