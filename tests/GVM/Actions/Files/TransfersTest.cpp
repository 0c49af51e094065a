// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Files/Transfers.hpp"

#include "GVM/Actions/Files/ScanFixture.hpp"
#include "GVM/Utils/Digest.hpp"
#include "GVM/Utils/Hex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace gvm {
namespace {

using scantest::bytesOf;
using scantest::Lines;

// A stream that overwrites the rest of its file once its first chunk was
// taken: a source that changes while it is copied.
class ChangingStream : public ByteStream {
public:
  ChangingStream(ByteStream &inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  std::optional<std::string_view> next() override {
    auto c = inner_.next();
    if (c && !changed_) {
      changed_ = true;
      std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(c->size()));
      f << bytesOf(1000, '!');
    }
    return c;
  }

private:
  ByteStream &inner_;
  std::string path_;
  bool changed_ = false;
};

class MeddlingFS : public testsupport::ScriptedFS {
public:
  Result<void> actOnLengthAndBLFromFile(const Text &p, const SizeContentCallback &f) override {
    if (auto said = saysSize.find(p); said != saysSize.end())
      return ScriptedFS::actOnLengthAndBLFromFile(p, [&](int64_t, ByteStream &content) {
        f(said->second, content);
      });
    if (auto from = swappedOnOpen.find(p); from != swappedOnOpen.end())
      return ScriptedFS::actOnLengthAndBLFromFile(p, [&](int64_t size, ByteStream &content) {
        std::filesystem::rename(from->second, p); // after the opening, before the reads
        f(size, content);
      });
    if (auto to = resizedOnOpen.find(p); to != resizedOnOpen.end())
      return ScriptedFS::actOnLengthAndBLFromFile(p, [&](int64_t size, ByteStream &content) {
        std::filesystem::resize_file(p, to->second); // after the look, before the reads
        f(size, content);
      });
    if (p != changing)
      return ScriptedFS::actOnLengthAndBLFromFile(p, f);
    return ScriptedFS::actOnLengthAndBLFromFile(p, [&](int64_t size, ByteStream &content) {
      ChangingStream s(content, p);
      f(size, s);
    });
  }
  Result<int64_t> fileSize(const Text &p) override {
    if (auto said = saysSize.find(p); said != saysSize.end())
      return said->second;
    return ScriptedFS::fileSize(p);
  }
  // The size the system says of a file, whatever it holds (a procfs file
  // says 0, a sysfs file 4096).
  std::map<Text, int64_t> saysSize;
  // A file that grows (zeros) or shrinks to this size once it is open.
  std::map<Text, uintmax_t> resizedOnOpen;
  // A file whose name another file is renamed onto once it is open.
  std::map<Text, Text> swappedOnOpen;
  // The write reports a failure after its last chunk (the temporary gone,
  // as the real file system leaves it); the drop of a pending file fails.
  std::expected<std::unique_ptr<PendingFile>, WritingError>
  writeTemporaryBelow(const PlaceBelow &p, ByteStream &content, const ChunkStep &step,
                      const std::optional<FileAccess> &copyOf) override {
    auto r = ScriptedFS::writeTemporaryBelow(p, content, step, copyOf);
    if (r && failWrite) {
      (void)(*r)->drop();
      return std::unexpected(
          WritingError::whileWriting(Failure(p.path() + ": hPutBuf: resource exhausted")));
    }
    if (r && failDelete)
      return std::make_unique<Undroppable>(std::move(*r), p.path());
    return r;
  }
  Text changing;
  bool failWrite = false, failDelete = false;

private:
  class Undroppable : public PendingFile {
  public:
    Undroppable(std::unique_ptr<PendingFile> inner, Text path)
        : inner_(std::move(inner)), path_(std::move(path)) {}
    Result<void> sync() override { return inner_->sync(); }
    Result<void> name(bool durable) override { return inner_->name(durable); }
    Result<void> drop() override { return fail(path_ + ": removeLink: permission denied"); }

