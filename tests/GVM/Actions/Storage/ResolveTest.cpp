// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Storage/Resolve.hpp"

#include "GVM/Actions/OpsFixture.hpp"
#include "GVM/Actions/Storage/Identity.hpp"
#include "GVM/Actions/Storage/StorageFixture.hpp"
#include "support/QuotedNames.hpp"
#include "support/TempDir.hpp"
#include "GVM/Knowledge/Accessors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace gvm {
namespace {

using fstest::readFile;
using fstest::TempDir;
using fstest::writeFile;
using storagetest::opBytes;
using storagetest::Session;
using Lines = std::vector<std::string>;

// A temporary directory under its canonical name.
struct Tree {
  TempDir t;
  Text root = RealFS().canonicalizePath(t.path());
  Text operator/(const std::string &p) const { return root + "/" + p; }
  void dir(const std::string &p) const { std::filesystem::create_directories(*this / p); }
  void id(const std::string &d, const std::string &sid) const {
    dir(d);
    writeFile(*this / d + "/.gvm-id", sid);
  }
};

// The ancestors of the tree's root, innermost first, "/" last.
std::vector<Text> ancestorsOf(Text p) {
  std::vector<Text> out;
  while (p != "/") {
    p = p.substr(0, p.rfind('/'));
    if (p.empty())
      p = "/";
    out.push_back(p);
  }
  return out;
}

TEST(LookupRichPath, InnermostStorageWins) {
  Tree t;
  t.id("a", "A");
  t.id("a/b", "B\n");
  t.dir("a/b/c");
  Session s;
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/b/c"), (RichPath{"B\n", t / "a/b", "c", t / "a/b/c"}));
  EXPECT_EQ(s.fs.reads, (std::vector<Text>{t / "a/b/c/.gvm-id", t / "a/b/.gvm-id"}));
  // A storage root itself; components that do not exist yet.
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a"), (RichPath{"A", t / "a", "", t / "a"}));
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/x/y/"), (RichPath{"A", t / "a", "x/y", t / "a/x/y"}));
  EXPECT_TRUE(s.fs.lines().empty());
  EXPECT_EQ(s.buffered(), "");
}

TEST(LookupRichPath, EveryDirectoryIsReadOnceUntilTheCacheIsEmptied) {
  Tree t;
  t.id("a", "A");
  t.dir("a/b/c/d");
  Session s;
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/b/c")->rp_relPath, "b/c");
  EXPECT_EQ(s.fs.reads,
            (std::vector<Text>{t / "a/b/c/.gvm-id", t / "a/b/.gvm-id", t / "a/.gvm-id"}));
  EXPECT_EQ(s.ctx.state()._st_storages,
            (StorageCache{{t / "a/b/c", std::nullopt}, {t / "a/b", std::nullopt}, {t / "a", "A"}}));
  s.fs.reads.clear();
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/b/c/d")->rp_relPath, "b/c/d");
  EXPECT_EQ(s.fs.reads, std::vector<Text>{t / "a/b/c/d/.gvm-id"});

  // An identity file made behind the cache's back is not seen.
  writeFile(t / "a/b/.gvm-id", "B");
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/b")->rp_sid, "A");
  s.ctx.state()._st_storages.clear();
  EXPECT_EQ(lookupRichPath(s.ctx, t / "a/b")->rp_sid, "B");
}

TEST(LookupRichPath, NoStorageReadsUpToTheRoot) {
  Tree t;
  t.dir("p");
  if (RealFS().doesFileExist("/.gvm-id"))
    GTEST_SKIP() << "this machine's / is a storage";
  Session s;
  auto r = lookupRichPath(s.ctx, t / "p");
  if (r)
    GTEST_SKIP() << "the temporary directory lies on a storage";
  std::vector<Text> want = {t / "p/.gvm-id"};
  for (const Text &a : ancestorsOf(t / "p"))
    want.push_back(joinDirName(a, ".gvm-id"));
  EXPECT_EQ(s.fs.reads, want);
  EXPECT_EQ(s.fs.reads.back(), "/.gvm-id");
  EXPECT_TRUE(s.ctx.state()._st_storages.contains("/"));
  s.fs.reads.clear();
  EXPECT_FALSE(lookupRichPath(s.ctx, t / "p"));
  EXPECT_TRUE(s.fs.reads.empty());
}

TEST(StorageOfPath, FoundStorageSaysWhatItFound) {
  Tree t;
  t.id("st", "S");
  t.dir("st/d");
  RichPath want{"S", t / "st", "d", t / "st/d"};
  struct Case {
    VerbosityLevel level;
    Lines lines;
  } cases[] = {
      {VerbosityLevel::Chatty,
       {"Forcing storage on " + (t / "st/d"), "Found " + showValue(want)}},
      {VerbosityLevel::Timid, {"Found " + showValue(want)}},
      {VerbosityLevel::Quiet, {}},
  };
  for (const auto &c : cases) {
    Session s(c.level);
    EXPECT_EQ(storageOfPath(s.ctx, t / "st/d"), want);
    EXPECT_EQ(s.fs.lines(), c.lines);
    EXPECT_EQ(s.buffered(), "");
  }
}

// The question lines for path p whose canonical form is c.
Text storageQuestion(const Text &p, const Text &c) {
  std::vector<Text> candidates = {c};
  for (const Text &a : ancestorsOf(c))
    candidates.push_back(a);
  Text q = "No storage for " + p + "\nCreate one\n";
  for (size_t i = 0; i < candidates.size(); ++i)
    q += std::to_string(i + 1) + " - " + candidates[i] + "\n";
  return q;
}

// The events of the scripted terminal that start with `kind`, without it.
Lines eventsOf(Session &s, const std::string &kind) {
  Lines out;
  for (const auto &e : s.fs.events())
    if (e.rfind(kind, 0) == 0)
      out.push_back(e.substr(kind.size()));
  return out;
}

const Text kId = "0123456789abcdef0123456789abcdef";

// A path on no storage: the question, the set-up at the chosen root, and
// the path resolved again on the new storage.
TEST(StorageOfPath, NewStorageAtTheChosenDirectory) {
  if (RealFS().doesFileExist("/.gvm-id"))
    GTEST_SKIP() << "this machine's / is a storage";
  struct Case {
    Interactivity mode;
    std::vector<Text> answers;
    bool atParent; // else at the path itself
    Text label;    // "" for the proposal
    bool labelAsked;
  } cases[] = {
      {UseDefault{}, {}, false, "", false},
      {Ask{}, {"2", "mine"}, true, "mine", true},
      // The given answer serves the list question; the label takes its default.
      {Use{"2"}, {}, true, "", false},
  };
  for (const auto &c : cases) {
    Tree t;
    t.dir("data/photos");
    Text p = t / "data/photos/", canon = t / "data/photos";
    Text root = c.atParent ? t / "data" : canon;
    Text label = c.label.empty() ? root + " on E" : c.label;
    Session s(VerbosityLevel::Chatty, c.mode);
    s.fs.ids = {kId};
    s.fs.answers.assign(c.answers.begin(), c.answers.end());

    auto r = storageOfPath(s.ctx, p);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, (RichPath{kId, root, c.atParent ? "photos" : "", canon}));
    EXPECT_EQ(readFile(root + "/.gvm-id"), kId);
    EXPECT_EQ(s.buffered(), opBytes({op::AddStorageLabel{kId, label}}));
    EXPECT_EQ(s.ctx.state()._st_interactive,
              std::holds_alternative<Ask>(c.mode) ? Interactivity(Ask{}) : UseDefault{});
    Lines asked;
    if (std::holds_alternative<Ask>(c.mode))
      asked.push_back(storageQuestion(p, canon));
    if (c.labelAsked)
      asked.push_back("Add label to created storage. Default is " + root + " on E");
    EXPECT_EQ(eventsOf(s, "ask "), asked);
    EXPECT_EQ(s.fs.lines(), (Lines{"Forcing storage on " + p, "Init-ing storage on " + root,
                                   "Forcing storage on " + p, "Found " + showValue(*r)}));
    EXPECT_EQ(s.ctx.state()._st_storages.at(root), kId);
  }
}

