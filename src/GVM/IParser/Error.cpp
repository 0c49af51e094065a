// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/IParser/Error.hpp"

#include "GVM/Show.hpp"

#include "GVM/Error.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace gvm {

// Keeps parse errors as shared message lists and makes their text mostly when it is printed. Lists
// start as leaves or single owned messages, mergeError joins or chooses between them, and
// showsParseError flattens the result through stored() before grouping and rendering it. Nodes
// come from per-thread block pools and are not changed once a list holds them. Interned texts sit
// in one process-wide set behind a mutex, so equal texts share an address.
const Text *internText(std::string_view text) {
  static std::mutex lock;
  // Set nodes do not move on insertion, so a returned address stays valid; std::less<> allows
  // lookup without first building a Text.
  static std::set<Text, std::less<>> texts;
  std::lock_guard<std::mutex> hold(lock);
  auto it = texts.find(text);
  if (it == texts.end())
    it = texts.emplace(text).first;
  return &*it;
}

Text StoredMessage::render() const {
  switch (form) {
  case Form::Empty:
    return {};
  case Form::Found:
    return showFoundChar(ch);
  case Form::CharLiteral:
    return showChar(ch);
  case Form::Interned:
  case Form::Owned:
    return *text;
  }
  return {};
}

bool StoredMessage::emptyText() const {
  return form == Form::Empty || ((form == Form::Interned || form == Form::Owned) && text->empty());
}

bool StoredMessage::sameText(const StoredMessage &o) const {
  if (form == o.form) {
    switch (form) {
    case Form::Empty:
      return true;
    case Form::Found:
    case Form::CharLiteral:
      return ch == o.ch;
    case Form::Interned: // one pointer per interned text
      return text == o.text;
    case Form::Owned:
      return *text == *o.text;
    }
  }
  // Different forms can still print alike: a Found space renders as a quoted space, the same text
  // as an interned label of that spelling.
  return render() == o.render();
}

// A leaf of up to three messages, one message with a text of its own, or
// the join of two lists.
struct MessageList::Node {
  // Tells stored() which derived node to cast to, as the nodes have no virtual functions.
  enum class Shape : uint8_t { Leaf, Owned, Join } shape;
};

namespace {

struct LeafNode : MessageList::Node {
  uint8_t count = 0;
  StoredMessage items[3];
};
// The item points at the text beside it, so a node must stay where it was built; copying one would
// leave the copy pointing into the original.
struct OwnedNode : MessageList::Node {
  Text owned;
  StoredMessage item;
};
struct JoinNode : MessageList::Node {
  std::shared_ptr<const MessageList::Node> left, right;
};

} // namespace

namespace {

// Nodes come and go by the dozen on every parsed line, more at once than the
// allocator's per-thread caches hold; blocks of one size are kept on a
// per-thread free list instead.
template <size_t Size> class BlockPool {
public:
  BlockPool() = default;
  BlockPool(const BlockPool &) = delete;
  BlockPool &operator=(const BlockPool &) = delete;
  ~BlockPool() {
    while (head_) {
      Free *next = head_->next;
      ::operator delete(head_);
      head_ = next;
    }
  }
  void *get() {
    if (!head_)
      return ::operator new(Size);
    Free *f = head_;
    head_ = f->next;
    --count_;
    return f;
  }
  void put(void *p) {
    // Caps what an idle thread holds on to; beyond kKept blocks, memory goes back to the heap.
    if (count_ >= kKept) {
      ::operator delete(p);
      return;
    }
    // The link is written into the freed block itself, so the list needs no memory of its own;
    // hence the size check below.
    head_ = new (p) Free{head_};
    ++count_;
  }

private:
  static constexpr size_t kKept = 4096;
  struct Free {
    Free *next;
  };
  static_assert(Size >= sizeof(Free));
  Free *head_ = nullptr;
  size_t count_ = 0;
};

// The calling thread's pool, none once the thread's pools are gone (a list
// freed later gives its blocks straight back).
template <size_t Size> BlockPool<Size> *blockPool() {
  // A plain pointer has no destructor, so it can still be read during thread exit after owner is
  // gone, when it is null and callers fall back to the heap.
  thread_local BlockPool<Size> *live = nullptr;
  thread_local struct Owner {
    Owner() { live = new BlockPool<Size>(); }
    ~Owner() {
      delete live;
      live = nullptr;
    }
  } owner;
  return live;
}

template <class T> struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  // allocate_shared converts the allocator to its own block type, which holds the node and the
  // reference counts, so the pool's size is that of the whole block, not of N.
  template <class U> PoolAllocator(const PoolAllocator<U> &) {}
  T *allocate(size_t n) {
    BlockPool<sizeof(T)> *pool = blockPool<sizeof(T)>();
    if (n != 1 || !pool)
      return std::allocator<T>().allocate(n);
    return static_cast<T *>(pool->get());
  }
  // Uses the pool of the freeing thread, which may not be the one that allocated. That works
  // because pooled blocks are individual operator new allocations.
  void deallocate(T *p, size_t n) {
    BlockPool<sizeof(T)> *pool = blockPool<sizeof(T)>();
    if (n != 1 || !pool) {
      std::allocator<T>().deallocate(p, n);
      return;
    }
    pool->put(p);
  }
  template <class U> bool operator==(const PoolAllocator<U> &) const { return true; }
};