  private:
    std::unique_ptr<PendingFile> inner_;
    Text path_;
  };
};

struct Copier : scantest::Scanner<MeddlingFS> {
  // named: temporaries in the named form (in "out", the destination's root).
  explicit Copier(bool named = false) {
    ctx.state()._st_verbosity = Verbosity{VerbosityLevel::Chatty, true};
    dir("out");
    if (named)
      fs.useNamedTemporaries();
  }
  // The names in the output directory.
  Lines out() const {
    Lines names;
    for (const auto &e : std::filesystem::directory_iterator(*this / "out"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  Result<void> copy(const FileId &f, const std::vector<Text> &candidates, const Text &prefix = "") {
    fs.clearEvents();
    return verifiedCopy(ctx, f, candidates, dst, prefix);
  }
  Result<void> link(const FileId &f, const std::vector<Text> &candidates, const Text &prefix = "") {
    fs.clearEvents();
    return symlinkFromCandidates(ctx, f, candidates, dst, prefix);
  }
  PlaceBelow dst{*this / "out", {"d"}};
  Text dstPath = dst.path();
};

FileId idOf(const std::string &content) {
  return FileId{static_cast<int64_t>(content.size()), sha1ShortStrict(content)};
}

// Sets the umask for a scope.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

Lines copyingEvents(const Text &src, const Text &dst, const Text &prefix = "") {
  return {"status " + prefix + "Copying " + src + " to " + dst, "clear",
          "line Copying " + src + " to " + dst};
}

TEST(FilesVerifiedCopy, FirstCandidateThatPassesWins) {
  for (bool named : {false, true}) {
    Copier c(named);
    c.file("good", "content");
    EXPECT_EQ(c.copy(idOf("content"), {}).error().text(), "No candidate for file");
    EXPECT_TRUE(c.fs.events().empty());
    EXPECT_TRUE(c.out().empty());

    ASSERT_TRUE(c.copy(idOf("content"), {c / "missing", c / "good", c / "never"}).has_value());
    Lines want = copyingEvents(c / "missing", c.dstPath);
    for (auto &e : copyingEvents(c / "good", c.dstPath))
      want.push_back(e);
    EXPECT_EQ(c.fs.events(), want);
    EXPECT_EQ(fstest::readFile(c.dstPath), "content");
    EXPECT_EQ(c.out(), (Lines{"d"})) << named;

    // An empty content.
    c.file("empty", "");
    c.remove("out/d");
    ASSERT_TRUE(c.copy(idOf(""), {c / "empty"}).has_value());
    EXPECT_EQ(c.out(), (Lines{"d"}));
    EXPECT_EQ(fstest::readFile(c.dstPath), "");
  }
}

TEST(FilesVerifiedCopy, FailuresLeaveTheDestinationAsItWas) {
  for (bool named : {false, true}) {
    Copier c(named);
    c.file("same-size", "CONTENT");
    c.file("longer", "content!");
    c.file("right", "content");
    const FileId want = idOf("content");
    auto r = c.copy(want, {c / "longer", c / "same-size"});
    EXPECT_EQ(r.error().text(), "No candidate for file" +
                             ("Length mismatch copying " + c / "longer" + " to " + c.dstPath +
                              ": should be 7, is 8") +
                             "; " +
                             ("Hash mismatch copying " + c / "same-size" + " to " + c.dstPath +
                              ": should be " + hexOfBytes(want.digest) + ", is " +
                              hexOfBytes(sha1ShortStrict("CONTENT")) +
                              " (the file changed since it was scanned; -R --scan records it)"));
    EXPECT_TRUE(c.out().empty()) << "no temporary left";
    // Whatever is at the destination stays: a file, or a link that does not
    // reach one (never replaced, nothing written through it).
    c.file("out/d", "what was there");
    EXPECT_FALSE(c.copy(want, {c / "right"}).has_value());
    EXPECT_EQ(fstest::readFile(c.dstPath), "what was there");
    c.remove("out/d");
    std::filesystem::create_symlink(c / "elsewhere", c.dstPath);
    EXPECT_FALSE(c.copy(want, {c / "right"}).has_value());
    EXPECT_FALSE(std::filesystem::exists(c / "elsewhere"));
    EXPECT_EQ(c.out(), (Lines{"d"})) << "no temporary left";
  }
}

TEST(FilesVerifiedCopy, ASourceThatChangesWhileCopiedFails) {
  Copier c;
  const std::string content = bytesOf(600000, 'a'); // more than one read
  c.file("src", content);
  c.fs.changing = c / "src";
  auto r = c.copy(idOf(content), {c / "src"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("No candidate for fileHash mismatch copying "))
      << r.error().text();
  EXPECT_TRUE(c.out().empty());
}

// What the system says of a source's size is a hint only: the bytes read
// decide, so a source that misreports its size is copied, and one that
// grows or shrinks while it is read fails by its length, nothing placed.
TEST(FilesVerifiedCopy, TheBytesDecideWhateverTheSystemSaysOfTheSize) {
  const std::string proc = fstest::readFile("/proc/version");
  struct Row {
    const char *what;
    std::string bytes;
    std::optional<int64_t> says;
    std::optional<uintmax_t> resized;
    int reads;             // of the source
    std::string failure;   // the start of the attempt's text; none: placed
    std::string linkFails; // the same for a link to it
  } rows[] = {
      {"a regular file", "content", std::nullopt, std::nullopt, 1, "", ""},
      {"says 0", "content", 0, std::nullopt, 2, "", ""},
      {"says 4096", "content", 4096, std::nullopt, 2, "", ""},
      {"says 0, other bytes", "CONTENT", 0, std::nullopt, 1, "Hash mismatch copying ",
       "Hash mismatch"},
      {"says 0, longer", "content!", 0, std::nullopt, 1, "Length mismatch copying ",
       "Size mismatch"},
      {"says 4096, shorter", "conte", 4096, std::nullopt, 1, "Length mismatch copying ",
       "Size mismatch"},
      {"grows while it is read", "content", std::nullopt, 9, 1, "Length mismatch copying ", ""},
      {"shrinks while it is read", "content", std::nullopt, 3, 1, "Length mismatch copying ",
       ""},
  };
  const FileId want = idOf("content");
  for (const Row &row : rows) {
    Copier c;
    c.file("src", row.bytes);
    const Text src = c / "src";
    if (row.says)
      c.fs.saysSize[src] = *row.says;
    if (row.resized)
      c.fs.resizedOnOpen[src] = *row.resized;
    auto r = c.copy(want, {src});
    if (row.failure.empty()) {
      EXPECT_TRUE(r.has_value()) << row.what << ": " << r.error().text();
      EXPECT_EQ(fstest::readFile(c.dstPath), "content") << row.what;
    } else {
      ASSERT_FALSE(r.has_value()) << row.what;
      EXPECT_TRUE(r.error().text().starts_with("No candidate for file" + row.failure))
          << row.what << ": " << r.error().text();
      EXPECT_TRUE(c.out().empty()) << row.what << ": nothing placed, no temporary left";
    }
    if (row.resized) {
      EXPECT_EQ(r.error().text(), "No candidate for fileLength mismatch copying " + src + " to " +
                                      c.dstPath + ": should be 7, is " +
                                      std::to_string(*row.resized));
      continue;
    }
    // The reads it took, and whether it wrote: a source that misreports its
    // size is read through before anything is written.
    c.remove("out/d");
    c.file("src", row.bytes);
    CopySteps steps;
    auto pending = copyToTemporaryOn(c.fs, want, src, c.dst, steps);
    EXPECT_EQ(steps.reads, row.reads) << row.what;
    EXPECT_EQ(steps.wrote, row.failure.empty() || !row.says) << row.what;
    if (pending) {
      EXPECT_TRUE((*pending)->drop().has_value());
    }
    // A link is made to a source whose bytes are the content.
    auto l = c.link(want, {src});
    if (row.linkFails.empty()) {
      EXPECT_TRUE(l.has_value()) << row.what << ": " << l.error().text();
    } else {
      ASSERT_FALSE(l.has_value()) << row.what;
      EXPECT_EQ(l.error().text(), "No candidate for file" + row.linkFails) << row.what;
    }
    c.remove("out/d");
  }
  // Procfs files through a link, as they are: their system says 0, and a
  // /proc/sys integer answers only a read from its start (any later read
  // gives end of file).
  for (const char *file :
       {"/proc/version", "/proc/sys/kernel/pid_max", "/proc/sys/vm/swappiness"}) {
    const std::string bytes = fstest::readFile(file);
    if (bytes.empty()) {
      std::cerr << "SKIP: " << file << " (not readable here)\n";
      continue;
    }
    Copier c;
    std::filesystem::create_symlink(file, c / "link");
    auto r = c.copy(idOf(bytes), {c / "link"});
    ASSERT_TRUE(r.has_value()) << file << ": " << r.error().text();
    EXPECT_EQ(fstest::readFile(c.dstPath), bytes) << file;
    c.remove("out/d");
    EXPECT_TRUE(c.link(idOf(bytes), {c / "link"}).has_value()) << file;
  }
}

// A copy is readable by no one whom the file it read keeps out, as the
// descriptor it read says: a source reached through a link gives the mode
// of the file read, and a name that reaches another file once the source is
// open plays no part.
TEST(FilesVerifiedCopy, ACopyKeepsOutWhomItsSourceKeepsOut) {
  const Umask mask(022);
  struct Row {
    const char *what;
    mode_t source;
    bool throughLink, swapped;
    mode_t copy;
  } rows[] = {
      {"private", 0600, false, false, 0600},
      {"group-readable", 0640, false, false, 0640},
      {"public", 0644, false, false, 0644},
      {"executable", 0755, false, false, 0644},
      {"private, through a link", 0600, true, false, 0600},
      {"public, through a link", 0644, true, false, 0644},
      {"private, a public file renamed onto its name once open", 0600, false, true, 0600},
  };
  for (bool named : {false, true})
    for (const Row &row : rows) {
      Copier c(named);
      c.file("src", "content");
      ASSERT_EQ(::chmod((c / "src").c_str(), row.source), 0);
      Text from = c / "src";
      if (row.throughLink) {
        std::filesystem::create_symlink(c / "src", c / "link");
        from = c / "link";
      }
      if (row.swapped) {
        c.file("public", "other");
        ASSERT_EQ(::chmod((c / "public").c_str(), 0644), 0);
        c.fs.swappedOnOpen[from] = c / "public";
      }
      auto r = c.copy(idOf("content"), {from});
      ASSERT_TRUE(r.has_value()) << row.what << ": " << r.error().text();
      struct stat st {};
      ASSERT_EQ(::stat(c.dstPath.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, row.copy) << row.what << (named ? ", named" : ", unnamed")
                                              << ": " << std::oct << (st.st_mode & 07777);
      EXPECT_EQ(fstest::readFile(c.dstPath), "content");
    }
}

TEST(FilesVerifiedCopy, WriteDropAndNamingFailures) {
  Copier c(true);
  c.file("src", "content");
  c.fs.failWrite = true;
  EXPECT_EQ(c.copy(idOf("content"), {c / "src"}).error().text(),
            "No candidate for file" + c.dstPath + ": hPutBuf: resource exhausted");
  EXPECT_TRUE(c.out().empty());
  // A temporary that cannot be dropped: its failure is the attempt's.
  c.fs.failWrite = false;
  c.fs.failDelete = true;
  c.fs.pendingNameHook = [](const Text &, bool durable) -> Result<void> {
    EXPECT_TRUE(durable);
    return fail("no name");
  };
  EXPECT_EQ(c.copy(idOf("content"), {c / "src"}).error().text(),
            "No candidate for file" + c.dstPath + ": removeLink: permission denied");
  EXPECT_FALSE(std::filesystem::exists(c.dstPath));
  // A failed flush or naming drops the temporary.
  c.fs.failDelete = false;
  EXPECT_EQ(c.copy(idOf("content"), {c / "src"}).error().text(), "No candidate for fileno name");
  c.fs.pendingNameHook = nullptr;
  c.fs.pendingSyncHook = [](const Text &) -> Result<void> { return fail("no flush"); };
  EXPECT_EQ(c.copy(idOf("content"), {c / "src"}).error().text(), "No candidate for fileno flush");
  EXPECT_TRUE(c.out().empty());

  // No directory to write into.
  c.fs.pendingSyncHook = nullptr;
  Result<void> r = verifiedCopy(c.ctx, idOf("content"), {c / "src"}, {c / "none", {"d"}}, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("No candidate for file" + c / "none: openFile: "))
      << r.error().text();
}

// The reasons of the attempts, as the lines that name a file not placed
// give them: told apart, each said once.
TEST(FilesVerifiedCopy, TheAttemptsOfAFailureAreToldApart) {
  Copier c;
  c.file("same-size", "CONTENT");
  c.file("longer", "content!");
  for (const char *copy : {"one", "two", "three"})
    c.file(copy, "content");
  const FileId want = idOf("content");
  const Text mismatch = "Hash mismatch copying " + c / "same-size" + " to " + c.dstPath +
                        ": should be " + hexOfBytes(want.digest) + ", is " +
                        hexOfBytes(sha1ShortStrict("CONTENT")) +
                        " (the file changed since it was scanned; -R --scan records it)";
  const Text longer =
      "Length mismatch copying " + c / "longer" + " to " + c.dstPath + ": should be 7, is 8";
  const Text missing =
      c / "missing" + ": openBinaryFile: does not exist (No such file or directory)";
  const Text full = c.dstPath + ": hPutBuf: resource exhausted";
  struct Row {
    const char *what;
    std::vector<Text> candidates;
    bool fullDisk;
    Text reason;
  } rows[] = {
      {"no candidate", {}, false, "not found anywhere"},
      {"one attempt", {c / "missing"}, false, missing},
      {"two sources", {c / "same-size", c / "missing"}, false, mismatch + "; " + missing},
      {"three reasons",
       {c / "longer", c / "missing", c / "same-size"},
       false,
       longer + "; " + missing + "; " + mismatch},
      {"the same source twice",
       {c / "missing", c / "longer", c / "missing"},
       false,
       missing + "; " + longer},
      {"a full disk, each attempt alike", {c / "one", c / "two", c / "three"}, true, full},
  };
  for (const Row &row : rows) {
    c.fs.failWrite = row.fullDisk;
    auto r = c.copy(want, row.candidates);
    ASSERT_FALSE(r.has_value()) << row.what;
    EXPECT_EQ(transferFailureReason(r.error()), row.reason) << row.what;
    EXPECT_TRUE(c.out().empty()) << row.what;
  }
}

// The hint of a hash mismatch says what mends the source: a file edited
// since its scan is scanned again; a damaged copy in a backup directory,
// which a rescan would take for a content, is removed from the backup.
TEST(FilesVerifiedCopy, TheHintOfAHashMismatchFitsTheSource) {
  const FileId f = idOf("content");
  const auto [dir, name] = fileIdNames(f);
  const Text copy = dir + "/" + name;
  const Text changed = " (the file changed since it was scanned; -R --scan records it)";
  auto damaged = [](const Text &root) {
    return " (the backup copy is damaged: delete it, --scan " + root +
           " to record it gone, and back up again)";
  };
  const FileId other = idOf("other");
  const auto [otherDir, otherName] = fileIdNames(other);
  struct Row {
    Text src;
    Text hint;
  } rows[] = {
      {"/disks/b/" + copy, damaged("/disks/b")},
      {"diskB/" + copy, damaged("diskB")},
      {copy, damaged(".")},
      {"/" + copy, damaged("/")},
      // Not this content's place in a backup.
      {"/photos/a.jpg", changed},
      {"/disks/b/" + otherDir + "/" + otherName, changed},
      {"/disks/b/" + dir + "/x" + name, changed},
      {"/disks/b/" + name, changed},
      {"/disks/b/" + dir + "/" + name + ".jpg", changed},
  };
  for (const Row &row : rows) {
    Text text = hashMismatchText(row.src, "/out/d", f, sha1ShortStrict("CONTENT"));
    EXPECT_EQ(text, "Hash mismatch copying " + row.src + " to /out/d: should be " +
                        hexOfBytes(f.digest) + ", is " + hexOfBytes(sha1ShortStrict("CONTENT")) +
                        row.hint)
        << row.src;
  }
}

TEST(FilesVerifiedCopy, StatusWithoutLinesBelowChatty) {
  Copier c;
  c.file("src", "x");
  c.ctx.state()._st_verbosity._verb_level = VerbosityLevel::Timid;
  ASSERT_TRUE(c.copy(idOf("x"), {c / "src"}, "12/30\t").has_value());
  EXPECT_EQ(c.fs.events(), (Lines{"status 12/30\tCopying " + c / "src" + " to " + c.dstPath}));
}

TEST(FilesSymlink, FirstCandidateOfTheRightSize) {
  Copier c;
  c.file("a", "wrong size");
  c.file("b", "content");
  c.file("c", "CONTENT");
  EXPECT_EQ(c.link(idOf("content"), {}).error().text(), "No candidate for file");
  EXPECT_TRUE(c.link(idOf("content"), {c / "a", c / "missing"})
                  .error().text()
                  .starts_with("No candidate for fileSize mismatch; " + c / "missing: "));
  EXPECT_TRUE(c.fs.events().empty());

  // Only the size is compared.
  ASSERT_TRUE(c.link(idOf("content"), {c / "a", c / "c", c / "b"}, "p ").has_value());
  EXPECT_EQ(c.fs.events(), (Lines{"status p Symlinking " + c / "c" + " to " + c.dstPath, "clear",
                                  "line Symlinking " + c / "c" + " to " + c.dstPath}));
  EXPECT_EQ(std::filesystem::read_symlink(c.dstPath), c / "c");

  // The destination exists now: each right-sized candidate fails to link.
  auto r = c.link(idOf("content"), {c / "b", c / "a"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("No candidate for file" + c / "b")) << r.error().text();
  EXPECT_TRUE(r.error().text().ends_with("; Size mismatch")) << r.error().text();
  EXPECT_EQ(c.fs.events().size(), 3u);
  EXPECT_EQ(std::filesystem::read_symlink(c.dstPath), c / "c");

  // A relative candidate is the link's target as written.
  c.remove("out/d");
  const Text relative = std::filesystem::relative(c / "b").string();
  ASSERT_TRUE(c.link(idOf("content"), {relative}).has_value());
  EXPECT_EQ(std::filesystem::read_symlink(c.dstPath), relative);
}

} // namespace
} // namespace gvm