TEST(StorageOfPath, RepeatedLookupReadsOnlyTheNewIdentityFile) {
  Tree t;
  t.dir("x");
  Session s(VerbosityLevel::Quiet, UseDefault{});
  ASSERT_FALSE(lookupRichPath(s.ctx, t / "x"));
  size_t searched = s.fs.reads.size();
  s.ctx.state()._st_storages.clear();
  s.fs.reads.clear();
  ASSERT_TRUE(storageOfPath(s.ctx, t / "x"));
  ASSERT_EQ(s.fs.reads.size(), searched + 1);
  EXPECT_EQ(s.fs.reads.back(), t / "x/.gvm-id");
}

TEST(StorageOfPath, AnswersThatChooseNoDirectory) {
  Tree t;
  t.dir("d/d/d/d/d/d/d/d/d/d/d/d");
  Text deep = t / "d/d/d/d/d/d/d/d/d/d/d/d";
  Text tenth = t / "d/d/d"; // 12 levels below the tree: the tenth item

  // Asked again in mode Ask, with a line that says why.
  {
    Session s(VerbosityLevel::Quiet, Ask{});
    s.fs.answers = {"010", " 1", "x", "", "10", ""};
    auto r = storageOfPath(s.ctx, deep);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rp_sPath, tenth);
    EXPECT_EQ(r->rp_relPath, "d/d/d/d/d/d/d/d/d");
    Lines asked = eventsOf(s, "ask ");
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_NE(asked[0].find("\n10 - " + tenth + "\n"), std::string::npos);
    EXPECT_EQ(asked[4], asked[0]);
    size_t n = ancestorsOf(deep).size() + 1;
    Text why = " is none of the numbers 1 to " + std::to_string(n);
    EXPECT_EQ(s.fs.lines(), (Lines{"Answer \"010\"" + why, "Answer \" 1\"" + why,
                                   "Answer \"x\"" + why, "Answer \"\"" + why}));
  }
  // Any other mode would only give the same answer again: a failure.
  {
    Tree u;
    Session s(VerbosityLevel::Quiet, Use{"0"});
    auto r = storageOfPath(s.ctx, u.root);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("Answer \"0\" is none of the numbers 1 to ", 0), 0u)
        << r.error().text();
    EXPECT_TRUE(s.fs.events().empty());
    EXPECT_EQ(s.buffered(), "");
    EXPECT_FALSE(std::filesystem::exists(u / ".gvm-id"));
  }
}

