// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The path-attribute trie: one node per path component, each with a value
// (in the system an optional Priority) and an ordered map from component key
// to child. The knowledge base keeps one per storage and reads the priority
// of a path as the value of the deepest node on the path that has one.
//
// A component key is the UTF-8 bytes of the component (the Text itself);
// children are ordered as unsigned bytes. Nothing prunes nodes: a node with
// the absent value and no children stays where it was created.
//
// Updates work in place on the trie they are given (copy it first to keep
// the old value); they rebuild nothing off the key path.
//
// Stored forms (children always in ascending key order):
//
//   BeEncoding of a node:
//     value        the value's own form; for an optional value 00 (absent)
//                  or 01 and the value (any non-zero byte reads as present)
//     count        8 bytes, big-endian signed
//     children     per child: key length (8, big-endian), key bytes, child
//   a list of nodes: 8-byte big-endian count, then the nodes
//
//   LeEncoding of a node:
//     value        the value's own form; optional: 00, or 01 and the value
//                  (any other first byte: "Sum tag invalid")
//     marker       4 bytes 0A 4B 94 48 (1217678090 little-endian)
//     count        8 bytes, little-endian signed
//     children     per child: key length (8, little-endian), key bytes, child
//
// Readers: a damaged input ends in the reader's failure (DecodeError
// "not enough bytes" / PeekException), never in a crash. A negative child
// count reads until the input runs out (big-endian) or as no children
// (little-endian); of two children with the same key the later wins; input
// out of key order still gives an ordered map. Nesting deeper than
// kMaxPathNodeDepth is refused ("PathNode nested too deeply"), and so is an
// update at a longer path (a broken invariant: only a damaged log holds one),
// so that every trie fits the stack of any thread when it is copied or
// compared. Freeing, printing and writing a trie never recurse.

#include "GVM/BeEncoding.hpp"
#include "GVM/Error.hpp"
#include "GVM/LeEncoding.hpp"
#include "GVM/Show.hpp"
#include "GVM/Text.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gvm {

template <class V> struct PathNode {
  using Children = std::map<Bytes, PathNode>;

  V _pn_val{};
  Children _pn_children;

  PathNode() = default;
  PathNode(V val, Children children) : _pn_val(std::move(val)), _pn_children(std::move(children)) {}
  PathNode(const PathNode &) = default;
  PathNode(PathNode &&) noexcept = default;
  PathNode &operator=(const PathNode &) = default;
  PathNode &operator=(PathNode &&o) noexcept {
    if (this != &o) {
      PathNode old(std::move(*this)); // freed without recursion
      _pn_val = std::move(o._pn_val);
      _pn_children = std::move(o._pn_children);
    }
    return *this;
  }
  // Without recursion: the children's maps are taken out one level after
  // the other, so that a map is destroyed only once its nodes hold no
  // children.
  ~PathNode() {
    if (_pn_children.empty())
      return;
    std::vector<Children> pending(1);
    pending.back().swap(_pn_children);
    while (!pending.empty()) {
      Children m = std::move(pending.back());
      pending.pop_back();
      for (auto &entry : m)
        if (!entry.second._pn_children.empty()) {
          pending.emplace_back();
          pending.back().swap(entry.second._pn_children);
        }
    }
  }

  bool operator==(const PathNode &) const = default;
};

// The deepest path of the system: a path of PATH_MAX (4096) bytes has at
// most 2048 components.
inline constexpr size_t kMaxPathNodeDepth = 2048;
inline constexpr std::string_view kPathNodeTooDeep = "PathNode nested too deeply";

// Fatal stop "Path too deep for a path trie: N components" when a path of
// `components` keys is deeper than kMaxPathNodeDepth.
inline void checkPathNodeDepth(size_t components) {
  if (components > kMaxPathNodeDepth)
    fatalError("Path too deep for a path trie: " + std::to_string(components) + " components");
}

// The node with the absent (default) value and no children: the empty trie.
template <class V> PathNode<V> emptyPathNode() { return PathNode<V>{}; }

// The key of one path piece: a trailing run of "/" is dropped unless the
// piece is made only of "/" ("a/" -> "a", "//" -> "//").
Bytes pathComponentKey(std::string_view piece);
// The keys of a path text's pieces, in order: "/a/b" -> "/", "a", "b";
// "a//b/" -> "a", "b"; "" -> none (the root).
std::vector<Bytes> pathNodeKeys(std::string_view path);

// Replaces the node at the key path by f(node) (f: PathNode -> PathNode,
// called exactly once), creating the missing nodes on the way with the
// absent value; the nodes on the way keep their values. A path deeper than
// kMaxPathNodeDepth: the fatal stop of checkPathNodeDepth, the trie unchanged.
template <class V, class F>
void insertPathNode(std::span<const Bytes> keys, F &&f, PathNode<V> &trie) {
  checkPathNodeDepth(keys.size());
  PathNode<V> *node = &trie;
  for (const Bytes &k : keys)
    node = &node->_pn_children[k];
  *node = f(std::move(*node));
}

