// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Words.hpp"

#include "GVM/Show.hpp"
#include "GVM/Utils/Time.hpp"

#include <algorithm>

namespace gvm {

// Each reader below is written out as a loop, with the outcomes (and the
// errors) of the character-by-character parser it stands for; no error is
// built for a character that is read.

namespace {

// The string literal of one backslash.
const Text *backslashLabel() {
  static const Text *const label = internText("\"\\\\\"");
  return label;
}

ParseError foundError(const ParseRun &r, const ParseState &s) {
  return ParseError{s.pos, MessageList{foundItem(r.peek(s))}};
}

bool isSpecial(char32_t c) { return c == ' ' || c == '\\' || c == '\t' || c == '\n'; }

Outcome<char32_t> wordTokenAt(const ParseRun &r, const ParseState &s) {
  if (!r.atEnd(s)) {
    char32_t c = r.at(s);
    if (c == '\\') {
      ParseState s1 = r.advance(s);
      if (!r.atEnd(s1)) {
        ParseState s2 = r.advance(s1);
        return okOutcome(true, r.at(s1), s2, unknownError(s2.pos));
      }
      // The escape needs a character after the backslash; the plain reading
      // fails at the backslash itself, nearer, so this error is the one kept.
      return errorOutcome<char32_t>(false, foundError(r, s1));
    }
    if (!isSpecial(c)) {
      ParseState s1 = r.advance(s);
      return okOutcome(true, c, s1, unknownError(s1.pos));
    }
  }
  StoredMessage found = foundItem(r.peek(s));
  return errorOutcome<char32_t>(
      false, ParseError{s.pos, MessageList{internedMessage(MessageKind::Expect, backslashLabel()),
                                           found, found}});
}

// Word characters for as long as there are any; the ok error is the one of
// the attempt that ended the run.
Outcome<Text> wordTokens(const ParseRun &r, const ParseState &s, bool atLeastOne) {
  Text word;
  ParseState at = s;
  for (;;) {
    auto o = wordTokenAt(r, at);
    if (!o.value) {
      if (at.offset == s.offset && atLeastOne)
        return errorOutcome<Text>(false, std::move(o.error));
      return okOutcome(at.offset != s.offset, std::move(word), at, std::move(o.error));
    }
    appendCodePoint(word, *o.value);
    at = o.state;
  }
}

// Characters other than the space, for as long as there are any.
Outcome<Text> idChars(const ParseRun &r, const ParseState &s, bool atLeastOne) {
  Text word;
  ParseState at = s;
  while (!r.atEnd(at) && r.at(at) != U' ') {
    appendCodePoint(word, r.at(at));
    at = r.advance(at);
  }
  ParseError stop = foundError(r, at);
  if (at.offset == s.offset && atLeastOne)
    return errorOutcome<Text>(false, std::move(stop));
  return okOutcome(at.offset != s.offset, std::move(word), at, std::move(stop));
}

// The completion of a one-word leaf: the partial word read by `partial`,
// then the end of the text: one hint at the column where the word begins.
template <class Partial>
Outcome<CompletionHints> hintAtEnd(const ParseRun &r, const ParseState &s, const Complete &kind,
                                   Partial &&partial) {
  CompletionHint hint{s.pos.column - 1, static_cast<int64_t>(s.offset), kind};
  return andThen(partial(r, s), [&](auto &&, const ParseState &s1) {
    return andThen(endOfInput(r, s1), [&](Unit, const ParseState &s2) {
      return pureOutcome(CompletionHints{hint}, s2);
    });
  });
}

bool isUnitLetter(char32_t c) {
  return c == 'k' || c == 'K' || c == 'm' || c == 'M' || c == 'g' || c == 'G';
}

} // namespace

Parser<char32_t> wordToken() { return Parser<char32_t>(wordTokenAt); }

Text escapeWord(std::string_view text) {
  Text out;
  // ASCII, the usual name, is its own code points: escaped byte by byte
  // (completion escapes every candidate of a directory).
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.reserve(text.size());
    for (char c : text) {
      if (isSpecial(static_cast<unsigned char>(c)))
        out += '\\';
      out += c;
    }
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (isSpecial(c))
      out += '\\';
    appendCodePoint(out, c);
  }
  return out;
}

Text unescapeWord(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (c == '\\') {
      if (i >= text.size())
        break;
      c = nextCodePoint(text, i);
    }
    appendCodePoint(out, c);
  }
  return out;
}

