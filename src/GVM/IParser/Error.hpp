// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Positions and parse errors of the command-language parsers, and the
// printed form of an error: the text the shell writes after
// "Unable to parse command ".
//
// A parse error is a position and an ordered list of messages. Lists are
// shared and immutable: merging two errors at one position joins their lists
// in constant time, which the long alternative chains of a grammar rely on.

#include "GVM/Text.hpp"

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace gvm {

// A place in a parsed text: line and column, both from 1. The source name of
// every shell parse is empty, so it is not kept.
struct SourcePos {
  int64_t line = 1;
  int64_t column = 1;
  auto operator<=>(const SourcePos &) const = default;
};

// The position after the character c: one column further, except that a tab
// moves to the next tab stop (columns 1, 9, 17, ...) and a newline to column
// 1 of the next line.
SourcePos updatePosChar(SourcePos p, char32_t c);

// Where a parser stands in its text: the code-point offset and the position.
struct ParseState {
  size_t offset = 0;
  SourcePos pos;
  bool operator==(const ParseState &) const = default;
};

// The kinds of message, in the order the printed form sorts them:
// SysUnExpect is the item a character reader found (a character as a
// one-character string literal, or empty text at the end of the input);
// UnExpect names an unexpected item; Expect what would have fitted; Message
// a plain text of a failing parser.
enum class MessageKind : uint8_t { SysUnExpect = 0, UnExpect = 1, Expect = 2, Message = 3 };

struct ErrorMessage {
  MessageKind kind = MessageKind::Message;
  Text text;
  bool operator==(const ErrorMessage &) const = default;
};

// How a message holds its text: made only when the error is printed, from
// a found character, or read from a text interned for the process (or owned
// by the list), so that the readers build their errors cheaply.
struct StoredMessage {
  enum class Form : uint8_t { Empty, Found, CharLiteral, Interned, Owned };
  MessageKind kind = MessageKind::Message;
  Form form = Form::Empty;
  char32_t ch = 0;            // Found, CharLiteral
  const Text *text = nullptr; // Interned, Owned
  Text render() const;
  bool emptyText() const;
  bool sameText(const StoredMessage &o) const;
};

// A text kept for the rest of the process (the same text gives the same
// pointer): the fixed words and labels of a grammar, built once.
const Text *internText(std::string_view text);

// An immutable, shared list of messages: a leaf holds up to three, an inner
// node joins two lists, so concatenation takes constant time.
class MessageList {
public:
  MessageList() = default;
  MessageList(std::initializer_list<ErrorMessage> messages);
  // At most three, none of the Owned form (the list makes those itself).
  MessageList(std::initializer_list<StoredMessage> messages);
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // The messages in order.
  std::vector<ErrorMessage> toVector() const;
  // The stored messages in order, valid while this list lives.
  std::vector<const StoredMessage *> stored() const;
  friend MessageList concat(MessageList a, MessageList b);

  struct Node; // (public for its allocator only)

private:
  std::shared_ptr<const Node> node_;
  size_t size_ = 0;
};

// The messages the readers report.
inline StoredMessage foundItem(std::optional<char32_t> c) { // SysUnExpect, "" at the end
  return c ? StoredMessage{MessageKind::SysUnExpect, StoredMessage::Form::Found, *c, nullptr}
           : StoredMessage{MessageKind::SysUnExpect, StoredMessage::Form::Empty, 0, nullptr};
}
inline StoredMessage unexpectedChar(char32_t c) { // UnExpect, as a character literal
  return StoredMessage{MessageKind::UnExpect, StoredMessage::Form::CharLiteral, c, nullptr};
}
inline StoredMessage internedMessage(MessageKind kind, const Text *text) {
  return StoredMessage{kind, StoredMessage::Form::Interned, 0, text};
}

struct ParseError {
  SourcePos pos;
  MessageList messages;
  // The refusal of a word that was read whole as a value (a size beyond 64
  // bits): it names what is wrong with the line better than the error of
  // another reading that went on by taking the word as something else.
  bool refusal = false;
};

// The error with no message at p (what an ok outcome usually carries).
inline ParseError unknownError(SourcePos p) { return ParseError{p, {}}; }
// An error holding the one message.
ParseError errorWith(SourcePos p, MessageKind kind, Text text);

// Merging an earlier error e1 with a later e2: the one with messages when
// only one has any; otherwise the refusal when only one is a refusal and
// they stand apart; otherwise the one at the greater position, and at equal
// positions e1's messages followed by e2's (a refusal when either is).
ParseError mergeError(ParseError e1, ParseError e2);

// A found character as the readers name it: a one-character string literal
// ("\"x\"", "\"\\t\"").
Text showFoundChar(char32_t c);

// "(line L, column C):" followed by "unknown parse error" for an error
// without messages, or else by these parts, each after a "\n", empty and
// repeated parts left out: "unexpected" and the first found item ("end of
// input" for empty text) when no UnExpect message is present; "unexpected"
// and the UnExpect texts; "expecting" and the Expect texts; the plain
// messages. A list drops empty and repeated texts and reads "a", "a or b",
// "a, b or c".
Text showParseError(const ParseError &e);
void showsParseError(std::string &out, const ParseError &e);

} // namespace gvm