// An answer that chooses nothing is quoted as a name is, in the line that
// asks again and in the failure of a mode that cannot: escaped once at a
// terminal, its printed form on a pipe.
TEST(StorageOfPath, AnAnswerThatChoosesNothingIsQuotedAsANameIs) {
  for (const auto &c : testsupport::quotedNames()) {
    SCOPED_TRACE(c.kind);
    for (bool terminal : {false, true}) {
      const Text answer = "Answer " + (terminal ? c.terminal : c.pipe) + " is none of the numbers";
      {
        Tree t;
        Session s(VerbosityLevel::Quiet, Ask{});
        s.fs.outputTerminal = terminal;
        s.fs.answers = {c.name, "1"};
        ASSERT_TRUE(storageOfPath(s.ctx, t.root));
        ASSERT_FALSE(s.fs.lines().empty());
        EXPECT_EQ(s.fs.lines()[0].rfind(answer, 0), 0u) << s.fs.lines()[0];
      }
      Tree u;
      Session s(VerbosityLevel::Quiet, Use{c.name});
      auto r = storageOfPath(s.ctx, u.root);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().line().form(terminal).rfind(answer, 0), 0u)
          << r.error().line().form(terminal);
      EXPECT_EQ(r.error().text().rfind("Answer " + c.pipe + " is none", 0), 0u);
    }
  }
}

TEST(StorageOfPath, FailedSetUpIsTheResult) {
  Tree t;
  // A root that cannot be made: below a file.
  writeFile(t / "plain", "x");
  Text missing = t / "plain/dir";
  Session s(VerbosityLevel::Chatty, UseDefault{});
  auto r = storageOfPath(s.ctx, missing);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(t / "plain"), std::string::npos) << r.error().text();
  EXPECT_EQ(s.fs.lines(),
            (Lines{"Forcing storage on " + missing, "Init-ing storage on " + missing}));
  EXPECT_EQ(s.ctx.state()._st_storages.at(missing), std::nullopt);
  EXPECT_EQ(s.buffered(), "");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Identity files that cannot be read: one already there is the failure,