IParser<Text> keyword(Text word, std::optional<Text> help) {
  Complete kind = completeFixed({FixedWord{word, std::move(help)}});
  Parser<CompletionHints> completion([kind](const ParseRun &r, const ParseState &s) {
    return hintAtEnd(r, s, kind, [](const ParseRun &rr, const ParseState &ss) {
      return wordTokens(rr, ss, false);
    });
  });
  Parser<Text> value([word, cps = toCodePoints(word), expected = internText(showText(word))](
                         const ParseRun &r, const ParseState &s) {
    ParseState at = s;
    for (char32_t c : cps) {
      if (r.atEnd(at) || r.at(at) != c) {
        ParseError e{s.pos, MessageList{internedMessage(MessageKind::Expect, expected),
                                        foundItem(r.peek(at))}};
        return errorOutcome<Text>(at.offset != s.offset, std::move(e));
      }
      at = r.advance(at);
    }
    return okOutcome(at.offset != s.offset, word, at, unknownError(at.pos));
  });
  return IParser<Text>{std::move(completion), std::move(value)};
}

IParser<Text> idArgument(Complete kind) {
  Parser<CompletionHints> completion([kind = std::move(kind)](const ParseRun &r,
                                                              const ParseState &s) {
    return hintAtEnd(r, s, kind, [](const ParseRun &rr, const ParseState &ss) {
      return idChars(rr, ss, false);
    });
  });
  Parser<Text> value([](const ParseRun &r, const ParseState &s) { return idChars(r, s, true); });
  return IParser<Text>{std::move(completion), std::move(value)};
}

IParser<Text> pathArgument(Complete kind) {
  Parser<CompletionHints> completion([kind = std::move(kind)](const ParseRun &r,
                                                              const ParseState &s) {
    return hintAtEnd(r, s, kind, [](const ParseRun &rr, const ParseState &ss) {
      return andThen(wordTokens(rr, ss, false), [&](Text &&, const ParseState &s1) {
        // An escape whose character is not typed yet.
        if (!rr.atEnd(s1) && rr.at(s1) == U'\\') {
          ParseState s2 = rr.advance(s1);
          return okOutcome(true, Unit{}, s2, unknownError(s2.pos));
        }
        return okOutcome(
            false, Unit{}, s1,
            ParseError{s1.pos, MessageList{internedMessage(MessageKind::Expect, backslashLabel()),
                                           foundItem(rr.peek(s1))}});
      });
    });
  });
  Parser<Text> value([](const ParseRun &r, const ParseState &s) { return wordTokens(r, s, true); });
  return IParser<Text>{std::move(completion), std::move(value)};
}

IParser<Text> freeWord() {
  Parser<Text> value([](const ParseRun &r, const ParseState &s) {
    if (r.atEnd(s) || r.at(s) == U' ')
      return errorOutcome<Text>(false, foundError(r, s));
    ParseState at = r.advance(s);
    if (r.atEnd(at))
      return errorOutcome<Text>(true, foundError(r, at));
    size_t first = s.offset;
    while (!r.atEnd(at))
      at = r.advance(at);
    size_t begin = first, end = at.offset;
    while (begin < end && isSpaceChar(r.text[begin]))
      ++begin;
    while (end > begin && isSpaceChar(r.text[end - 1]))
      --end;
    return okOutcome(true, fromCodePoints(r.text.substr(begin, end - begin)), at,
                     foundError(r, at));
  });
  return IParser<Text>{noHints(), std::move(value)};
}

IParser<int64_t> sizeArgument() {
  Parser<CompletionHints> completion([](const ParseRun &, const ParseState &s) {
    return failOutcome<CompletionHints>(s, "No parse");
  });
  Parser<int64_t> value([](const ParseRun &r, const ParseState &s) {
    Text digits;
    ParseState at = s;
    while (!r.atEnd(at) && r.at(at) >= U'0' && r.at(at) <= U'9') {
      digits += static_cast<char>(r.at(at));
      at = r.advance(at);
    }
    ParseError stop = foundError(r, at);
    if (digits.empty())
      return errorOutcome<int64_t>(false, std::move(stop));
    auto read = okOutcome(true, std::move(digits), at, std::move(stop));
    return andThen(std::move(read), [&](Text &&word, const ParseState &s1) {
      auto unit = [&]() -> Outcome<Text> {
        if (!r.atEnd(s1) && isUnitLetter(r.at(s1))) {
          ParseState s2 = r.advance(s1);
          return okOutcome(true, Text(1, static_cast<char>(r.at(s1))), s2, unknownError(s2.pos));
        }
        return okOutcome(false, Text(), s1, foundError(r, s1));
      };
      return andThen(unit(), [&](Text &&letter, const ParseState &s2) {
        word += letter;
        // parseSize would stop the program on a size beyond 64 bits.
        if (auto n = readSize(word))
          return pureOutcome<int64_t>(*n, s2);
        auto refused = failOutcome<int64_t>(s2, "Invalid size " + word);
        refused.error.refusal = true;
        return refused;
      });
    });
  });
  return IParser<int64_t>{std::move(completion), std::move(value)};
}

} // namespace gvm
