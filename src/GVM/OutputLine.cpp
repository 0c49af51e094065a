// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/OutputLine.hpp"

#include "GVM/Show.hpp"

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

Text OutputLine::terminalForm() const {
  Text out;
  for (const Piece &p : pieces_) {
    switch (p.kind) {
    case Kind::Plain:
      out += escapeForTerminal(p.text);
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

} // namespace gvm
