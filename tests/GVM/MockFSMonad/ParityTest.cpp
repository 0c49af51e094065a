// SPDX-License-Identifier: GPL-3.0-or-later
// The same steps on the real file system (in a temporary directory) and on
// MockFS (files, directories, renames, the locked append, the writes below a
// destination) give the same answers, except where the mock is meant to differ:
// failure texts (the mock's "File <path> not found"), "." and ".." in
// listings, writes over an existing file (the mock appends), parents made
// by createDirectoryIfMissing (the mock records the path alone), and
// listings of files or deletions of absent paths (the mock never fails).
#include "GVM/FS/RealFS.hpp"
#include "GVM/MockFSMonad/MemFS.hpp"
#include "GVM/MockFSMonad/MockFS.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace gvm {
namespace {

// Turns a Result into one short string, so that the answers of two file systems can be compared by
// plain equality. Each failure becomes the same word, because the error texts of the two sides
// differ. The form is picked at compile time from the value type: a void result has no value to
// append, a number goes through std::to_string, and the last branch needs a value that can be
// joined to a string.
template <class T> std::string outcome(const Result<T> &r) {
  if (!r)
    return "fail";
  if constexpr (std::is_void_v<T>)
    return "ok";
  else if constexpr (std::is_same_v<T, std::vector<Text>>) {
    // Each name is followed by a comma, the last one too: a, b and d give "ok:a,b,d,", and an
    // empty listing gives just "ok:". The order of the names is part of the answer.
    std::string s = "ok:";
    for (const auto &n : *r)
      s += n + ",";
    return s;
  } else if constexpr (std::is_same_v<T, int64_t>)
    return "ok:" + std::to_string(*r);
  else if constexpr (std::is_same_v<T, std::optional<Text>>)
    return *r ? "ok:held " + **r : "ok";
  else
    return "ok:" + *r;
}
std::string yesNo(bool b) { return b ? "yes" : "no"; }

std::string statusOf(FileSystem &fs, const PlaceBelow &p) {
  PlaceStatus st = fs.statBelow(p);
  // A blocked path answers before its kind is looked at, so the kind has no say for it. With the
  // regular file c in the tree, asking for c/f gives "blocked".
  if (st.blocked)
    return "blocked";
  switch (st.kind) {
  case PlaceStatus::Kind::Absent:
    return "absent";
  case PlaceStatus::Kind::RegularFile:
    return "file";
  case PlaceStatus::Kind::Directory:
    return "dir";
  default:
    return "other";
  }
}

// A file written below a destination and named.
std::string placeFile(FileSystem &fs, const PlaceBelow &p, const char *content) {
  OwnedChunkStream stream({content});
  // The chunk callback does nothing here; the step "write new file" is the one that watches the
  // chunks go by.
  auto pending = fs.writeTemporaryBelow(
      p, stream, [](std::string_view) {}, std::nullopt);
  // Without a pending file there is nothing to sync, name or drop, so the answer is a lone "fail"
  // in place of three joined parts.
  if (!pending)
    return "fail";
  // The calls run in this order and none returns early, so drop is reached even after a refused
  // name. A new file gives "okokok", a taken name "okfailok".
  std::string out = outcome((*pending)->sync());
  out += outcome((*pending)->name(true));
  return out + outcome((*pending)->drop());
}

using Step = std::function<std::string(FileSystem &, const Text &root)>;

// The steps are one script, not separate cases: each works on the tree left by those before it, so
// moving, adding or removing one changes later answers. For example, the rename turns /a into /c,
// and "a file on the way" later needs /c to be a regular file.
const std::vector<std::pair<const char *, Step>> &steps() {
  // The names serve as keys of the answers map in the test, so they must stay unique: a second
  // step with the same name would overwrite the first one's answer.
  static const std::vector<std::pair<const char *, Step>> table = {
      {"append creates", [](FileSystem &fs, const Text &r) { return outcome(fs.appendToFile(r + "/a", "abc")); }},
      {"append extends", [](FileSystem &fs, const Text &r) { return outcome(fs.appendToFile(r + "/a", "d")); }},
      {"read", [](FileSystem &fs, const Text &r) { return outcome(fs.readFromFile(r + "/a")); }},
      {"append pieces",
       [](FileSystem &fs, const Text &r) {
         // The pieces add up to three bytes, the size that the next step asks for.
         std::string_view pieces[] = {"x", "yz"};
         return outcome(fs.appendBLsToFile(r + "/b", pieces));
       }},
      {"size", [](FileSystem &fs, const Text &r) { return outcome(fs.fileSize(r + "/b")); }},
      {"read missing", [](FileSystem &fs, const Text &r) { return outcome(fs.readFromFile(r + "/none")); }},
      {"size missing", [](FileSystem &fs, const Text &r) { return outcome(fs.fileSize(r + "/none")); }},
      {"existence",
       [](FileSystem &fs, const Text &r) {
         // Five questions joined without separators: /a as a file and as a directory, the root as
         // a directory and as a file, then a path that was never made. That reads "yesnoyesnono".
         return yesNo(fs.doesFileExist(r + "/a")) + yesNo(fs.doesDirectoryExist(r + "/a")) +
                yesNo(fs.doesDirectoryExist(r)) + yesNo(fs.doesFileExist(r)) +
                yesNo(fs.doesFileOrDirectoryExist(r + "/none").has_value());
       }},
      {"make directory", [](FileSystem &fs, const Text &r) { return outcome(fs.createDirectoryIfMissing(false, r + "/d")); }},
      {"make it again", [](FileSystem &fs, const Text &r) { return outcome(fs.createDirectoryIfMissing(false, r + "/d")); }},
      {"make with parents",
       [](FileSystem &fs, const Text &r) {
         // Only the deepest path is asked about afterwards; asking for /d/e would bring out the
         // known difference over parents.
         std::string out = outcome(fs.createDirectoryIfMissing(true, r + "/d/e/f"));
         return out + yesNo(fs.doesDirectoryExist(r + "/d/e/f"));
       }},
      {"listing", [](FileSystem &fs, const Text &r) { return outcome(listDirectoryFS(fs, r)); }},
      {"delete",
       [](FileSystem &fs, const Text &r) {
         std::string out = outcome(fs.deleteFile(r + "/b"));
         return out + yesNo(fs.doesFileExist(r + "/b"));
       }},
      {"listing after delete", [](FileSystem &fs, const Text &r) { return outcome(listDirectoryFS(fs, r)); }},
      {"rename",
       [](FileSystem &fs, const Text &r) {
         std::string out = outcome(fs.renameFile(r + "/a", r + "/c"));
         out += yesNo(fs.doesFileExist(r + "/a"));
         return out + outcome(fs.readFromFile(r + "/c"));
       }},
      {"rename missing", [](FileSystem &fs, const Text &r) { return outcome(fs.renameFileUnsynced(r + "/none", r + "/x")); }},
      {"write new file",
       [](FileSystem &fs, const Text &r) {
         // Two chunks, so that the callback's bars show where one ends: the chunks read "ab|c|"
         // while the file holds "abc".
         OwnedChunkStream content({"ab", "c"});
         std::string steps;
         auto w = fs.writeBLToFileAndDo(r + "/w", content, [&](std::string_view c) { steps += Text(c) + "|"; });
         return std::string(w ? "ok" : "fail") + steps + outcome(fs.readFromFile(r + "/w"));
       }},
      {"locked append",
       [](FileSystem &fs, const Text &r) {
         // Collects what the callback sees under the lock: size 0 at first, then "12345" is
         // appended. Three bytes from offset 1 are "234", and ten bytes from offset 4 give only
         // "5", since a read stops at the end of the file. Truncating to 2 leaves "12", hence
         // "0,234,5,2".
         std::string seen;
         auto a = fs.withLockedAppend(r + "/log", [&](LockedFile &f) {
           seen += std::to_string(f.size()) + ",";
           std::string_view chunks[] = {"123", "45"};
           f.append(chunks);
           seen += f.readAt(1, 3) + "," + f.readAt(4, 10) + ",";
           f.truncate(2);
           seen += std::to_string(f.size());
           f.sync();
         });
         return outcome(a) + seen + outcome(fs.readFromFile(r + "/log"));
       }},
      {"locked append again",
       [](FileSystem &fs, const Text &r) {
         // The second lock finds what the first one left, so this step depends on the truncation
         // above.
         std::string seen;
         auto a = fs.withLockedAppend(r + "/log", [&](LockedFile &f) { seen = f.readAt(0, 100); });
         std::string out = outcome(a) + seen;
         return out + outcome(fs.syncFile(r + "/log"));
       }},
      {"final listing", [](FileSystem &fs, const Text &r) { return outcome(listDirectoryFS(fs, r)); }},
      {"directories below",
       [](FileSystem &fs, const Text &r) {
         // The second status asks for a path whose parent z was never made, next to x/y, which was
         // just created.
         std::string out = outcome(fs.createDirectoriesBelow(PlaceBelow{r, {"x", "y"}}));
         return out + statusOf(fs, PlaceBelow{r, {"x", "y"}}) + statusOf(fs, PlaceBelow{r, {"x", "z", "f"}});
       }},
      {"a file below",
       [](FileSystem &fs, const Text &r) {
         std::string out = placeFile(fs, PlaceBelow{r, {"x", "y", "f"}}, "abc");
         out += statusOf(fs, PlaceBelow{r, {"x", "y", "f"}});
         return out + outcome(fs.readFromFile(r + "/x/y/f"));
       }},
      {"nothing replaced below",
       [](FileSystem &fs, const Text &r) {
         // The same place as in the step before. The sync works, the name is refused, and the file
         // still reads "abc".
         std::string out = placeFile(fs, PlaceBelow{r, {"x", "y", "f"}}, "new");
         return out + outcome(fs.readFromFile(r + "/x/y/f"));
       }},
      {"a file on the way",
       [](FileSystem &fs, const Text &r) {
         // Here c is the regular file made by the rename. The status, the directory creation and
         // the write each have to pass through it, which gives "blocked", "fail" and "fail".
         std::string out = statusOf(fs, PlaceBelow{r, {"c", "f"}});
         out += outcome(fs.createDirectoriesBelow(PlaceBelow{r, {"c", "d"}}));
         return out + placeFile(fs, PlaceBelow{r, {"c", "g"}}, "x");
       }},
      {"lock file below",
       [](FileSystem &fs, const Text &r) {
         std::string seen;
         auto a = fs.withLockFile(PlaceBelow{r, {"x", ".gvm-lock"}}, [&](LockedFile &f) {
           std::string_view chunks[] = {"L"};
           f.append(chunks);
           seen = std::to_string(f.size());
         });
         std::string out = outcome(a) + seen;
         // This time the place named for the lock file is the directory x/y.
         return out + outcome(fs.withLockFile(PlaceBelow{r, {"x", "y"}}, [](LockedFile &) {}));
       }},
      {"directory lock",
       [](FileSystem &fs, const Text &r) {
         bool ran = false;
         std::string out =
             outcome(fs.withDirectoryLock(r + "/x", [&](const Result<void> &) { ran = true; }));
         out += yesNo(ran);
         // The flag is cleared so that the second answer tells whether the callback ran for the
         // absent directory, not for /x.
         ran = false;
         out +=
             outcome(fs.withDirectoryLock(r + "/none", [&](const Result<void> &) { ran = true; }));
         return out + yesNo(ran);
       }},
      {"temporaries removed",
       [](FileSystem &fs, const Text &r) {
         // The predicate picks the file f by its name. The listing of /x afterwards still shows
         // the lock file made earlier beside y.
         std::string out = outcome(fs.removeTemporariesBelow(
             PlaceBelow{r, {"x", "y"}}, [](const Text &name) { return name == "f"; }));
         return out + statusOf(fs, PlaceBelow{r, {"x", "y", "f"}}) + outcome(listDirectoryFS(fs, r + "/x"));
       }},
      {"temporaries removed where no run holds the way",
       [](FileSystem &fs, const Text &r) {
         // The temporary lies in x/y. The first removal is asked for x and leaves it in the
         // listing; the second is asked for x/y and the listing comes out empty.
         std::string out = placeFile(fs, PlaceBelow{r, {"x", "y", ".gvm-tmp-" + std::string(32, '9')}}, "t");
         out += outcome(fs.removeTemporariesUnlessHeld({}, PlaceBelow{r, {"x"}}));
         out += outcome(listDirectoryFS(fs, r + "/x/y"));
         out += outcome(fs.removeTemporariesUnlessHeld({}, PlaceBelow{r, {"x", "y"}}));
         return out + outcome(listDirectoryFS(fs, r + "/x/y"));
       }},
  };
  return table;
}

TEST(MockFSParityTest, TheStepsAnswerAsOnTheRealFileSystem) {
  fstest::TempDir dir;
  RealFS real;
  MockFS mock(emptyMemFS());
  // The mock starts empty, so its root has to be made first; the existence step expects it to be a
  // directory.
  ASSERT_TRUE(mock.createDirectoryIfMissing(false, "/r"));
  std::map<std::string, std::string> answers;
  for (const auto &[name, step] : steps()) {
    // Both sides take a step before either goes on to the next, and they are given different
    // roots. An answer must therefore never contain a full path.
    std::string onReal = step(real, dir.path());
    std::string onMock = step(mock, "/r");
    // A mismatch is recorded without stopping, so the later steps still run and are reported too.
    EXPECT_EQ(onMock, onReal) << name;
    answers[name] = onMock;
  }
  // The answers themselves, so that two failing sides cannot agree unseen.
  EXPECT_EQ(answers["read"], "ok:abcd");
  EXPECT_EQ(answers["existence"], "yesnoyesnono");
  EXPECT_EQ(answers["listing"], "ok:a,b,d,");
  EXPECT_EQ(answers["rename"], "oknook:abcd");
  EXPECT_EQ(answers["write new file"], "okab|c|ok:abc");
  // The result of the call, the text gathered by the callback and the final content "12", joined
  // in that order.
  EXPECT_EQ(answers["locked append"], "ok0,234,5,2ok:12");
  EXPECT_EQ(answers["final listing"], "ok:c,d,log,w,");
  EXPECT_EQ(answers["a file below"], "okokokfileok:abc");
  EXPECT_EQ(answers["nothing replaced below"], "okfailokok:abc");
  EXPECT_EQ(answers["a file on the way"], "blockedfailfail");
  EXPECT_EQ(answers["temporaries removed"], "okabsentok:.gvm-lock,y,");
  // Three times "ok" from the write, then one removal with a listing that still has the temporary,
  // then one removal with an empty listing.
  EXPECT_EQ(answers["temporaries removed where no run holds the way"],
            "okokokokok:.gvm-tmp-" + std::string(32, '9') + ",okok:");
}

} // namespace
} // namespace gvm
