// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Listing.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/StoryTree/Merged.hpp"
#include "GVM/Utils/Time.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace gvm {
namespace {

using infotest::fidNo;
using infotest::miss;
using infotest::see;
using shelltest::ShellFixture;

// "f:x" for a finished file entry, "d:y/" for a directory entry; the
// display text always equals the replacement.
std::vector<std::string> brief(const Listing &l) {
  std::vector<std::string> out;
  for (const ListingEntry &e : l) {
    EXPECT_EQ(e.completion.display, e.completion.replacement);
    EXPECT_EQ(e.completion.isFinished, !e.isDirectory);
    out.push_back((e.isDirectory ? "d:" : "f:") + e.completion.replacement);
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ShellListing, SplitsTheTypedWord) {
  using P = std::pair<Text, Text>;
  EXPECT_EQ(splitTypedWord("docs/re"), (P{"docs/", "re"}));
  EXPECT_EQ(splitTypedWord("/some/dir/"), (P{"/some/dir/", ""}));
  EXPECT_EQ(splitTypedWord("/us"), (P{"/", "us"}));
  EXPECT_EQ(splitTypedWord("re"), (P{"./", "re"}));
  EXPECT_EQ(splitTypedWord(""), (P{"./", ""}));
  EXPECT_EQ(splitTypedWord("./x"), (P{"./", "x"}));
}

TEST(ShellListing, LocalEntries) {
  ShellFixture f;
  f.put("x", "1");
  f.put("y/in", "2");
  f.mkdir("y/sub");
  f.put("a b", "3");
  f.put("docs", "4");
  // Links are followed: the directory read does not tell what they reach.
  std::filesystem::create_directory_symlink("y", f.path("ly"));
  std::filesystem::create_symlink("x", f.path("lx"));
  std::filesystem::create_symlink("nosuch", f.path("dead"));
  struct Case {
    const char *word;
    std::vector<std::string> expected; // sorted: the order is the directory read's
  };
  const Case cases[] = {
      {"", {"d:../", "d:./", "f:a b", "f:dead", "f:docs", "f:lx", "d:ly/", "f:x", "d:y/"}},
      {"l", {"f:lx", "d:ly/"}},
      {"y/", {"d:y/../", "d:y/./", "f:y/in", "d:y/sub/"}},
      {"./x", {"f:x"}},
      {"nosuch/x", {}},
      {"Doc", {}},
      {"a", {"f:a b"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sorted(brief(listLocalEntries(f.status, f.ctx, c.word))), sorted(c.expected))
        << c.word;
  // An absolute word ignores the local directory.
  auto abs = brief(listLocalEntries(f.status, f.ctx, f.root + "/y/s"));
  EXPECT_EQ(abs, std::vector<std::string>{"d:" + f.root + "/y/sub/"});
  // Locally the context listing is the local one.
  EXPECT_EQ(listContextDirectory(f.status, f.ctx, "y/"), listLocalEntries(f.status, f.ctx, "y/"));
  EXPECT_TRUE(f.real.lines().empty());
}

TEST(ShellListing, LocalEntriesInsideAStorageReadTheLocalDirectory) {
  // Local path words are resolved against the local directory also inside
  // a storage, whose directory is no local path.
  ShellFixture f;
  f.put("here/mine", "1");
  f.put("there/other", "2");
  set_localDir(f.status, f.path("here"));
  set_is_context(f.status, InStorage{"S1"});
  set_contextDir(f.status, f.path("there"));
  EXPECT_EQ(sorted(brief(listLocalEntries(f.status, f.ctx, "m"))),
            std::vector<std::string>{"f:mine"});
  EXPECT_TRUE(listLocalEntries(f.status, f.ctx, "o").empty());
}

// Storage S1 with /a/b/f1, /a/x, /a/d/ (a directory) and /top, seen at
// time 100; /a/gone seen at 100 and missing at 200.
struct StorageTree : ShellFixture {
  StorageTree() {
    real.time = 100;
    withSession(ctx, "E", [&] {
      see(ctx, "S1", "/s", "a/b/f1", fidNo(1));
      see(ctx, "S1", "/s", "a/x", fidNo(2));
      see(ctx, "S1", "/s", "a/d/in", fidNo(3));
      see(ctx, "S1", "/s", "top", fidNo(4));
      see(ctx, "S1", "/s", "a/gone", fidNo(5));
    });
    real.time = 200;
    withSession(ctx, "E", [&] { miss(ctx, "S1", "/s", "a/gone"); });
    set_is_context(status, InStorage{"S1"});
  }
};

TEST(ShellListing, StorageEntries) {
  StorageTree t;
  struct Case {
    const char *dir;
    TimeSpec time;
    const char *word;
    std::vector<std::string> expected; // in byte order of the names
  };
  const TimeSpec latest = TimeSpec::At(latestStoryTime);
  const Case cases[] = {
      {"/", latest, "", {"d:a/", "f:top"}},
      {"/", latest, "/a/", {"d:/a/b/", "d:/a/d/", "f:/a/x"}},
      {"/a/b", latest, "../", {"d:../b/", "d:../d/", "f:../x"}},
      {"/a/b", latest, "../x", {"f:../x"}},
      {"/a", latest, "./", {"d:b/", "d:d/", "f:x"}},
      {"/a", TimeSpec::At(150), "", {"d:b/", "d:d/", "f:gone", "f:x"}},
      {"/a", TimeSpec::At(50), "", {}},
      {"/a", TimeSpec::Merged(), "g", {"f:gone"}},
      {"/", latest, "top/", {}},
      {"/", latest, "nosuch/", {}},
  };
  for (const Case &c : cases) {
    set_contextDir(t.status, c.dir);
    set_is_time(t.status, c.time);
    EXPECT_EQ(brief(listContextDirectory(t.status, t.ctx, c.word)), c.expected)
        << c.dir << " " << c.word;
  }
  set_is_context(t.status, InStorage{"S2"});
  EXPECT_TRUE(listContextDirectory(t.status, t.ctx, "").empty());
}

TEST(ShellListing, CompletedNamesFindTheirEntries) {
  // A stored name lists as the disk names its bytes: a byte that is no
  // UTF-8 as itself. A name held in another form of its bytes lists in the
  // disk's form, and the word completed from the listing still finds the
  // entry, unless two stored names have its bytes.
  ShellFixture t;
  const Text bad = "n" + fromOsBytes("\xC3");
  const Text rawE = fromCodePoints(U"\xDCC3\xDCA9"), e = "\xC3\xA9"; // the bytes of U+00E9
  const Text d800 = fromCodePoints(U"\xD800"), d800Bytes = fromOsBytes("\xED\xA0\x80");
  withSession(t.ctx, "E", [&] {
    see(t.ctx, "S1", "/s", bad + "/f", fidNo(1));
    see(t.ctx, "S1", "/s", "m" + rawE + "/f", fidNo(2));
    see(t.ctx, "S1", "/s", "p" + rawE + d800, fidNo(3));
    see(t.ctx, "S1", "/s", "p" + rawE + d800Bytes, fidNo(4));
    see(t.ctx, "S1", "/s", "q" + rawE, fidNo(5));
    see(t.ctx, "S1", "/s", "q" + e, fidNo(6));
  });
  set_is_context(t.status, InStorage{"S1"});
  const Knowledge &k = *t.ctx.state()._st_knowledge;
  using V = std::vector<Text>;
  struct Case {
    V components, expected;
  } cases[] = {
      {{bad, "f"}, {bad, "f"}},
      {{"m" + e, "f"}, {"m" + rawE, "f"}},
      {{"m" + e}, {"m" + rawE}},
      {{"p" + e + d800Bytes}, {"p" + e + d800Bytes}}, // two names have its bytes
      {{"q" + e}, {"q" + e}},                         // a name that is it
      {{"m" + e, "nosuch" + e}, {"m" + rawE, "nosuch" + e}},
      {{"nosuch", "m" + e}, {"nosuch", "m" + e}},
      {{}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(storedPathComponents(k, "S1", c.components), c.expected);
  EXPECT_EQ(storedPath(k, "S1", "m" + e + "/f"), "m" + rawE + "/f");
  EXPECT_EQ(storedPath(k, "S1", "a//b"), "a//b");
  // The listing shows the disk's forms; completion goes into the directory,
  // and the completed word names it.
  EXPECT_EQ(brief(listContextDirectory(t.status, t.ctx, "")),
            (std::vector<std::string>{"d:m" + e + "/", "d:" + bad + "/", "f:p" + e + d800Bytes,
                                      "f:p" + e + d800Bytes, "f:q" + e, "f:q" + e}));
  EXPECT_EQ(brief(listContextDirectory(t.status, t.ctx, "m" + e + "/")),
            std::vector<std::string>{"f:m" + e + "/f"});
  EXPECT_EQ(storageTreeAt(k, TimeSpec::At(latestStoryTime), "S1",
                          storedPathComponents(k, "S1", {"m" + e, "f"})),
            FileTree<FidIndex>::File(2));
}

TEST(ShellListing, StorageTreeAtResolvesThePath) {
  StorageTree t;
  const Knowledge &k = *t.ctx.state()._st_knowledge;
  const TimeSpec latest = TimeSpec::At(latestStoryTime);
  std::vector<Text> file{"a", "x"}, past{"a", "x", "y"}, gone{"a", "gone"};
  EXPECT_EQ(storageTreeAt(k, latest, "S1", file), FileTree<FidIndex>::File(2));
  EXPECT_EQ(storageTreeAt(k, latest, "S1", past), std::nullopt);
  EXPECT_EQ(storageTreeAt(k, latest, "S1", gone), std::nullopt);
  EXPECT_EQ(storageTreeAt(k, TimeSpec::Merged(), "S1", gone), FileTree<FidIndex>::File(5));
  EXPECT_EQ(storageTreeAt(k, latest, "none", {}), FileTree<FidIndex>::Dir());
  EXPECT_EQ(storageTreeAt(k, TimeSpec::At(50), "S1", {}), FileTree<FidIndex>::Dir());
}

TEST(ShellListing, MergedNodesAlongThePathMatchTheWholeView) {
  // Versions of one name get generated names beside it; a file that became
  // a directory stands beside that directory.
  ShellFixture f;
  const TimeStamp times[] = {100, 200, 300};
  f.real.time = times[0];
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S", "/s", "a/x", fidNo(1));
    see(f.ctx, "S", "/s", "a/y", fidNo(2));
    see(f.ctx, "S", "/s", "top", fidNo(3));
    see(f.ctx, "S", "/s", "q/in", fidNo(6));
    // Named as the name made for a/x's version of time 200: that one gets a
    // "~".
    see(f.ctx, "S", "/s", "a/x." + showTimeStamp(times[1]), fidNo(9));
  });
  f.real.time = times[1];
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S", "/s", "a/x", fidNo(4));
    miss(f.ctx, "S", "/s", "a/y");
    see(f.ctx, "S", "/s", "top/in", fidNo(5));
    see(f.ctx, "S", "/s", "q", fidNo(7));
  });
  f.real.time = times[2];
  withSession(f.ctx, "E", [&] {
    see(f.ctx, "S", "/s", "a/x", fidNo(1));
    // A directory again, after the file: two directory versions merged.
    see(f.ctx, "S", "/s", "q/other", fidNo(8));
  });
  const Knowledge &k = *f.ctx.state()._st_knowledge;
  FileTree<FidIndex> whole = storyTreeMerged(kd_contents(k).at("S"));
  // Every node of the whole view, and names that are not there.
  std::vector<std::vector<Text>> paths{{}, {"nosuch"}, {"a", "nosuch"}, {"a", "x", "deeper"}};
  std::function<void(const FileTree<FidIndex> &, std::vector<Text>)> walk =
      [&](const FileTree<FidIndex> &t, std::vector<Text> at) {
        paths.push_back(at);
        if (const auto *children = t.dir())
          for (const auto &[name, child] : *children) {
            std::vector<Text> next = at;
            next.push_back(name);
            walk(child, next);
          }
      };
  walk(whole, {});
  size_t generated = 0, moved = 0;
  for (const auto &p : paths) {
    const FileTree<FidIndex> *expected = lookupTreePath<FidIndex>(p, whole);
    auto got = storageTreeAt(k, TimeSpec::Merged(), "S", p);
    ASSERT_EQ(got.has_value(), expected != nullptr) << ::testing::PrintToString(p);
    if (expected) {
      EXPECT_EQ(*got, *expected) << ::testing::PrintToString(p);
    }
    generated += !p.empty() && p.back().find('.') != Text::npos;
    moved += !p.empty() && p.back().ends_with('~');
  }
  EXPECT_GE(generated, 2u); // the generated names were among them
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(lookupTreePath<FidIndex>(std::vector<Text>{"q", "in"}, whole) != nullptr, true);

  // The listing and the entries "ls" prints read one level of the story
  // tree; they hold what the view holds at every path and time, also for
  // every beginning of every name typed.
  set_is_context(f.status, InStorage{"S"});
  for (TimeSpec t : {TimeSpec::Merged(), TimeSpec::At(150), TimeSpec::At(250),
                     TimeSpec::At(latestStoryTime)}) {
    set_is_time(f.status, t);
    for (const auto &p : paths) {
      Text word = "/";
      for (const Text &c : p)
        word += c + "/";
      auto node = storageTreeAt(k, t, "S", p);
      auto level = storageEntriesAt(k, t, "S", p);
      ASSERT_EQ(level.has_value(), node.has_value()) << word;
      Listing expected;
      if (node && node->isDir()) {
        std::vector<std::pair<Text, bool>> children;
        for (const auto &[key, child] : *node->dir()) {
          Text name = decodeTreeName(key);
          children.emplace_back(name, child.isDir());
          Text c = word + name;
          expected.push_back(child.isDir() ? ListingEntry{true, {c + "/", c + "/", false}}
                                           : ListingEntry{false, {c, c, true}});
        }
        EXPECT_FALSE(level->isFile) << word;
        EXPECT_EQ(level->entries, children) << word;
      } else if (node) {
        EXPECT_TRUE(level->isFile) << word;
      }
      EXPECT_EQ(listContextDirectory(f.status, f.ctx, word), expected) << word;
      for (const ListingEntry &e : expected) {
        const Text &whole = e.completion.replacement;
        // A directory's "/" would list the directory itself.
        for (size_t n = word.size() + 1; n <= whole.size() - e.isDirectory; ++n) {
          Listing begun;
          for (const ListingEntry &o : expected)
            if (o.completion.replacement.starts_with(whole.substr(0, n)))
              begun.push_back(o);
          EXPECT_EQ(listContextDirectory(f.status, f.ctx, whole.substr(0, n)), begun)
              << whole.substr(0, n);
        }
      }
    }
  }
}

TEST(ShellListing, PrintedForms) {
  Listing l{{true, {"y/", "y/", false}}, {false, {"a\"\xc3\xa9" "1", "a\"\xc3\xa9" "1", true}}};
  EXPECT_EQ(showListing(l),
            "[(True,Completion {replacement = \"y/\", display = \"y/\", isFinished = False}),"
            "(False,Completion {replacement = \"a\\\"\\233\\&1\", display = \"a\\\"\\233\\&1\", "
            "isFinished = True})]");
  EXPECT_EQ(showListing({}), "[]");
  EXPECT_EQ(quotedText("\x0eH\x7f\\"), "\"\\SO\\&H\\DEL\\\\\"");
}

} // namespace
} // namespace gvm