// The shared_ptr is made for the concrete N, so the right destructor runs even after conversion to
// a pointer to Node.
template <class N> std::shared_ptr<N> newNode(MessageList::Node::Shape shape) {
  auto n = std::allocate_shared<N>(PoolAllocator<N>());
  n->shape = shape;
  return n;
}

} // namespace

// Builds one node per message and joins from the left: a, b, c becomes Join(Join(a, b), c).
MessageList::MessageList(std::initializer_list<ErrorMessage> messages) {
  for (const ErrorMessage &m : messages) {
    auto node = newNode<OwnedNode>(Node::Shape::Owned);
    node->owned = m.text;
    // The address stays good after the move below, which moves only the shared_ptr.
    node->item = StoredMessage{m.kind, StoredMessage::Form::Owned, 0, &node->owned};
    MessageList one;
    one.node_ = std::move(node);
    one.size_ = 1;
    *this = concat(std::move(*this), std::move(one));
  }
}

MessageList::MessageList(std::initializer_list<StoredMessage> messages) {
  if (messages.size() == 0)
    return;
  if (messages.size() > 3)
    fatalError("MessageList: more than three stored messages in a leaf");
  auto leaf = newNode<LeafNode>(Node::Shape::Leaf);
  for (const StoredMessage &m : messages)
    leaf->items[leaf->count++] = m;
  // Must come before the move, which empties leaf.
  size_ = leaf->count;
  node_ = std::move(leaf);
}

// An empty side adds no node, so a join never has a null child; stored() relies on this when it
// pushes children unchecked.
MessageList concat(MessageList a, MessageList b) {
  if (a.empty())
    return b;
  if (b.empty())
    return a;
  auto node = newNode<JoinNode>(MessageList::Node::Shape::Join);
  node->left = std::move(a.node_);
  node->right = std::move(b.node_);
  MessageList out;
  out.size_ = a.size_ + b.size_;
  out.node_ = std::move(node);
  return out;
}

std::vector<const StoredMessage *> MessageList::stored() const {
  std::vector<const StoredMessage *> out;
  out.reserve(size_);
  // An explicit stack keeps the walk from recursing through long chains of joins.
  std::vector<const Node *> stack;
  if (node_)
    stack.push_back(node_.get());
  while (!stack.empty()) {
    const Node *n = stack.back();
    stack.pop_back();
    switch (n->shape) {
    case Node::Shape::Join: {
      const auto *j = static_cast<const JoinNode *>(n);
      // Right goes on first so that left is popped first, which keeps the messages in order.
      stack.push_back(j->right.get());
      stack.push_back(j->left.get());
      break;
    }
    case Node::Shape::Owned:
      out.push_back(&static_cast<const OwnedNode *>(n)->item);
      break;
    case Node::Shape::Leaf: {
      const auto *l = static_cast<const LeafNode *>(n);
      for (uint8_t i = 0; i < l->count; ++i)
        out.push_back(&l->items[i]);
      break;
    }
    }
  }
  return out;
}

