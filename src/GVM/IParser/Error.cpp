// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Error.hpp"

#include "GVM/Show.hpp"

#include <algorithm>

namespace gvm {

// A leaf holds up to three messages (what one reader reports); an inner node
// is the concatenation of its two children.
struct MessageList::Node {
  ErrorMessage items[3];
  uint8_t count = 0;
  std::shared_ptr<const Node> left, right;
};

MessageList::MessageList(std::initializer_list<ErrorMessage> messages) {
  const ErrorMessage *it = messages.begin();
  while (it != messages.end()) {
    auto leaf = std::make_shared<Node>();
    while (it != messages.end() && leaf->count < 3)
      leaf->items[leaf->count++] = *it++;
    MessageList part;
    part.size_ = leaf->count;
    part.node_ = std::move(leaf);
    *this = concat(std::move(*this), std::move(part));
  }
}

MessageList concat(MessageList a, MessageList b) {
  if (a.empty())
    return b;
  if (b.empty())
    return a;
  auto node = std::make_shared<MessageList::Node>();
  node->left = std::move(a.node_);
  node->right = std::move(b.node_);
  MessageList out;
  out.size_ = a.size_ + b.size_;
  out.node_ = std::move(node);
  return out;
}

std::vector<ErrorMessage> MessageList::toVector() const {
  std::vector<ErrorMessage> out;
  out.reserve(size_);
  std::vector<const Node *> stack;
  if (node_)
    stack.push_back(node_.get());
  while (!stack.empty()) {
    const Node *n = stack.back();
    stack.pop_back();
    if (n->left) {
      stack.push_back(n->right.get());
      stack.push_back(n->left.get());
      continue;
    }
    for (uint8_t i = 0; i < n->count; ++i)
      out.push_back(n->items[i]);
  }
  return out;
}

SourcePos updatePosChar(SourcePos p, char32_t c) {
  if (c == '\n')
    return SourcePos{p.line + 1, 1};
  if (c == '\t')
    return SourcePos{p.line, p.column + 8 - (p.column - 1) % 8};
  return SourcePos{p.line, p.column + 1};
}

ParseError errorWith(SourcePos p, MessageKind kind, Text text) {
  return ParseError{p, MessageList{ErrorMessage{kind, std::move(text)}}};
}

ParseError mergeError(ParseError e1, ParseError e2) {
  if (e2.messages.empty() && !e1.messages.empty())
    return e1;
  if (e1.messages.empty() && !e2.messages.empty())
    return e2;
  if (e1.pos == e2.pos)
    return ParseError{e1.pos, concat(std::move(e1.messages), std::move(e2.messages))};
  return e1.pos > e2.pos ? std::move(e1) : std::move(e2);
}

Text showFoundChar(char32_t c) {
  Text one;
  appendCodePoint(one, c);
  return showText(one);
}

namespace {

// The texts without empty and repeated ones, first occurrences kept.
std::vector<Text> clean(std::vector<Text> texts) {
  std::vector<Text> out;
  for (auto &t : texts)
    if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end())
      out.push_back(std::move(t));
  return out;
}

Text commasOr(const std::vector<Text> &ms) {
  if (ms.empty())
    return {};
  if (ms.size() == 1)
    return ms[0];
  Text out;
  for (size_t i = 0; i + 1 < ms.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += ms[i];
  }
  out += " or ";
  out += ms.back();
  return out;
}

Text showMany(std::string_view prefix, const std::vector<const ErrorMessage *> &ms) {
  std::vector<Text> texts;
  for (const ErrorMessage *m : ms)
    texts.push_back(m->text);
  texts = clean(std::move(texts));
  if (texts.empty())
    return {};
  if (prefix.empty())
    return commasOr(texts);
  return Text(prefix) + " " + commasOr(texts);
}

} // namespace

void showsParseError(std::string &out, const ParseError &e) {
  out += "(line ";
  out += std::to_string(e.pos.line);
  out += ", column ";
  out += std::to_string(e.pos.column);
  out += "):";
  if (e.messages.empty()) {
    out += "unknown parse error";
    return;
  }
  std::vector<ErrorMessage> all = e.messages.toVector();
  std::stable_sort(all.begin(), all.end(),
                   [](const ErrorMessage &a, const ErrorMessage &b) { return a.kind < b.kind; });
  std::vector<const ErrorMessage *> byKind[4];
  for (const ErrorMessage &m : all)
    byKind[static_cast<int>(m.kind)].push_back(&m);
  const auto &sysUnExpect = byKind[0];
  const auto &unExpect = byKind[1];
  Text sysPart;
  if (unExpect.empty() && !sysUnExpect.empty()) {
    const Text &first = sysUnExpect.front()->text;
    sysPart = "unexpected " + (first.empty() ? Text("end of input") : first);
  }
  std::vector<Text> parts =
      clean({sysPart, showMany("unexpected", unExpect), showMany("expecting", byKind[2]),
             showMany("", byKind[3])});
  for (const Text &p : parts) {
    out += '\n';
    out += p;
  }
}

Text showParseError(const ParseError &e) {
  Text out;
  showsParseError(out, e);
  return out;
}

} // namespace gvm
