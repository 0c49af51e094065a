// SPDX-License-Identifier: GPL-3.0-or-later
// A scan of names that hold terminal control sequences: at a terminal its
// warnings, verbose lines and status show them escaped, while what it records
// and what a pipe gets are the names' own bytes.
#include "GVM/Actions/Files/ScanFixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace gvm {
namespace {

TEST(FilesScanAtATerminal, NamesAreEscapedOnlyWhereATerminalGetsThem) {
  const std::string title = "t\x1b]0;pwned\a y", clear = "f\x1b[2J x";
  for (bool terminal : {false, true}) {
    scantest::Scanner<> s;
    s.ctx.state()._st_verbosity._verb_tracing = true;
    s.fs.outputTerminal = terminal;
    s.fs.statusTerminal = terminal;
    s.storage("st", "S");
    s.file("st/" + title, "two");
    ASSERT_EQ(::mkfifo((s / ("st/" + clear)).c_str(), 0600), 0);
    s.scan({s / "st"});
    const Text st = s / "st";
    auto shown = [&](const Text &name) {
      return terminal ? escapeForTerminal(name) : name;
    };
    std::vector<std::string> events = s.fs.events();
    auto has = [&](const std::string &prefix) {
      return std::any_of(events.begin(), events.end(),
                         [&](const std::string &e) { return e.starts_with(prefix); });
    };
    EXPECT_TRUE(has("line Warning: " + shown(st + "/" + clear) + ": ")) << terminal;
    EXPECT_TRUE(has("line Adding " + shown(st + "/" + title))) << terminal;
    EXPECT_TRUE(has("status Adding " + shown(st + "/" + title))) << terminal;
    if (terminal) {
      for (const auto &e : events)
        EXPECT_EQ(e.find_first_of("\x1b\a"), std::string::npos) << e;
    }
    // Recorded as it is on disk, whatever the terminal was shown.
    EXPECT_EQ(s.latestFiles("S"), (scantest::Lines{".gvm-id 1", title + " 3"})) << terminal;
  }
}

} // namespace
} // namespace gvm