// insertPathNode at the key path of a path text.
template <class V, class F> void insertPathNodeAt(std::string_view path, F &&f, PathNode<V> &trie) {
  insertPathNode(std::span<const Bytes>(pathNodeKeys(path)), std::forward<F>(f), trie);
}

// The value at the key path. Without inherit: the value of the node at the
// end of the path, absent when the path leads off the trie. With inherit:
// the value of the deepest node on the path (root included, walking as far
// as the children exist) whose value is present; absent when none has one.
namespace pathnode_detail {
// One walk for keys held as Bytes or as views (a view is copied into one
// scratch key for the searches).
template <class V, class Key>
V lookupPathValueIn(bool inherit, std::span<const Key> keys, const PathNode<V> &trie) {
  const PathNode<V> *node = &trie;
  const V *found = inherit && trie._pn_val ? &trie._pn_val : nullptr;
  [[maybe_unused]] Bytes scratch;
  for (const Key &k : keys) {
    const Bytes *key = nullptr;
    if constexpr (std::is_same_v<Key, Bytes>) {
      key = &k;
    } else {
      scratch.assign(k);
      key = &scratch;
    }
    auto it = node->_pn_children.find(*key);
    if (it == node->_pn_children.end())
      return inherit && found ? *found : V{};
    node = &it->second;
    if (inherit && node->_pn_val)
      found = &node->_pn_val;
  }
  if (!inherit)
    return node->_pn_val;
  return found ? *found : V{};
}
} // namespace pathnode_detail

template <class V>
V lookupPathValue(bool inherit, std::span<const Bytes> keys, const PathNode<V> &trie) {
  return pathnode_detail::lookupPathValueIn(inherit, keys, trie);
}
// The same for keys held as views.
template <class V>
V lookupPathValue(bool inherit, std::span<const std::string_view> keys, const PathNode<V> &trie) {
  return pathnode_detail::lookupPathValueIn(inherit, keys, trie);
}
template <class V> V lookupPathValue(bool inherit, std::string_view path, const PathNode<V> &trie) {
  auto keys = pathNodeKeys(path);
  return lookupPathValue(inherit, std::span<const Bytes>(keys), trie);
}

// Gives the node at the key path the value v, keeping its children and
// creating the missing nodes on the way.
template <class V> void setPathValue(std::span<const Bytes> keys, PathNode<V> &trie, V v) {
  insertPathNode(
      keys,
      [&](PathNode<V> n) {
        n._pn_val = std::move(v);
        return n;
      },
      trie);
}
template <class V> void setPathValue(std::string_view path, PathNode<V> &trie, V v) {
  auto keys = pathNodeKeys(path);
  setPathValue(std::span<const Bytes>(keys), trie, std::move(v));
}

// The accessor of the value at a path: read with lookupPathValue, write with
// setPathValue (the inherit flag plays no part in the write).
struct PathValueAccess {
  bool inherit;
  std::vector<Bytes> keys;

  template <class V> V get(const PathNode<V> &trie) const {
    return lookupPathValue(inherit, std::span<const Bytes>(keys), trie);
  }
  template <class V> void set(PathNode<V> &trie, V v) const {
    setPathValue(std::span<const Bytes>(keys), trie, std::move(v));
  }
};
inline PathValueAccess overPathNode(bool inherit, std::string_view path) {
  return PathValueAccess{inherit, pathNodeKeys(path)};
}

// ---------------------------------------------------------------- walking

namespace detail {
// Visits the trie depth first, children in key order, without recursion:
// enter(node) before a node's children, child(key, first) before each child
// is entered, leave(node, isRoot) after a node's children.
template <class V, class Enter, class Child, class Leave>
void walkPathNode(const PathNode<V> &root, Enter &&enter, Child &&child, Leave &&leave) {
  struct Frame {
    const PathNode<V> *node;
    typename PathNode<V>::Children::const_iterator next;
  };
  enter(root);
  std::vector<Frame> stack{{&root, root._pn_children.begin()}};
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next == f.node->_pn_children.end()) {
      leave(*f.node, stack.size() == 1);
      stack.pop_back();
      continue;
    }
    const auto &[key, sub] = *f.next;
    child(key, f.next == f.node->_pn_children.begin());
    ++f.next;
    enter(sub);
    stack.push_back(Frame{&sub, sub._pn_children.begin()});
  }
}
} // namespace detail

// ---------------------------------------------------------------- printing

