// SPDX-License-Identifier: GPL-3.0-or-later
// Local file identity, known locations and the test data maker.
#include "GVM/Actions/Files/LocalFileId.hpp"
#include "GVM/Actions/Files/Locations.hpp"
#include "GVM/Actions/Files/ScanFixture.hpp"
#include "GVM/Actions/Files/TestData.hpp"
#include "GVM/Actions/Files/Transfers.hpp"
#include "GVM/Knowledge/KnowledgeFixture.hpp"
#include "GVM/Utils/Digest.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using scantest::Lines;
using Scanner = scantest::Scanner<>;

// Checks the helpers around a scan against a scratch tree and folded knowledge: a file's identity
// from its size and digest, the paths at which a known file can be found, and synthetic test data.
// The scanner fixture runs actions in sessions, and the tests then compare the recorded
// operations, the terminal lines and the files on disk.
TEST(FilesLocalFileId, SizeAndDigestOfTheContent) {
  Scanner s;
  s.file("empty", "");
  s.file("a/one", "content");
  s.file("b/two", "content");
  s.file("big", scantest::bytesOf(100000, 'z'));
  EXPECT_EQ(localFileId(s.ctx, s / "empty").value(), (FileId{0, sha1ShortStrict("")}));
  EXPECT_EQ(localFileId(s.ctx, s / "a/one").value(), (FileId{7, sha1ShortStrict("content")}));
  EXPECT_EQ(localFileId(s.ctx, s / "b/two"), localFileId(s.ctx, s / "a/one"));
  EXPECT_EQ(localFileId(s.ctx, s / "big").value(),
            (FileId{100000, sha1ShortStrict(scantest::bytesOf(100000, 'z'))}));
  // A directory and a missing path come back as errors in the result; the empty event list below
  // shows that nothing is printed for them.
  EXPECT_FALSE(localFileId(s.ctx, s / "a").has_value());
  EXPECT_FALSE(localFileId(s.ctx, s / "missing").has_value());
  EXPECT_TRUE(s.fs.events().empty());
}

// Time and content are fixed, so all sightings made here belong to one file.
FileSeen seen(Text sid, Text path) { return FileSeen{1, test::content(1), sid, path}; }

TEST(FilesLocations, SightingsJoinedToTheRootsHere) {
  test::Folding f;
  f.learnAll({seen("s1", "a/b.jpg"), seen("s2", "x"), seen("s1", "A"), seen("s3", "/abs"),
              seen("s4", "y")});
  // "s1" has two roots, one ending in a separator that must not be doubled. "s4" has none and "s2"
  // is not listed, so neither adds a place. "/abs" is already absolute and comes out without "/r".
  EnvironmentRoots roots = {{"s1", {"/mnt/x", "/media/y/"}}, {"s3", {"/r"}}, {"s4", {}}};
  EXPECT_EQ(
      fileLocations(roots, f.file(1)),
      (std::vector<Text>{"/mnt/x/A", "/media/y/A", "/mnt/x/a/b.jpg", "/media/y/a/b.jpg", "/abs"}));
  EXPECT_TRUE(fileLocations({{"s2", {}}}, f.file(1)).empty());
  EXPECT_TRUE(fileLocations(roots, emptyFileData()).empty());
}

// A name that is not UTF-8 is scanned, found again and copied under its own
// bytes.
TEST(FilesLocations, NamesThatAreNotUtf8RoundTrip) {
  Scanner s(VerbosityLevel::Timid);
  s.storage("st", "S");
  // 0xE9 opens a multi-byte sequence in UTF-8, so at the end of a name it is invalid.
  const std::string raw = "caf\xe9";
  s.file("st/" + raw, "bytes");
  s.dir("out");
  s.scan({s / "st"});
  const Text name = fromOsBytes(raw);
  EXPECT_EQ(s.latestFiles("S"), (Lines{".gvm-id 1", name + " 5"}));
  s.scan({s / "st"});
  // The second session holds nothing but its storage line, so the file was neither recorded anew
  // nor reported missing.
  EXPECT_EQ(s.lastOps(), (Lines{"WithStorage \"S\" " + showText(s / "st")})) << "met again";

  const FileId fid{5, sha1ShortStrict("bytes")};
  std::vector<Text> where;
  Result<void> copied;
  const PlaceBelow dst{s / "out", {fromOsBytes("\xe9t\xe9")}};
  s.session([&] {
    where = fileSightings(s.ctx, lookupFileIdIndex(s.ctx.state()._st_opEnv->_openv_fids, fid));
    copied = verifiedCopy(s.ctx, fid, where, dst, "");
  });
  EXPECT_EQ(s.fs.lines().front(), "Env: " + opstest::kEnv);
  EXPECT_EQ(where, (std::vector<Text>{s / "st/" + name}));
  ASSERT_TRUE(copied.has_value()) << copied.error().text();
  EXPECT_EQ(fstest::readFile(s.root + "/out/\xe9t\xe9"), "bytes");
}

TEST(FilesLocations, AnIndexNotKnownHasNoPlaces) {
  Scanner s(VerbosityLevel::Timid);
  // Filled beforehand, so that an empty result proves the lookup replaced it.
  std::vector<Text> where = {"x"};
  s.session([&] { where = fileSightings(s.ctx, 12345); });
  EXPECT_TRUE(where.empty());
  EXPECT_EQ(s.fs.lines(), (Lines{"Env: " + opstest::kEnv}));
}

TEST(FilesTestData, SyntheticFilesOfAnyCount) {
  Scanner s;
  s.session([&] { makeTestData(s.ctx, 3); });
  s.session([&] { makeTestData(s.ctx, 0); });
  // A negative count adds no files, just like zero, but still makes the storage current.
  s.session([&] {
    makeTestData(s.ctx, -5);
    makeTestData(s.ctx, 1);
  });
  s.session([&] { makeTestData(s.ctx, 2); });
  auto sessions = s.sessions();
  ASSERT_EQ(sessions.size(), 4u);
  // Files new to the registry are written with their index; the later sessions refer to the same
  // contents as known.
  EXPECT_EQ(sessions[0],
            (Lines{"WithStorage \"-\" \"/\"", "WithFid 1", "Path test-1", "SeenMark", "WithFid 2",
                   "Path test-2", "SeenMark", "WithFid 3", "Path test-3", "SeenMark"}));
  EXPECT_EQ(sessions[1], (Lines{"WithStorage \"-\" \"/\""}));
  // The second call finds the storage current already.
  EXPECT_EQ(sessions[2],
            (Lines{"WithStorage \"-\" \"/\"", "WithKnownFid", "Path test-1", "SeenMark"}));
  EXPECT_EQ(sessions[3], (Lines{"WithStorage \"-\" \"/\"", "WithKnownFid", "Path test-1",
                                "SeenMark", "WithKnownFid", "Path test-2", "SeenMark"}));
  // File i has size i, and the later runs with smaller counts remove nothing.
  EXPECT_EQ(s.latestFiles("-"), (Lines{"test-1 1", "test-2 2", "test-3 3"}));
  FileId f256 = fileIdFromInt(256);
  EXPECT_EQ(f256.size, 256);
  // The number fills the 20 digest bytes lowest byte first, so 256 gives 00 01 and then 18 zeros.
  // The explicit length is needed because the literal starts with a zero byte.
  EXPECT_EQ(f256.digest, Bytes("\x00\x01", 2) + Bytes(18, '\0'));
}

} // namespace
} // namespace gvm