// before any question and with nothing set up, and it hides no storage
// above it; a new one that cannot be read back ends the resolution after
// one question.
TEST(StorageOfPath, UnreadableIdentityFiles) {
  Tree t;
  t.id("old", "O");
  t.id("outer", "U");
  t.id("outer/inner", "I");
  t.id("bad", "two\nlines");
  t.dir("new");
  Session s(VerbosityLevel::Quiet, Ask{});
  s.fs.unreadable = {t / "old/.gvm-id", t / "new/.gvm-id", t / "outer/inner/.gvm-id"};
  s.fs.answers = {"1", "", "1", ""};

  const std::string denied = ": openFile: permission denied (Permission denied)";
  auto r = storageOfPath(s.ctx, t / "old");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), (t / "old/.gvm-id") + denied);
  r = storageOfPath(s.ctx, t / "outer/inner/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), (t / "outer/inner/.gvm-id") + denied);
  EXPECT_FALSE(lookupRichPath(s.ctx, t / "outer/inner"));
  EXPECT_FALSE(s.ctx.state()._st_storages.contains(t / "outer/inner")) << "not cached";
  r = storageOfPath(s.ctx, t / "bad");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Storage identity file " + (t / "bad/.gvm-id") +
                                  " does not hold one line of 1 to 255 printable characters");
  EXPECT_TRUE(eventsOf(s, "ask ").empty());
  EXPECT_EQ(s.fs.answers.size(), 4u);
  EXPECT_EQ(readFile(t / "old/.gvm-id"), "O");
  EXPECT_EQ(s.buffered(), "");
  EXPECT_EQ(lookupRichPath(s.ctx, t / "outer/x")->rp_sid, "U");
  s.fs.answers = {"1", ""};

  s.fs.clearEvents();
  r = storageOfPath(s.ctx, t / "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "The new storage identity file cannot be read back: " + (t / "new/.gvm-id"));
  EXPECT_EQ(eventsOf(s, "ask ").size(), 2u); // the list and the label, once
  Text id = readFile(t / "new/.gvm-id");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(s.buffered(), opBytes({op::AddStorageLabel{id, (t / "new") + " on E"}}));
}

// An identity file that is not taken (another user's, a link) is no way
// past: the paths below it lie on no storage this run may use, so the
// resolution fails with its line before any question, the storage above it
// is not taken in its place, nothing is set up over it and nothing cached.
TEST(StorageOfPath, AnIdentityFileNotTakenEndsTheSearch) {
  Tree t;
  t.id("outer", "U");
  t.id("outer/shared", "S");
  t.dir("outer/shared/sub");
  t.dir("outer/linked/sub");
  writeFile(t / "one-line", "L");
  std::filesystem::create_symlink(t / "one-line", t / "outer/linked/.gvm-id");
  const Text planted = t / "outer/shared/.gvm-id";
  Session s(VerbosityLevel::Quiet, Ask{});
  s.fs.owners[planted] = OwnedText{"", 65534, 0, 0};
  s.fs.answers = {"1", "", "1", ""};
  const OutputLine refusal = "Storage identity file " + OutputLine::quoted(planted) +
                             " is owned by user 65534, neither this user, root nor its "
                             "directory's owner: not taken";
  const std::string link =
      (t / "outer/linked/.gvm-id") + ": openFile: inappropriate type (is a symbolic link)";
  struct Row {
    Text path;
    std::string failure;
  } rows[] = {{t / "outer/shared/sub", refusal.pipeForm()},
              {t / "outer/shared/sub/new", refusal.pipeForm()},
              {t / "outer/shared", refusal.pipeForm()},
              {t / "outer/linked/sub", link}};
  for (const Row &row : rows) {
    auto r = storageOfPath(s.ctx, row.path);
    ASSERT_FALSE(r) << row.path;
    EXPECT_EQ(r.error().text(), row.failure) << row.path;
    auto existing = resolveExistingRichPath(s.ctx, row.path);
    if (std::filesystem::exists(row.path)) {
      ASSERT_FALSE(existing) << row.path;
      EXPECT_EQ(existing.error().text(), row.failure);
    }
    EXPECT_FALSE(lookupRichPath(s.ctx, row.path)) << row.path;
  }
  EXPECT_EQ(s.ctx.state()._st_storages.count(t / "outer/shared"), 0u) << "not cached";
  EXPECT_EQ(s.ctx.state()._st_storages.count(t / "outer"), 0u) << "never reached";
  EXPECT_TRUE(eventsOf(s, "ask ").empty());
  EXPECT_EQ(s.fs.answers.size(), 4u);
  EXPECT_EQ(s.buffered(), "");
  EXPECT_EQ(readFile(planted), "S");
  EXPECT_EQ(readFile(t / "one-line"), "L");
  EXPECT_FALSE(std::filesystem::exists(t / "outer/shared/sub/new"));
  // The storage above is still found where no such file is on the way.
  EXPECT_EQ(lookupRichPath(s.ctx, t / "outer/x")->rp_sid, "U");
}

