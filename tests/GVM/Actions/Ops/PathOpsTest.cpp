// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Ops/PathOps.hpp"

#include "GVM/Op/Show.hpp"
#include "GVM/Actions/OpsFixture.hpp"

#include <gtest/gtest.h>
#include <random>

namespace gvm {
namespace {

using namespace opstest;

std::string shown(const std::vector<Op> &ops) {
  std::string out;
  showListOp(out, ops);
  return out;
}

// The path each edit leaves, by the interpreter.
Text replayPath(const Text &from, const std::vector<Op> &ops) {
  OpEnv env;
  env._openv_path = from;
  for (const Op &op : ops)
    interpretOp(env, op);
  return env._openv_path;
}

TEST(OpsPath, EditsOfTheExamples) {
  struct Case {
    Text from, to;
    std::vector<Op> edits;
  } cases[] = {
      {"", "photos/x/a.jpg", {op::RetailPath{0, "photos/x/a.jpg"}}},
      {"photos/x/a.jpg", "photos/x/b.jpg", {op::PatchPath{5, 4, "b"}}},
      {"photos/x/a1", "photos/x/b1", {op::RetailPath{2, "b1"}}},
      {"photos/x/a.jpg", "photos/x", {op::RetailPath{6, ""}}},
      {"photos", "photos/x", {op::RetailPath{0, "/x"}}},
      {"photos/x/a.jpg", "photos/x/a.jpg", {}},
      // Counts are characters: "é" is two bytes, one character.
      {"d/é1.jpg", "d/é2.jpg", {op::PatchPath{5, 4, "2"}}},
      {"dé", "dê", {op::RetailPath{1, "ê"}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(shown(pathEdits(c.from, c.to)), shown(c.edits)) << c.from << " -> " << c.to;
    EXPECT_EQ(replayPath(c.from, pathEdits(c.from, c.to)), c.to);
  }
}

TEST(OpsPath, CountsStayWithinAByte) {
  Text end(300, 'e');
  // A shared end longer than 255 characters lies within more than 255
  // characters to drop: the drop steps come first, then the edit against
  // what they left.
  EXPECT_EQ(shown(pathEdits("a" + end, "bb" + end)),
            shown({op::RetailPath{255, ""}, op::PatchPath{46, 45, "bb" + Text(255, 'e')}}));
  EXPECT_EQ(replayPath("a" + end, pathEdits("a" + end, "bb" + end)), "bb" + end);
  // 600 characters to drop: two RetailPath 255 "" steps, then the edit.
  Text long600(600, 'x');
  EXPECT_EQ(shown(pathEdits("d/" + long600, "d/y")),
            shown({op::RetailPath{255, ""}, op::RetailPath{255, ""}, op::RetailPath{90, "y"}}));
}

// Random paths, long ones and deep trees among them: every edit sequence
// replays to its path, and every count fits its byte.
TEST(OpsPath, RandomEditsReplayExactly) {
  std::mt19937 gen(7);
  const Text pieces[] = {"a", "b", "é", "\xf0\x9f\x98\x80", "/", "photos", "x.jpg"};
  auto randomPath = [&] {
    Text p;
    size_t n = gen() % 4 == 0 ? 400 : gen() % 12;
    for (size_t k = 0; k < n; ++k)
      p += pieces[gen() % std::size(pieces)];
    return p;
  };
  Text current;
  for (int i = 0; i < 3000; ++i) {
    Text next = gen() % 5 == 0 ? current + "/" + randomPath() : randomPath();
    if (gen() % 7 == 0 && !current.empty())
      next = dropLastChars(current, gen() % 50);
    auto edits = pathEdits(current, next);
    for (const Op &op : edits) {
      if (auto *r = std::get_if<op::RetailPath>(&op)) {
        ASSERT_LE(r->n, 255);
      }
      if (auto *p = std::get_if<op::PatchPath>(&op)) {
        ASSERT_LE(p->a, 255);
        ASSERT_LE(p->b, 255);
        ASSERT_GE(p->b, 2);
      }
    }
    ASSERT_EQ(replayPath(current, edits), next) << i;
    current = next;
  }
}

// Long paths and a deep tree recorded in a session, written, and replayed
// from the file.
TEST(OpsPath, LongPathsThroughTheLog) {
  std::vector<Text> paths;
  Text deep;
  for (int d = 0; d < 200; ++d) {
    deep += (d ? "/" : "") + std::string("dir") + std::to_string(d);
    paths.push_back(deep);
  }
  paths.push_back(Text(1000, 'k'));
  paths.push_back(Text(500, 'k') + "é" + Text(499, 'k'));
  paths.push_back("short");
  paths.push_back(deep + "/" + Text(1000, 'z'));
  paths.push_back(Text(1000, 'z'));
  Db<> db;
  runSession(db.ctx, kEnv, 1, kSid, [&] {
    for (const auto &p : paths) {
      recordPath(db.ctx, p);
      recordOp(db.ctx, op::WithTag{"mark"});
    }
  });
  Bytes file = db.bytes();
  SessionOpDecoder ops(splitSessions(file).sessions.at(0));
  OpEnv env;
  size_t seen = 0;
  while (const Op *op = ops.nextOp()) {
    if (std::holds_alternative<op::WithTag>(*op)) {
      EXPECT_EQ(env._openv_path, paths.at(seen++));
    }
    interpretOp(env, *op);
  }
  EXPECT_EQ(seen, paths.size());
}

TEST(OpsPath, BackupPathOfTheCurrentIdentity) {
  Db<> db;
  FileId f = fid(5, 0xaa, 0xf4);
  auto [dir, name] = fileIdNames(f);
  Text backup = dir + "/" + name;
  runSession(db.ctx, kEnv, 1, kSid, [&] {
    recordPath(db.ctx, backup); // no current identity: an ordinary edit
    recordFid(db.ctx, f);
    recordPath(db.ctx, "x");
    int64_t before = db.ctx.bufferLength();
    recordPath(db.ctx, backup);
    EXPECT_EQ(db.ctx.bufferLength(), before + 1); // 'b'
    recordPath(db.ctx, backup);                   // the current path: nothing
    EXPECT_EQ(db.ctx.bufferLength(), before + 1);
    EXPECT_EQ(db.ctx.state()._st_opEnv->_openv_path, backup);
  });
}

TEST(OpsPath, IdentitiesByRegistryKey) {
  Db<> db;
  FileId a = fid(1, 0x42, 1), b = fid(2, 0x42, 2);
  std::vector<Op> recorded;
  auto record = [&](const FileId &f) {
    int64_t before = db.ctx.bufferLength();
    recordFid(db.ctx, f);
    BufferContents c = db.ctx.bufferContents();
    BeReader r(std::string_view(c.array).substr(before, c.count - before));
    recorded.push_back(getOp(r));
  };
  runSession(db.ctx, kEnv, 1, kSid, [&] {
    record(a);
    record(a);
    record(b);
    record(b);
  });
  runSession(db.ctx, kEnv, 2, kSid, [&] { record(a); });
  EXPECT_EQ(shown(recorded), shown({op::WithFid{a}, op::WithKnownFid{"\x42"}, op::WithFid{b},
                                    op::WithKnownFid{"\x42\x02"}, op::WithKnownFid{"\x42"}}));
  // Another size with a registered digest is no known identity.
  recorded.clear();
  EXPECT_EQ(fatalMessage([&] {
              runSession(db.ctx, kEnv, 3, kSid, [&] { record(fid(9, 0x42, 1)); });
            }).rfind("Found a SHA1 collision for ", 0),
            0u);
}

TEST(OpsPath, AttributesAsOperations) {
  EXPECT_EQ(attrToOp(FilePathAttr<FPPath>{AttrRequire{Priority::numbered(4)}}),
            Op(op::WithPriority{Priority::numbered(4)}));
  EXPECT_EQ(attrToOp(FilePathAttr<FPFile>{AttrTag{"t"}}), Op(op::WithTag{"t"}));
  EXPECT_EQ(attrToOp(FilePathAttr<FPPath>{AttrProperty{"k", "v"}}), Op(op::WithProperty{"k", "v"}));
}

} // namespace
} // namespace gvm
