// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line of output as the file system that writes it gets it: its pieces,
// each saying how it is shown. Names, labels and failure texts come from
// disks the user does not control, so the writer, which alone knows whether
// its stream is a terminal, gives every line the one escaping there; a
// caller never escapes for itself, it only says which of its pieces are
// shown as they are.

#include "GVM/Text.hpp"

#include <cstdint>
#include <vector>

namespace gvm {

class OutputLine {
public:
  OutputLine() = default;
  // Plain text (a name, a path, a failure text): its bytes on a pipe or in a
  // file, escapeForTerminal at a terminal.
  OutputLine(Text plain); // NOLINT(google-explicit-constructor): every text is a line
  OutputLine(const char *plain);

  // Text a terminal shows safely as it is: a printed form (showText and its
  // kin hold no control character, and their backslashes are their own
  // escapes) or the line's own layout (the tab between two columns, the
  // line breaks of a report of several lines); any other control character
  // is still escaped at a terminal.
  static OutputLine printed(Text text);
  // A name in double quotes: its printed form (showText) on a pipe or in a
  // file, quoteForTerminal at a terminal, so it is escaped once.
  static OutputLine quoted(std::string_view name);

  OutputLine &operator+=(OutputLine other);
  friend OutputLine operator+(OutputLine a, OutputLine b) {
    a += std::move(b);
    return a;
  }

  // What a pipe or a file gets.
  Text pipeForm() const;
  // What a terminal gets: no control character, and every escape in it
  // reads back to the bytes of what it stands for, but the tabs and line
  // breaks of the printed pieces.
  Text terminalForm() const;
  Text form(bool terminal) const { return terminal ? terminalForm() : pipeForm(); }
  // The form of a report of several lines (the stop report): form(), but
  // at a terminal a plain piece keeps its line breaks, each of its lines
  // escaped (escapeLinesForTerminal).
  Text reportForm(bool terminal) const;
  // That form as the operating system is handed it (toOsBytes), copied once.
  std::string osBytes(bool terminal) const;

  // No piece at all (a default line), which a holder of an optional line
  // takes for none; a line of one empty text is not empty.
  bool isEmpty() const { return pieces_.empty(); }

  // The same pieces: shown alike everywhere.
  bool operator==(const OutputLine &) const = default;

private:
  enum class Kind : uint8_t { Plain, Printed, Quoted };
  struct Piece {
    Kind kind;
    Text text;
    bool operator==(const Piece &) const = default;
  };
  Text terminalForm(bool keepLineBreaks) const;
  std::vector<Piece> pieces_;
};

// A report on standard error (the stop report, a background task's failure
// line) as a terminal or a pipe gets it, as bytes: at a terminal its
// reportForm (each line of a plain piece escaped as every line written
// there is, a quoted name as everywhere else); elsewhere the bytes of its
// pipe form, a NUL as "\NUL" (a C string would end there).
std::string reportForStderr(const OutputLine &report, bool terminal);
// Writes it so, asking whether standard error is a terminal.
void putReportOnStderr(const OutputLine &report);

} // namespace gvm