// "PathNode {_pn_val = <v>, _pn_children = fromList [(<key>,<node>),...]}",
// in parentheses at precedence 11 or more. showVal(out, prec, value) prints
// a value (for an optional: showsMaybe).
template <class V, class ShowV>
void showsPrecPathNode(std::string &out, ShowV &&showVal, int prec, const PathNode<V> &node) {
  showParen(out, prec > kAppPrec, [&] {
    detail::walkPathNode(
        node,
        [&](const PathNode<V> &n) {
          out += "PathNode {_pn_val = ";
          showVal(out, 0, n._pn_val);
          out += ", _pn_children = fromList [";
        },
        [&](const Bytes &key, bool first) {
          if (!first)
            out += ',';
          out += '(';
          showsBytes(out, key);
          out += ',';
        },
        [&](const PathNode<V> &, bool root) { out += root ? "]}" : "]})"; });
  });
}
template <class V, class ShowV> std::string showPathNode(ShowV &&showVal, const PathNode<V> &node) {
  std::string out;
  showsPrecPathNode(out, showVal, 0, node);
  return out;
}
// "[node,...]".
template <class V, class ShowV>
void showsPathNodeList(std::string &out, ShowV &&showVal, const std::vector<PathNode<V>> &nodes) {
  showsList(out, nodes,
            [&](std::string &o, const PathNode<V> &n) { showsPrecPathNode(o, showVal, 0, n); });
}

// ---------------------------------------------------------------- big-endian

// putVal(writer, value), getVal(reader) -> value.
template <class V, class PutV>
void putPathNode(BeWriter &w, PutV &&putVal, const PathNode<V> &node) {
  detail::walkPathNode(
      node,
      [&](const PathNode<V> &n) {
        putVal(w, n._pn_val);
        w.putCount(n._pn_children.size());
      },
      [&](const Bytes &key, bool) { w.putBytes(key); }, [](const PathNode<V> &, bool) {});
}
template <class V, class PutV>
void putListPathNode(BeWriter &w, PutV &&putVal, const std::vector<PathNode<V>> &nodes) {
  w.putCount(nodes.size());
  for (const auto &n : nodes)
    putPathNode(w, putVal, n);
}

namespace detail {
// Reads a node without recursion: the nodes still being filled are kept on
// an explicit stack, each moved into its parent once its children are read.
// open(r, node) reads a node's value and child count; tooDeep(r) throws.
template <class V, class Reader, class Open, class TooDeep>
PathNode<V> readPathNodeIteratively(Reader &r, Open &&open, TooDeep &&tooDeep) {
  struct Pending {
    PathNode<V> node;
    int64_t left; // children still to read; negative: until the input ends
    Bytes key;    // the key under which the parent holds it
  };
  std::vector<Pending> stack;
  {
    Pending root{PathNode<V>{}, 0, Bytes()};
    root.left = open(r, root.node);
    stack.push_back(std::move(root));
  }
  for (;;) {
    if (stack.back().left == 0) {
      if (stack.size() == 1)
        return std::move(stack.back().node);
      Pending done = std::move(stack.back());
      stack.pop_back();
      auto &siblings = stack.back().node._pn_children;
      siblings.insert_or_assign(siblings.end(), std::move(done.key), std::move(done.node));
      continue;
    }
    if (stack.back().left > 0)
      --stack.back().left;
    if (stack.size() > kMaxPathNodeDepth)
      tooDeep(r);
    Pending child{PathNode<V>{}, 0, r.getBytes()};
    child.left = open(r, child.node);
    stack.push_back(std::move(child));
  }
}
} // namespace detail

// Reads a node whose values getVal(reader) reads (V given explicitly).
template <class V, class GetV> PathNode<V> getPathNode(BeReader &r, GetV &&getVal) {
  return detail::readPathNodeIteratively<V>(
      r,
      [&](BeReader &rr, PathNode<V> &n) -> int64_t {
        n._pn_val = getVal(rr);
        return rr.getInt64();
      },
      [](BeReader &rr) { rr.failAt(std::string(kPathNodeTooDeep), rr.offset()); });
}

// ---------------------------------------------------------------- little-endian

// sizeVal(value) -> bytes of the value's form.
template <class V, class SizeV> size_t sizePathNode(SizeV &&sizeVal, const PathNode<V> &node) {
  size_t n = 0;
  detail::walkPathNode(
      node, [&](const PathNode<V> &x) { n += sizeVal(x._pn_val) + 12; },
      [&](const Bytes &key, bool) { n += 8 + key.size(); }, [](const PathNode<V> &, bool) {});
  return n;
}

// pokeVal(writer, value).
template <class V, class PokeV>
void pokePathNode(LeWriter &w, PokeV &&pokeVal, const PathNode<V> &node) {
  detail::walkPathNode(
      node,
      [&](const PathNode<V> &n) {
        pokeVal(w, n._pn_val);
        w.putMarker();
        w.putCount(n._pn_children.size());
      },
      [&](const Bytes &key, bool) { w.putBytes(key); }, [](const PathNode<V> &, bool) {});
}

template <class V, class PeekV> PathNode<V> peekPathNode(LeReader &r, PeekV &&peekVal) {
  return detail::readPathNodeIteratively<V>(
      r,
      [&](LeReader &rr, PathNode<V> &n) -> int64_t {
        n._pn_val = peekVal(rr);
        rr.getMarker();
        int64_t count = rr.getInt64();
        return count > 0 ? count : 0;
      },
      [](LeReader &rr) { rr.failHere(std::string(kPathNodeTooDeep)); });
}

} // namespace gvm
