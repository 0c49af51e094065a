// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Error.hpp"
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/MockFS.hpp"
#include "GVM/MockFSMonad/Overlay.hpp"
#include "GVM/MockFSMonad/VirtualFS.hpp"
#include "support/CatchOf.hpp"
#include "support/ScriptedFS.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace gvm {
namespace {

using Names = std::vector<Text>;

// The message of the fatal stop that f makes ("" when it makes none).
template <class F> std::string fatalText(F &&f) {
  try {
    // Only a FatalError is turned into text; another exception passes through to the test.
    f();
  } catch (const FatalError &e) {
    return e.message();
  }
  return "";
}

// Reads the state directly, without the decoding of readFromFile, and gives an absent file a text
// of its own so that it differs from an empty one.
Bytes bytesOf(MockFS &fs, const Text &path) {
  return fs.state().mockLookupFile(path).value_or("<absent>");
}

// An empty writable layer over generated files /some/dir/1 to /some/dir/n, where file i reads
// "File i".
MockFS someDirFS(int64_t n) { return MockFS(Overlay(emptyMemFS(), VirtualFS("/some/dir", n))); }

TEST(MockFSTest, ReadsAFileAsBytesAndAMissingOneAsItsMessage) {
  MockFS fs(emptyMemFS());
  EXPECT_EQ(fs.readFromFile("/d/x").error().text(), "File /d/x not found");
  EXPECT_EQ(fs.fileSize("/d/x").error().text(), "File /d/x not found");

  // Appending no pieces still creates the file, which then reads as empty instead of giving the
  // "not found" error.
  ASSERT_TRUE(fs.appendBLsToFile("/e", {}));
  EXPECT_EQ(fs.readFromFile("/e"), "");
  EXPECT_EQ(fs.fileSize("/e"), 0);

  // A byte that is no UTF-8 reads as its stand-in character and goes back
  // as the same byte.
  std::string_view raw[] = {"\xE9"};
  ASSERT_TRUE(fs.appendBLsToFile("/b", raw));
  Text text = *fs.readFromFile("/b");
  EXPECT_EQ(text, fromOsBytes("\xE9"));
  ASSERT_TRUE(fs.appendToFile("/c", text));
  EXPECT_EQ(bytesOf(fs, "/c"), "\xE9");
}

TEST(MockFSTest, AppendsExtendAndCreate) {
  MockFS fs(emptyMemFS());
  ASSERT_TRUE(fs.appendToFile("/p", "abc"));
  ASSERT_TRUE(fs.appendToFile("/p", "d"));
  EXPECT_EQ(bytesOf(fs, "/p"), "abcd");

  ASSERT_TRUE(fs.appendToFile("/w", "w"));
  std::string_view pieces[] = {"x", "yz"};
  ASSERT_TRUE(fs.appendBLsToFile("/w", pieces));
  EXPECT_EQ(bytesOf(fs, "/w"), "wxyz");
  EXPECT_EQ(fs.state().mockListDirs(), Names{"/"}) << "no directory is recorded";
}

TEST(MockFSTest, ActOnContentRunsOnlyForAFileAndKeepsItsWrites) {
  MockFS fs(emptyMemFS());
  bool ran = false;
  // For a missing file the error comes back as a value and the action is not called.
  auto absent = fs.actOnLengthAndBLFromFile("/none", [&](int64_t, ByteStream &) { ran = true; });
  EXPECT_EQ(absent.error().text(), "File /none not found");
  EXPECT_FALSE(ran);

  // Long enough to need more than one chunk: the two expected below mean that the larger holds at
  // least 20000 bytes and fewer than 40000.
  ASSERT_TRUE(fs.appendToFile("/f", Text(40000, 'a')));
  int64_t seenSize = -1;
  size_t chunks = 0, bytes = 0;
  ASSERT_TRUE(fs.actOnLengthAndBLFromFile("/f", [&](int64_t size, ByteStream &content) {
    seenSize = size;
    while (auto c = content.next()) {
      ++chunks;
      bytes += c->size();
    }
    // Writes to the same file system while its content is being read; the write must still be
    // there once the action has returned.
    ASSERT_TRUE(fs.appendToFile("/written", "w"));
  }));
  EXPECT_EQ(seenSize, 40000);
  EXPECT_EQ(bytes, 40000u);
  EXPECT_EQ(chunks, 2u) << "chunks of the real file system's reads";
  EXPECT_TRUE(fs.doesFileExist("/written"));
  EXPECT_EQ(fs.readExactly("/f")->size(), 40000u);
}

TEST(MockFSTest, WriteAndFoldAppendsWholeBeforeTheSteps) {
  struct Case {
    // A null pointer keeps "no file yet" apart from an existing empty file.
    const char *before; // nullptr: absent
    std::vector<Bytes> chunks;
    const char *after;
    int64_t folded;
  };
  const Case cases[] = {
      {nullptr, {"ab", "c"}, "abc", 3},
      {"x", {"ab", "c"}, "xabc", 3},
      {nullptr, {}, "", 0},
      {"x", {}, "x", 0},
  };
  for (const Case &c : cases) {
    MockFS fs(emptyMemFS());
    if (c.before) {
      ASSERT_TRUE(fs.appendToFile("/f", c.before));
    }
    OwnedChunkStream content(c.chunks);
    std::vector<Bytes> seenFile;
    int64_t folded = 0;
    // The step gets one chunk at a time, but only after all of them are in the file: for "ab" and
    // "c" over "x", the first step already finds "xabc".
    auto r = fs.writeBLToFileAndDo("/f", content, [&](std::string_view chunk) {
      seenFile.push_back(bytesOf(fs, "/f"));
      folded += static_cast<int64_t>(chunk.size());
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(folded, c.folded);
    // With no chunks no step runs, so this check alone covers those cases: an absent file must
    // have been created empty, or bytesOf would give "<absent>".
    EXPECT_EQ(bytesOf(fs, "/f"), c.after);
    for (const Bytes &b : seenFile)
      EXPECT_EQ(b, c.after) << "a step sees the whole new content";
  }
}

TEST(MockFSTest, ExistenceIsExactTextInTwoCollections) {
  MockFS fs = someDirFS(10);
  // Writing a file records no directory, which is why /a is expected to be neither a file nor a
  // directory.
  ASSERT_TRUE(fs.appendToFile("/a/b", "x"));
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/d"));
  ASSERT_TRUE(fs.appendToFile("/both", "x"));
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/both"));
  struct Case {
    const char *path;
    bool file, dir;
  };
  // Paths are compared as they are written: /d/, /d/. and /some/../some are not resolved to the
  // directories they would name on a real file system.
  const Case cases[] = {
      {"/", false, true},          {"", false, false},           {"/a", false, false},
      {"/a/b", true, false},       {"/d", false, true},          {"/d/", false, false},
      {"/d/.", false, false},      {"/some/../some", false, false}, {"/some", false, true},
      {"/some/dir", false, true},  {"some/dir", false, false},   {"/some/dir/10", true, false},
      {"/some/dir/11", false, false}, {"/both", true, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fs.doesFileExist(c.path), c.file) << c.path;
    EXPECT_EQ(fs.doesDirectoryExist(c.path), c.dir) << c.path;
    // A path in both collections counts as a file, so the file is tested first; a path in neither
    // leaves the optional empty.
    std::optional<IsFileOrDirectory> kind;
    if (c.file)
      kind = IsFileOrDirectory::IsFile;
    else if (c.dir)
      kind = IsFileOrDirectory::IsDirectory;
    EXPECT_EQ(fs.doesFileOrDirectoryExist(c.path), kind) << c.path;
  }
  ASSERT_TRUE(fs.deleteFile("/a/b"));
  EXPECT_FALSE(fs.doesFileExist("/a/b"));
  // Deleting a path that was never written succeeds.
  ASSERT_TRUE(fs.deleteFile("/never/there"));
}

TEST(MockFSTest, ParentRuleOfDirectoryCreation) {
  struct Case {
    const char *path, *parent;
  };
  // The parent is found from the text alone. A trailing separator counts as an empty last name, so
  // /a/b/ has the parent /a/b, and a bare name has the parent ".".
  const Case cases[] = {
      {"/a/b", "/a"}, {"/a", "/"},  {"/", "/"},   {"/a//b", "/a"}, {"/a/b/", "/a/b"},
      {"a/b", "a"},   {"a", "."},   {"", "."},    {"//a", "//"},   {"a//", "a"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mockParentDirectory(c.path), c.parent) << c.path;

  MockFS fs(emptyMemFS());
  // With false the parent must already be a recorded directory, and a missing one stops fatally
  // instead of returning an error.
  EXPECT_EQ(fatalText([&] { (void)fs.createDirectoryIfMissing(false, "/a/b"); }),
            "Unable to create /a/b");
  ASSERT_TRUE(fs.createDirectoryIfMissing(false, "/a"));
  ASSERT_TRUE(fs.createDirectoryIfMissing(false, "/a/b"));
  // The parent here is /a/b/c, not the existing /a/b, because of the trailing separator.
  EXPECT_EQ(fatalText([&] { (void)fs.createDirectoryIfMissing(false, "/a/b/c/"); }),
            "Unable to create /a/b/c/");
  // The parent of a bare name is ".", which is not among the recorded directories.
  EXPECT_EQ(fatalText([&] { (void)fs.createDirectoryIfMissing(false, "rel"); }),
            "Unable to create rel");
  // With true the parent is not required, and only the path itself is recorded: /x and /x/y do not
  // appear in the listing below, nor do the refused paths.
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/x/y/z"));
  EXPECT_EQ(fs.state().mockListDirs(), (Names{"/", "/a", "/a/b", "/x/y/z"}));
  EXPECT_EQ(fs.getCurrentDirectory(), "/");

  // Over a generated tree, its directories count as parents.
  MockFS layered = someDirFS(10);
  // /some/dir exists only in the generated lower layer, yet it satisfies the parent check.
  ASSERT_TRUE(layered.createDirectoryIfMissing(false, "/some/dir/new"));
}

TEST(MockFSTest, DirectoryContentsAreTheImmediateChildrenInTextOrder) {
  MockFS fs(emptyMemFS());
  EXPECT_EQ(fs.getDirectoryContents("/"), Names{});
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/a"));
  ASSERT_TRUE(fs.appendToFile("/a/f", "x"));
  // This leaves /a/b unrecorded, so the listing of /a shows neither b nor anything below it.
  ASSERT_TRUE(fs.appendToFile("/a/b/c", "x"));
  ASSERT_TRUE(fs.appendToFile("/d/b", "x"));
  ASSERT_TRUE(fs.appendToFile("/d/a", "x"));
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/d/c"));
  // Makes /d/c a file as well as a directory; its name must be listed once, and its kind is then a
  // file.
  ASSERT_TRUE(fs.appendToFile("/d/c", "x"));
  EXPECT_EQ(fs.getDirectoryContents("/a"), Names{"f"}) << "/a/b was never made";
  EXPECT_EQ(fs.getDirectoryContents("/a/"), Names{"f"});
  EXPECT_EQ(fs.getDirectoryContents("/d"), (Names{"a", "b", "c"})) << "/d/c once";
  EXPECT_EQ(fs.getDirectoryContents("/a/f"), Names{});
  EXPECT_EQ(fs.getDirectoryContents("/nowhere"), Names{});
  // d is missing although files and a directory lie below it, because /d itself was never
  // recorded.
  EXPECT_EQ(fs.getDirectoryContents("/"), Names{"a"});
  EXPECT_EQ(fs.doesFileOrDirectoryExist("/d/c"), IsFileOrDirectory::IsFile);
  EXPECT_EQ(listDirectoryFS(fs, "/d"), (Names{"a", "b", "c"}));
}

TEST(MockFSTest, OverlayDirectoryContents) {
  MockFS fs = someDirFS(10);
  // The order is that of text, so 10 comes between 1 and 2.
  EXPECT_EQ(fs.getDirectoryContents("/some/dir"),
            (Names{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(fs.getDirectoryContents("/"), Names{"some"});
  // The deletion only marks the path in the upper layer. Listings drop it, while existence,
  // reading and size still reach the generated file.
  ASSERT_TRUE(fs.deleteFile("/some/dir/3"));
  EXPECT_EQ(fs.getDirectoryContents("/some/dir"),
            (Names{"1", "10", "2", "4", "5", "6", "7", "8", "9"}));
  EXPECT_TRUE(fs.doesFileExist("/some/dir/3"));
  EXPECT_EQ(fs.readFromFile("/some/dir/3"), "File 3");
  EXPECT_EQ(fs.fileSize("/some/dir/3"), 6);
  // The append starts from the lower layer's content, so the result is "File 3x" and not "x".
  ASSERT_TRUE(fs.appendToFile("/some/dir/3", "x"));
  EXPECT_EQ(fs.readFromFile("/some/dir/3"), "File 3x");
}

// The listing by ranges against the rule over every path, on paths with
// runs of separators, trailing separators, relative paths, and a path that
// is a file and a directory.
TEST(MockFSTest, DirectoryContentsAgreeWithTheReferenceRule) {
  MemFS top = emptyMemFS();
  // Some names sort right beside the children of a directory: "!" comes before "/" and "0" just
  // after it, so /a/b!/c and /a/b0 surround the paths that begin with /a/b/.
  for (const char *p : {"/a/x", "/a//y", "//a/z", "/a/x/", "/a/x//", "/a/w/deep", "/a/", "/a",
                        "/ab/q", "/a0", "a/r", "a//s", "a/t/", "/a/b!/c", "/a/b", "/a/b0",
                        "/b//", "/", "x", "/a//y/z"})
    top.mockWriteFile(p, "");
  for (const char *d : {"/a", "/a/d", "//a/e/", "/a/x", "a", "a/u", "/q/r/s"})
    top.mockMakeDir(d);
  // Two generated trees lie under the written paths, one of them with doubled separators in its
  // root, so a listing has to merge three sources.
  Overlay o(std::move(top), ReadOnlyOverlay(VirtualFS("/a", 12), VirtualFS("//a//g", 3)));
  // A deleted generated file must be missing from both answers.
  o.mockDeleteFile("/a/5");
  MockFS fs(o);
  // The directories asked for include spellings with extra separators, plain files and paths that
  // do not exist, as the two answers must agree there too.
  for (const char *dir : {"/", "", "//", "/a", "/a/", "//a", "/a//", "a", "a/", "/a/x", "/a/w",
                          "/a/b", "/b", "/q", "/q/r", "/a/g", "x", "/nothing"}) {
    EXPECT_EQ(fs.getDirectoryContents(dir), referenceDirectoryContents(fs.state(), dir))
        << "directory " << dir;
  }
}

TEST(MockFSTest, ClockIsTheStatesAndNothingMovesIt) {
  MockFS fs(emptyMemFS());
  EXPECT_EQ(fs.getTime(), 0);
  // The clock is set through the state; the write, the new directory, the deletion and the first
  // reading below must all leave it at 20.
  fs.state().mockSetNow(20);
  ASSERT_TRUE(fs.appendToFile("/f", "x"));
  ASSERT_TRUE(fs.createDirectoryIfMissing(true, "/d"));
  ASSERT_TRUE(fs.deleteFile("/f"));
  EXPECT_EQ(fs.getTime(), 20);
  EXPECT_EQ(fs.getTime(), 20);
}

TEST(MockFSTest, FixedAnswers) {
  // Stands in for the outer file system and is declared first, so that it outlives the mock that
  // passes lines on to it.
  testsupport::ScriptedFS host;
  MockFS fs(someDirFS(3).takeState(), host);
  fs.putStatus("status");
  fs.clearStatus();
  EXPECT_TRUE(host.events().empty()) << "no status line is drawn";
  fs.putLine("a line");
  EXPECT_EQ(host.lines(), std::vector<std::string>{"a line"});
  // The path comes back unchanged: ".." is not resolved, and an empty path stays empty.
  EXPECT_EQ(fs.canonicalizePath("x/../y"), "x/../y");
  EXPECT_EQ(fs.canonicalizePath(""), "");
  // The answer is empty for an existing file and for an absent one alike, with no error for the
  // latter.
  EXPECT_TRUE(fs.getExifProperties("/some/dir/1").empty());
  EXPECT_TRUE(fs.getExifProperties("/absent.jpg").empty());
  EXPECT_TRUE(fs.getExifPropertiesOfHead("/some/dir/1", "File 1", true).empty());

  MockFS plain(emptyMemFS());
  // Two ids drawn in a row from one file system must differ, and each is 32 lowercase hexadecimal
  // digits.
  Text a = plain.newRandomId(), b = plain.newRandomId();
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
}

TEST(MockFSTest, TheRefusals) {
  MockFS fs(emptyMemFS());
  EXPECT_EQ(fatalText([&] { (void)fs.createSymlink("/t", "/l"); }),
            "Not implemented in Mock FS monads");
  EXPECT_EQ(fatalText([&] { (void)fs.createSymlinkBelow("/t", PlaceBelow{"/", {"l"}}); }),
            "Not implemented in Mock FS monads");
  EXPECT_EQ(fatalText([&] { controlIO<int>(fs, [](auto &run) { return run([] { return 1; }); }); }),
            "controlIO for MockFS not implemented");
  bool handled = false;
  EXPECT_EQ(fatalText([&] {
              // The handler asks for exactly the type that is thrown, yet the fatal stop passes it
              // by and reaches fatalText.
              testsupport::catchFSOf<FatalError>(
                  fs, [&] { (void)fs.createSymlink("/t", "/l"); },
                  [&](const FatalError &) { handled = true; });
            }),
            "Not implemented in Mock FS monads");
  EXPECT_FALSE(handled) << "the handler never runs";
  EXPECT_EQ(fs.state().mockListFiles(), Names{}) << "nothing was written";
}

TEST(MockFSTest, ForkRunsTheTaskAtOnceOnItself) {
  MockFS fs(emptyMemFS());
  // Records the address of the file system the task received, to tell the same object from an
  // equal copy.
  FileSystem *ranOn = nullptr;
  fs.forkFS([&](FileSystem &task) {
    ranOn = &task;
    ASSERT_TRUE(task.appendToFile("/cache", "c"));
  });
  // The task has finished by the time forkFS returns, so its effects can be checked without
  // waiting.
  EXPECT_EQ(ranOn, &fs);
  EXPECT_TRUE(fs.doesFileExist("/cache"));
  // As the task runs inside the call, its fatal stop reaches the caller of forkFS.
  EXPECT_EQ(fatalText([&] { fs.forkFS([](FileSystem &) { fatalError("in the task"); }); }),
            "in the task");
}

} // namespace
// The default whole write: the pieces through a named temporary, which a
// content that fails or stops midway leaves behind neither.
TEST(MockFSTest, WholeWriteOfPiecesLeavesNothingWhenStopped) {
  MockFS fs(emptyMemFS());
  ASSERT_TRUE(fs.appendToFile("/db", "log"));
  auto none = [](const Text &) { return false; };
  // Builds a content that puts "ab" and then either fails or puts "cd", so a failure comes when
  // part of the content has already been handed over.
  auto pieces = [](bool fails) {
    return [fails](const ContentPut &put) -> Result<void> {
      // A put that fails ends the content at once and hands its error on.
      if (Result<void> r = put("ab"); !r)
        return r;
      if (fails)
        return fail("the payload ran out");
      return put("cd");
    };
  };
  ASSERT_TRUE(fs.writeFileWholeFrom("/cache", pieces(false), "/db", none));
  EXPECT_EQ(bytesOf(fs, "/cache"), "abcd");
  // The content's own error comes back unchanged as the result of the whole write.
  EXPECT_EQ(fs.writeFileWholeFrom("/other", pieces(true), "/db", none).error().text(),
            "the payload ran out");
  // A fatal stop leaves as an exception, not as a result, and the temporary has to be gone on this
  // way out too.
  EXPECT_THROW(
      (void)fs.writeFileWholeFrom(
          "/other", [](const ContentPut &) -> Result<void> { fatalError("stopped"); }, "/db", none),
      FatalError);
  // The root lists its immediate children, so a leftover temporary there or a partial /other would
  // show up beside the two expected names.
  EXPECT_EQ(*fs.getDirectoryContents("/"), (std::vector<Text>{"cache", "db"}));
}

} // namespace gvm
