// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's line editor at a terminal (GNU readline behind this header;
// no other file includes it): the prompt, tab completion with a display
// text per candidate, history kept in memory across the shell's sessions
// (never in a file, empty at each start), and Ctrl-C at the prompt, which
// gives the Interrupted read. Outside a read SIGINT keeps its default
// action, so Ctrl-C during a command ends the program.
//
// Readline's own filename completion and quoting are off; a single
// finished candidate is followed by a space, a directory by nothing.
// Nothing leaves readline's callbacks: an I/O failure while completing
// gives no candidates, a fatal stop is held and thrown again once readline
// has given the terminal back.
//
// One editor at a time (readline's state is global).

#include "GVM/Interactive/Shell.hpp"

#include <cstdio>

namespace gvm {

class LineEditor final : public LineReader {
public:
  LineEditor(std::FILE *in, std::FILE *out, ShellCompletion completion);
  ~LineEditor() override;
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  ReadLine readLine(const Text &prompt, const InteractionStatus &status,
                    ActionContext &ctx) override;

private:
  std::FILE *in_;
  std::FILE *out_;
  ShellCompletion completion_;
};

// Whether a line of only spaces and tabs (the empty one included): such a
// line goes to no history.
bool isBlankLine(std::string_view line);

} // namespace gvm
