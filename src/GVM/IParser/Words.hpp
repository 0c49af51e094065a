// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The leaves of the command language: the characters of a shell word,
// fixed words, identifiers, paths, labels and sizes.
//
// Words are separated by spaces (U+0020) only, by the sequencing of
// GVM/IParser/IParser.hpp; no leaf but freeWord takes a space. A leaf that
// offers a hint yields exactly one, at the column where its word begins,
// whatever has been typed of the word; choosing the candidates that fit is
// the completion's work.

#include "GVM/IParser/IParser.hpp"

#include <optional>
#include <string_view>

namespace gvm {

// One character of a shell word: a backslash and the character after it
// stand for that character; otherwise any character but space, backslash,
// tab and newline. Fails empty at those, at the end of the input and at a
// backslash that ends the input (the found item, and the expectation of a
// backslash "\"\\\\\"").
Parser<char32_t> wordToken();

// A backslash before every space, backslash, tab and newline.
Text escapeWord(std::string_view text);
// The inverse: a backslash and the character after it give that character;
// a backslash that ends the text is dropped.
Text unescapeWord(std::string_view text);

// A fixed word, yielding itself. Value: the word's characters exactly (case
// and backslashes as they are); a first character that differs, or the end
// of the input, fails empty, a later one fails consumed; both at the word's
// start, expecting the word quoted and naming the character found. Nothing
// after the word is examined. Completion: the partial word at the cursor
// (word characters, not compared with the word) then the end of the text:
// the hint CompleteFixed [(word, help)].
IParser<Text> keyword(Text word, std::optional<Text> help = std::nullopt);

// A storage, environment or file id or a time word: one or more characters
// other than the space, taken as typed (no escapes). At a space or the end
// it fails empty, naming the item found. Completion: the hint `kind` while
// the text ends in the word.
IParser<Text> idArgument(Complete kind);

// A path word: one or more word characters, escapes resolved. Completion:
// the hint `kind` while the text ends in the word, a lone backslash at its
// end included.
IParser<Text> pathArgument(Complete kind);
inline IParser<Text> contextPathArgument() { return pathArgument(CompletePath); }
inline IParser<Text> localPathArgument() { return pathArgument(CompleteLocalPath); }
inline IParser<Text> contextDirArgument() { return pathArgument(CompleteDir); }
inline IParser<Text> localDirArgument() { return pathArgument(CompleteLocalDir); }

// A label: a first character other than the space, then one or more
// characters of any kind up to the end of the line, white space (ASCII and
// the Unicode space separators) trimmed at both ends; no escapes. So a label
// has two characters at least. Completion: noHints.
IParser<Text> freeWord();

// A size: one or more digits 0-9 and at most one unit letter of "kKmMgG"
// (1000, 1000000, 1000000000; parseSize's reading). A character after the
// digits that is no unit letter is left to what follows. A size beyond 64
// bits fails just after its word with "Invalid size " and the word, a
// refusal (ParseError): that error wins over those of other readings.
// Completion: fails at once with "No parse", so no hint ever comes from it.
IParser<int64_t> sizeArgument();

} // namespace gvm
