// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running command parsers on test texts (ASCII or UTF-8).

#include "GVM/IParser.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gvm::test {

// Decodes test texts, runs either side of a command parser on them and turns outcomes, errors and
// hints into strings that tables can hold.
inline std::u32string cps(std::string_view utf8) { return toCodePoints(utf8); }

// The text is decoded before parsing, so the two bytes of an accented letter reach the parser as
// one character.
template <class T> Outcome<T> runOn(const Parser<T> &p, std::string_view text, ParseContext c = {}) {
  return runParser(p, cps(text), c);
}
template <class T> Outcome<T> valueOn(const IParser<T> &p, std::string_view text, ParseContext c = {}) {
  return runOn(p.valueParser, text, c);
}
// Runs only the completion side; a success here says nothing about the value parser on the same
// text.
template <class T>
Outcome<CompletionHints> hintsOn(const IParser<T> &p, std::string_view text, ParseContext c = {}) {
  return runOn(p.completionParser, text, c);
}

inline std::string shown(const ParseError &e) { return showParseError(e); }

// "ok"/"fail", consumed or empty: the four outcomes, for tables.
template <class T> std::string kindOf(const Outcome<T> &o) {
  return std::string(o.ok() ? "ok" : "fail") + (o.consumed ? " consumed" : " empty");
}

// Keeps the order of the hints, so expected lists must name them in that order.
inline std::vector<std::string> shownHints(const CompletionHints &hs) {
  std::vector<std::string> out;
  for (const auto &h : hs)
    out.push_back(showCompletionHint(h));
  return out;
}

inline ErrorMessage sysUnExpect(Text t) { return {MessageKind::SysUnExpect, std::move(t)}; }
inline ErrorMessage unExpect(Text t) { return {MessageKind::UnExpect, std::move(t)}; }
inline ErrorMessage expect(Text t) { return {MessageKind::Expect, std::move(t)}; }
inline ErrorMessage message(Text t) { return {MessageKind::Message, std::move(t)}; }

} // namespace gvm::test
