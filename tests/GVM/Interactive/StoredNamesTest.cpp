// SPDX-License-Identifier: GPL-3.0-or-later
// A name read back from the database is printed, listed and completed as the
// same name read from the disk: its bytes on a pipe, escaped once at a
// terminal, whatever its bytes are.

#include "GVM/Actions/Info/StorageContents.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/IParser/Words.hpp"
#include "GVM/Interactive/Completion.hpp"
#include "GVM/Interactive/FileCommands.hpp"
#include "GVM/Interactive/GrammarActions.hpp"
#include "GVM/Interactive/Reports.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "ShellFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace gvm {
namespace {

using shelltest::ShellFixture;
using Lines = std::vector<std::string>;

struct NameRow {
  const char *what;
  std::string bytes;    // the name on the disk, and on a pipe
  std::string terminal; // the name at a terminal
};

const NameRow kRows[] = {
    {"ASCII", "plain", "plain"},
    {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"control bytes", "c\x1b[2J\t\x7F", "c\\033[2J\\t\\177"},
    {"an invalid byte", "bad\xFF" "byte", "bad\\377byte"},
    {"a backslash", "back\\slash", "back\\\\slash"},
};

// The storage "disk" (S1) holding a file of each row's name, each with a
// content of its own, scanned.
struct StoredNames : ShellFixture {
  StoredNames() {
    storage("disk", "S1");
    for (const NameRow &r : kRows)
      put("disk/" + r.bytes, r.what);
    withSession(ctx, "E", [&] { shellScan(status, ctx, std::nullopt, {"disk"}); });
    real.clearEvents();
  }
  // The printed lines, as the pipe or the terminal gets their bytes.
  Lines run(bool terminal, const std::function<void()> &action) {
    real.outputTerminal = terminal;
    real.clearEvents();
    withSession(ctx, "E", action);
    Lines out;
    for (const std::string &l : real.lines())
      out.push_back(toOsBytes(l));
    return out;
  }
  void inStorage() {
    set_is_context(status, InStorage{"S1"});
    set_contextDir(status, "/");
  }
  void local() {
    set_is_context(status, Local{});
    set_localDir(status, path("disk"));
  }
};

std::string shown(const NameRow &r, bool terminal) { return terminal ? r.terminal : r.bytes; }

bool holds(const Lines &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(StoredNames, ReportsPrintTheDisksBytes) {
  StoredNames f;
  for (bool terminal : {false, true}) {
    f.local();
    const Lines fromDisk = f.run(terminal, [&] { shellListDirectory(f.status, f.ctx, ""); });
    f.inStorage();
    const Lines fromDb = f.run(terminal, [&] { shellListDirectory(f.status, f.ctx, "/"); });
    const Lines listed = f.run(terminal, [&] {
      for (const StorageFileEntry &e : listStorageContents(f.ctx, "S1"))
        f.ctx.putLine(showStorageFileEntry(e));
    });
    for (const NameRow &r : kRows) {
      SCOPED_TRACE(std::string(r.what) + (terminal ? ", terminal" : ", pipe"));
      const std::string name = shown(r, terminal);
      EXPECT_TRUE(holds(fromDisk, name)) << "local ls";
      EXPECT_TRUE(holds(fromDb, name)) << "ls in the storage";
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                              [&](const std::string &l) { return l.rfind(name + ": ", 0) == 0; }))
          << "--list";
      // The file's report, asked inside the storage and locally: where it
      // was seen and where it is, both read from the database.
      const Text typed = fromOsBytes(r.bytes);
      f.inStorage();
      const Lines info =
          f.run(terminal, [&] { shellInfoStorageFile(f.status, f.ctx, "S1", typed); });
      EXPECT_TRUE(holds(info, "Seen in S1\t" + name)) << "info --file in the storage";
      f.local();
      const Lines localInfo = f.run(terminal, [&] { shellInfoLocalFile(f.status, f.ctx, typed); });
      EXPECT_TRUE(holds(localInfo, "Seen in S1\t" + name)) << "info --file";
      EXPECT_TRUE(holds(localInfo, (terminal ? escapeForTerminal(fromOsBytes(f.path("disk")))
                                             : f.path("disk")) +
                                       "/" + name))
          << "Locally at";
      f.inStorage();
    }
  }
}

TEST(StoredNames, CompletionOffersTheDisksWordsAndTheyFindTheEntry) {
  StoredNames f;
  f.put("disk/dir\xFF/inner", "inner");
  withSession(f.ctx, "E", [&] { shellScan(f.status, f.ctx, std::nullopt, {"disk"}); });
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<ShellActions>());
  PathListings listings;
  auto complete = [&](bool terminal, const Text &left) {
    f.real.outputTerminal = terminal;
    return completeShellLine(grammar, listings, f.status, f.ctx, left).second;
  };
  std::vector<std::pair<std::string, std::string>> rows; // (bytes, terminal), as typed
  for (const NameRow &r : kRows)
    rows.emplace_back(r.bytes, r.terminal);
  rows.emplace_back("dir\xFF/inner", "dir\\377/inner");
  for (bool terminal : {false, true})
    for (const auto &[bytes, atTerminal] : rows) {
      SCOPED_TRACE(escapeForTerminal(fromOsBytes(bytes)) + (terminal ? ", terminal" : ", pipe"));
      const Text name = fromOsBytes(bytes);
      // Typed up to the last character: one candidate, the whole name.
      const Text left = "ls " + escapeWord(dropLastChars(name, 1));
      f.local();
      const auto fromDisk = complete(terminal, left);
      f.inStorage();
      const auto fromDb = complete(terminal, left);
      ASSERT_EQ(fromDb.size(), 1u);
      EXPECT_EQ(fromDb, fromDisk);
      EXPECT_EQ(fromDb[0].replacement, escapeWord(name));
      EXPECT_EQ(fromDb[0].display, terminal ? atTerminal : name);
      // The completed word, read back, names the stored entry.
      const Text word = unescapeWord(fromDb[0].replacement);
      EXPECT_EQ(f.run(terminal, [&] { shellListDirectory(f.status, f.ctx, word); }),
                Lines{terminal ? atTerminal : bytes});
      const Lines info =
          f.run(terminal, [&] { shellInfoStorageFile(f.status, f.ctx, "S1", word); });
      EXPECT_TRUE(holds(info, "Seen in S1\t" + (terminal ? atTerminal : bytes)));
    }
}

} // namespace
} // namespace gvm
