// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/OutputLine.hpp"

#include "GVM/Show.hpp"

#include <cstdio>
#include <unistd.h>

namespace gvm {

OutputLine::OutputLine(Text plain) { pieces_.push_back({Kind::Plain, std::move(plain)}); }

OutputLine::OutputLine(const char *plain) : OutputLine(Text(plain)) {}

OutputLine OutputLine::printed(Text text) {
  OutputLine line;
  line.pieces_.push_back({Kind::Printed, std::move(text)});
  return line;
}

OutputLine OutputLine::quoted(std::string_view name) {
  OutputLine line;
  line.pieces_.push_back({Kind::Quoted, Text(name)});
  return line;
}

OutputLine &OutputLine::operator+=(OutputLine other) {
  if (pieces_.empty()) {
    pieces_ = std::move(other.pieces_);
    return *this;
  }
  for (Piece &p : other.pieces_) {
    // Two plain pieces are one: a line built by many appends stays short.
    if (p.kind == Kind::Plain && pieces_.back().kind == Kind::Plain)
      pieces_.back().text += p.text;
    else
      pieces_.push_back(std::move(p));
  }
  return *this;
}

Text OutputLine::pipeForm() const {
  if (pieces_.size() == 1 && pieces_[0].kind != Kind::Quoted)
    return pieces_[0].text;
  Text out;
  for (const Piece &p : pieces_) {
    if (p.kind == Kind::Quoted)
      showsText(out, p.text);
    else
      out += p.text;
  }
  return out;
}

std::string OutputLine::osBytes(bool terminal) const {
  if (!terminal && pieces_.size() == 1 && pieces_[0].kind != Kind::Quoted)
    return toOsBytes(pieces_[0].text);
  return toOsBytes(form(terminal));
}

Text OutputLine::terminalForm() const { return terminalForm(false); }

Text OutputLine::reportForm(bool terminal) const {
  return terminal ? terminalForm(true) : pipeForm();
}

Text OutputLine::terminalForm(bool keepLineBreaks) const {
  Text out;
  for (const Piece &p : pieces_) {
    switch (p.kind) {
    case Kind::Plain:
      out += keepLineBreaks ? escapeLinesForTerminal(p.text) : escapeForTerminal(p.text);
      break;
    case Kind::Printed:
      // Escapes only what a printed form never holds: a piece said to be
      // one by mistake still hands the terminal no control character.
      out += escapeLayoutForTerminal(p.text);
      break;
    case Kind::Quoted:
      out += quoteForTerminal(p.text);
      break;
    }
  }
  return out;
}

std::string reportForStderr(const OutputLine &report, bool terminal) {
  std::string bytes = toOsBytes(report.reportForm(terminal));
  if (terminal)
    return bytes; // a NUL there is "\000"
  // A NUL would end the report early when written as a C string: it is
  // written as "\NUL", as printed texts write it.
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\0')
      out += "\\NUL";
    else
      out += c;
  }
  return out;
}

void putReportOnStderr(const OutputLine &report) {
  // Asked at each report: a background task may report before the run's
  // file system is made.
  std::fputs(reportForStderr(report, ::isatty(STDERR_FILENO) == 1).c_str(), stderr);
}

} // namespace gvm