// Renders copies, so the result outlives the list, unlike that of stored().
std::vector<ErrorMessage> MessageList::toVector() const {
  std::vector<ErrorMessage> out;
  for (const StoredMessage *m : stored())
    out.push_back(ErrorMessage{m->kind, m->render()});
  return out;
}

SourcePos updatePosChar(SourcePos p, char32_t c) {
  if (c == '\n')
    return SourcePos{p.line + 1, 1};
  // From column 3 this gives 3 + 8 - 2 = 9, and from column 9 it gives 9 + 8 - 0 = 17.
  if (c == '\t')
    return SourcePos{p.line, p.column + 8 - (p.column - 1) % 8};
  return SourcePos{p.line, p.column + 1};
}

ParseError errorWith(SourcePos p, MessageKind kind, Text text) {
  // An empty text still counts as a message, so mergeError prefers this error to one with no
  // messages, though a plain empty message prints nothing.
  if (text.empty())
    return ParseError{p, MessageList{StoredMessage{kind, StoredMessage::Form::Empty, 0, nullptr}}};
  return ParseError{p, MessageList{ErrorMessage{kind, std::move(text)}}};
}

ParseError mergeError(ParseError e1, ParseError e2) {
  if (e2.messages.empty() && !e1.messages.empty())
    return e1;
  if (e1.messages.empty() && !e2.messages.empty())
    return e2;
  if (e1.pos == e2.pos)
    return ParseError{e1.pos, concat(std::move(e1.messages), std::move(e2.messages)),
                      e1.refusal || e2.refusal};
  // Position does not count here: a refusal at column 5 beats an ordinary error at column 9.
  if (e1.refusal != e2.refusal)
    return e1.refusal ? std::move(e1) : std::move(e2);
  return e1.pos > e2.pos ? std::move(e1) : std::move(e2);
}

Text showFoundChar(char32_t c) {
  // Printable ASCII needs no escaping and is quoted directly; quotes, backslashes and the rest go
  // through showText.
  if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
    Text quoted = "\"\"";
    quoted.insert(quoted.begin() + 1, static_cast<char>(c));
    return quoted;
  }
  Text one;
  appendCodePoint(one, c);
  return showText(one);
}

namespace {

// "a", "a or b", "a, b or c" over the texts of the messages, empty and
// repeated texts left out (the first occurrence stays).
Text showMany(std::string_view prefix, const std::vector<const StoredMessage *> &ms) {
  std::vector<const StoredMessage *> kept;
  for (const StoredMessage *m : ms) {
    if (m->emptyText())
      continue;
    bool repeated = false;
    for (const StoredMessage *k : kept)
      if (k->sameText(*m)) {
        repeated = true;
        break;
      }
    if (!repeated)
      kept.push_back(m);
  }
  if (kept.empty())
    return {};
  Text out(prefix);
  if (!prefix.empty())
    out += ' ';
  for (size_t i = 0; i < kept.size(); ++i) {
    // With three texts, the second follows a comma and the third follows "or".
    if (i > 0)
      out += i + 1 == kept.size() ? " or " : ", ";
    out += kept[i]->render();
  }
  return out;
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
  // Grouped by kind, each kind in its order (a stable sort by kind).
  std::vector<const StoredMessage *> byKind[4];
  for (const StoredMessage *m : e.messages.stored())
    byKind[static_cast<int>(m->kind)].push_back(m);
  const auto &sysUnExpect = byKind[0];
  Text parts[4];
  // A found item is only a fallback for a missing UnExpect message, and only the first one is
  // printed.
  if (byKind[1].empty() && !sysUnExpect.empty()) {
    const StoredMessage *first = sysUnExpect.front();
    parts[0] = "unexpected " + (first->emptyText() ? Text("end of input") : first->render());
  }
  parts[1] = showMany("unexpected", byKind[1]);
  parts[2] = showMany("expecting", byKind[2]);
  parts[3] = showMany("", byKind[3]);
  // If no part has text, as with a lone empty plain message, the output ends after the position
  // and its colon.
  for (int i = 0; i < 4; ++i) {
    if (parts[i].empty() || std::find(parts, parts + i, parts[i]) != parts + i)
      continue;
    out += '\n';
    out += parts[i];
  }
}

Text showParseError(const ParseError &e) {
  Text out;
  showsParseError(out, e);
  return out;
}

} // namespace gvm
