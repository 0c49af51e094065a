// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's line editor at a terminal (GNU readline behind this header;
// no other file includes it): the prompt, tab completion with a display
// text per candidate, history kept in memory across the shell's sessions
// (never in a file, empty at each start), and Ctrl-C at the prompt, which
// gives the Interrupted read. A hangup or SIGTERM at the prompt ends the
// input (endingSignal tells which). Outside a read these signals keep
// the actions the program came with, so they end the program during a
// command; one it came with ignored or blocked is left so at the prompt
// too (a resize excepted, which is taken where it came ignored). Ctrl-Z
// (SIGTSTP) at the prompt stops the program with the terminal's modes
// given back, and draws the line again once it is continued. A signal
// that comes with keys is taken before them, and one inside a paste ends
// the paste. The lines of a paste are given one by one, split where the
// grammar ends a line. The editor talks to the terminal the keys come
// from, also when the output given goes elsewhere.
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
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

class LineEditor final : public LineReader {
public:
  LineEditor(std::FILE *in, std::FILE *out, ShellCompletion completion);
  ~LineEditor() override;
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  ReadLine readLine(const Text &prompt, const InteractionStatus &status,
                    ActionContext &ctx) override;

  // SIGHUP or SIGTERM when one ended a read at the prompt (as the end of
  // input), else 0.
  int endingSignal() const { return endingSignal_; }

private:
  std::FILE *in_;
  std::FILE *out_;
  std::FILE *terminalOut_ = nullptr; // the terminal, when `out_` is none
  ShellCompletion completion_;
  int endingSignal_ = 0;
};

// Whether a line of only spaces and tabs (the empty one included): such a
// line goes to no history.
bool isBlankLine(std::string_view line);

// The longest common prefix of the texts that ends on a character
// boundary: completion never inserts part of a character.
Text commonCharPrefix(const std::vector<Text> &texts);

// The lines of a text the editor gave (a paste brings several): split at
// each line end that no backslash escapes, as the grammar reads a line (a
// backslash escaping a backslash escapes nothing more); an escaped line
// end, such as a completed name's, stays in its line. Always one line at
// least.
std::vector<std::string> linesOfEditedText(std::string_view text);

// A line as the editor shows the line under edit: a control character
// (C0 and DEL) in caret form ("^[" for ESC, "^?" for DEL), but a tab and
// a line end (an escaped one, which the editor breaks the line at); every
// other byte as it is.
std::string shownAsEdited(std::string_view line);

} // namespace gvm
