// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/StorageContents.hpp"

#include "GVM/Actions/Info/InfoFixture.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using infotest::fidNo;
using infotest::miss;
using infotest::see;
using opstest::fatalMessage;
using opstest::kEnv;

// A database file written by sessions of the tool, and the command's own
// context over it: a fresh state whose knowledge is known data alone.
struct ListDb {
  opstest::Db<> db;

  template <class F> void session(TimeStamp t, F &&f) {
    runSession(db.ctx, kEnv, t, "s" + std::to_string(t), [&] { f(db.ctx); });
  }

  std::vector<std::string> list(const Text &prefix) {
    testsupport::ScriptedFS fs;
    IOWithBuffer buffer{fs};
    ActionContext ctx{buffer, initialGVMState(*knownDataKnowledge(), MetaDB{db.path}, Verbosity{},
                                              Ask{}, true, false, std::nullopt)};
    std::vector<std::string> out;
    for (const auto &e : listStorageContents(ctx, prefix))
      out.push_back(showStorageFileEntry(e));
    for (const auto &l : fs.lines())
      out.push_back("printed: " + l);
    return out;
  }
};

// File indexes count from 1 in order of first sighting. Byte order of names, depth first; files
// gone at the latest time leave nothing, a file seen again shows its last content.
TEST(StorageContents, FilesAtTheLatestTime) {
  ListDb l;
  l.session(100, [](ActionContext &c) {
    for (auto [n, path] : {std::pair{0, "b"},
                           {1, "a/y"},
                           {2, "a/x"},
                           {3, "a.txt"},
                           {4, "B"},
                           {5, "d/gone"},
                           {6, "again"}})
      see(c, "abc", "/abc", path, fidNo(n));
  });
  l.session(200, [](ActionContext &c) {
    miss(c, "abc", "/abc", "d/gone");
    miss(c, "abc", "/abc", "again");
  });
  l.session(300, [](ActionContext &c) { see(c, "abc", "/abc", "again", fidNo(7)); });
  EXPECT_EQ(l.list("ab"),
            (std::vector<std::string>{"B: 5", "a/x: 3", "a/y: 2", "a.txt: 4", "again: 8", "b: 1"}));
}

TEST(StorageContents, StorageChosenByIdPrefix) {
  ListDb l;
  l.session(100, [](ActionContext &c) {
    see(c, "abc", "/1", "f", fidNo(0));
    see(c, "abcd", "/2", "g", fidNo(1));
    see(c, "Gone", "/3", "h", fidNo(2));
    recordOp(c, op::WithStorage{"Named", "/4"}); // never holds a file
  });
  l.session(200, [](ActionContext &c) { miss(c, "Gone", "/3", "h"); });

  const std::string many = "Multiple storages found: [\"abc\",\"abcd\"]";
  struct Case {
    Text prefix;
    std::string outcome; // the lines, or the fatal message
  } cases[] = {
      {"abcd", "g: 2"},
      {"abc", many}, // an exact match does not win
      {"a", many},
      {"abcde", "No storage with this ID found"},
      {"ABC", "No storage with this ID found"},
      {"Named", "No storage with this ID found"},
      {"Go", ""}, // found, every file gone
      {"", "Multiple storages found: [\"Gone\",\"abc\",\"abcd\"]"},
  };
  for (const auto &c : cases) {
    std::string got;
    std::string stop = fatalMessage([&] {
      for (const auto &line : l.list(c.prefix))
        got += line;
    });
    EXPECT_EQ(stop == "no stop" ? got : stop, c.outcome) << c.prefix;
  }

  ListDb one;
  one.session(100, [](ActionContext &c) { see(c, "only", "/1", "f", fidNo(0)); });
  EXPECT_EQ(one.list(""), std::vector<std::string>{"f: 1"});
}

TEST(StorageContents, UnreadableDatabaseStops) {
  ListDb l; // no session: the file was never written
  std::string stop = fatalMessage([&] { l.list(""); });
  EXPECT_NE(stop.find(l.db.path), std::string::npos) << stop;
}

} // namespace
} // namespace gvm