// Runs in `dir` as the current directory, then goes back.
struct InDirectory {
  explicit InDirectory(const Text &dir) : before(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(before); }
  std::filesystem::path before;
};

TEST(ResolveRichPath, FilesResolveThroughTheirDirectory) {
  Tree t;
  t.id("st", "S");
  t.dir("st/pics");
  writeFile(t / "st/a.jpg", "a");
  writeFile(t / "st/pics/b.jpg", "b");
  std::filesystem::create_symlink(t / "st/a.jpg", t / "st/pics/l.jpg");
  Session s(VerbosityLevel::Chatty);
  EXPECT_EQ(resolveRichPath(s.ctx, t / "st/a.jpg"),
            (RichPath{"S", t / "st", "a.jpg", t / "st/a.jpg"}));
  // A link keeps its own name and place.
  EXPECT_EQ(resolveRichPath(s.ctx, t / "st/pics/l.jpg"),
            (RichPath{"S", t / "st", "pics/l.jpg", t / "st/pics/l.jpg"}));
  // Directories and paths where nothing exists go as they are.
  EXPECT_EQ(resolveRichPath(s.ctx, t / "st/pics"),
            (RichPath{"S", t / "st", "pics", t / "st/pics"}));
  EXPECT_EQ(resolveRichPath(s.ctx, t / "st/none.jpg"),
            (RichPath{"S", t / "st", "none.jpg", t / "st/none.jpg"}));
  {
    InDirectory in(t / "st");
    s.fs.clearEvents();
    EXPECT_EQ(resolveRichPath(s.ctx, "pics/b.jpg"),
              (RichPath{"S", t / "st", "pics/b.jpg", t / "st/pics/b.jpg"}));
    EXPECT_EQ(resolveRichPath(s.ctx, "a.jpg"), (RichPath{"S", t / "st", "a.jpg", t / "st/a.jpg"}));
    Lines forcing;
    for (const auto &l : s.fs.lines())
      if (l.rfind("Forcing", 0) == 0)
        forcing.push_back(l);
    EXPECT_EQ(forcing, (Lines{"Forcing storage on pics/", "Forcing storage on ./"}));
  }
}

TEST(ResolveRichPath, FileInTheCurrentDirectoryOnNoStorage) {
  if (RealFS().doesFileExist("/.gvm-id"))
    GTEST_SKIP() << "this machine's / is a storage";
  Tree t;
  writeFile(t / "a.jpg", "a");
  InDirectory in(t.root);
  Session s(VerbosityLevel::Quiet, Ask{});
  s.fs.ids = {kId};
  s.fs.answers = {"1", ""};
  EXPECT_EQ(resolveRichPath(s.ctx, "a.jpg"), (RichPath{kId, t.root, "a.jpg", t / "a.jpg"}));
  EXPECT_EQ(eventsOf(s, "ask ").at(0), storageQuestion("./", t.root));
}

// The set-up and the current storage reach the database with their session,
// and a replay of it knows the storage by its label and sighting.
TEST(ResolveRichPath, NewStorageReachesTheDatabase) {
  opstest::Db<> db;
  db.ctx.state()._st_interactive = UseDefault{};
  db.real.ids = {"session", kId};
  Text root = db.real.canonicalizePath(db.dir / "disk");
  std::filesystem::create_directories(root);
  withSession(db.ctx, "E", [&] {
    auto r = resolveRichPath(db.ctx, root);
    ASSERT_TRUE(r) << r.error().text();
    recordStorage(db.ctx, r->rp_sid, r->rp_sPath);
  });
  GVMState replayed = opstest::freshState();
  EXPECT_EQ(opstest::replayInto(replayed, db.bytes()), 0);
  const Knowledge &k = replayed._st_knowledge.get();
  EXPECT_EQ(seenStorages(k), (LabelMap{{kId, {root + " on E"}}}));
  EXPECT_EQ(kd_storages(k).at(kId), (StorageSightings{{"E", root}}));
}

} // namespace
} // namespace gvm
