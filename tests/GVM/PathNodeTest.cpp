// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/PathNode.hpp"

#include "GVM.hpp"

#include "support/HexBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using Prio = std::optional<Priority>;
using Node = PathNode<Prio>;

// The precedence goes on to showsMaybe, so a present value nested in an outer form gets its
// parentheses there. The parameter order is the one showsPrecPathNode calls its value printer
// with.
void showPrio(std::string &out, int prec, const Prio &p) {
  showsMaybe(out, prec, p,
             [](std::string &o, int pr, const Priority &x) { showsPriority(o, pr, x); });
}
std::string show(const Node &n, int prec = 0) {
  std::string out;
  showsPrecPathNode(out, showPrio, prec, n);
  return out;
}

void putPrio(BeWriter &w, const Prio &p) { w.putOptional(p, putPriority); }
Prio getPrio(BeReader &r) { return r.getOptional(getPriority); }
void pokePrio(LeWriter &w, const Prio &p) { w.putOptional(p, pokePriority); }
Prio peekPrio(LeReader &r) { return r.getOptional(peekPriority); }
// Has to match what pokePrio writes: one tag byte when absent, tag plus constructor byte (2) for
// the unnumbered kinds, and those two plus an eight-byte integer (10) for a numbered one. The
// tests compare sizePathNode, which takes this function, with the real encoded length.
size_t sizePrio(const Prio &p) { return !p ? 1 : p->kind() == Priority::Kind::Numbered ? 10 : 2; }

Bytes be(const Node &n) {
  return beEncode([&](BeWriter &w) { putPathNode(w, putPrio, n); });
}
Bytes le(const Node &n) {
  return leEncode([&](LeWriter &w) { pokePathNode(w, pokePrio, n); });
}
// The value reader is passed in, so the trie reader knows nothing of priorities. The result holds
// either the node or the decode error, which the failure tests inspect.
auto fromBe(std::string_view b) {
  return runBe(b, [](BeReader &r) { return getPathNode<Prio>(r, getPrio); });
}
auto fromLe(std::string_view b) {
  return leDecode(b, [](LeReader &r) { return peekPathNode<Prio>(r, peekPrio); });
}

const Prio kThree = Priority::numbered(3);
const Prio kFive = Priority::numbered(5);

TEST(PathNode, KeysOfPaths) {
  using K = std::vector<Bytes>;
  struct Case {
    const char *path;
    K keys;
  };
  // Only a leading run of slashes becomes a key of its own, and it keeps its length, so "/a" and
  // "//a" start under different keys. Inner and trailing runs vanish. "." and ".." are ordinary
  // keys that are not resolved, and a backslash does not separate.
  std::vector<Case> cases = {
      {"", {}},
      {"/", {"/"}},
      {"/a/b", {"/", "a", "b"}},
      {"a/b/", {"a", "b"}},
      {"a//b", {"a", "b"}},
      {"//a", {"//", "a"}},
      {"./x/../y", {".", "x", "..", "y"}},
      {"\xC3\xA9", {"\xC3\xA9"}},
      {"a\\b", {"a\\b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathNodeKeys(c.path), c.keys);
  }
  // Trailing slashes are dropped from a component unless it consists of slashes alone: "ab//"
  // gives "ab", but "//" stays whole. Without that exception a root component would turn into an
  // empty key.
  EXPECT_EQ(pathComponentKey("a/"), "a");
  EXPECT_EQ(pathComponentKey("ab//"), "ab");
  EXPECT_EQ(pathComponentKey("//"), "//");
  EXPECT_EQ(pathComponentKey("x"), "x");
}

TEST(PathNode, PrintedForm) {
  Node t;
  setPathValue("a/b", t, kThree);
  EXPECT_EQ(show(t),
            "PathNode {_pn_val = Nothing, _pn_children = fromList [(\"a\",PathNode {_pn_val "
            "= Nothing, _pn_children = fromList [(\"b\",PathNode {_pn_val = Just (Priority "
            "3), _pn_children = fromList []})]})]}");
  Node e = emptyPathNode<Prio>();
  // Parentheses appear from precedence 11 on, so the same node at 10 prints bare. Together the two
  // checks fix the boundary.
  EXPECT_EQ(show(e, 11), "(PathNode {_pn_val = Nothing, _pn_children = fromList []})");
  EXPECT_EQ(show(e, 10), "PathNode {_pn_val = Nothing, _pn_children = fromList []}");

  Node r;
  r._pn_val = Priority::defaultPriority();
  // Setting an absent value still makes the child node, so the key shows up in the output with
  // Nothing. Its two bytes, C3 and A9, print as the decimal escapes 195 and 169.
  setPathValue("\xC3\xA9", r, Prio{});
  EXPECT_EQ(show(r),
            "PathNode {_pn_val = Just DefaultPriority, _pn_children = fromList "
            "[(\"\\195\\169\",PathNode {_pn_val = Nothing, _pn_children = fromList []})]}");

  std::string list;
  showsPathNodeList(list, showPrio, std::vector<Node>{e, e});
  EXPECT_EQ(list, "[" + show(e) + "," + show(e) + "]");
  list.clear();
  showsPathNodeList(list, showPrio, std::vector<Node>{});
  EXPECT_EQ(list, "[]");
}

TEST(PathNode, ChildrenInByteOrder) {
  Node t;
  // The keys go in against their final order. Bytes compare as unsigned: B is 0x42, a is 0x61,
  // "ab" follows its prefix "a", and 0xC3 comes last. A signed comparison would put the accented
  // key first.
  for (const char *p : {"\xC3\xA9", "ab", "a", "B"})
    setPathValue(p, t, kThree);
  std::vector<Bytes> keys;
  for (const auto &[k, c] : t._pn_children)
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<Bytes>{"B", "a", "ab", "\xC3\xA9"}));
}

TEST(PathNode, InsertAppliesTheFunctionOnceAndKeepsWhatItMakes) {
  Node t;
  t._pn_val = kFive;
  int calls = 0;
  insertPathNodeAt(
      "x/y/z",
      [&](Node) {
        // A function that was also run for the intermediate nodes x and y would push this count
        // above one.
        ++calls;
        return emptyPathNode<Prio>();
      },
      t);
  EXPECT_EQ(calls, 1);
  // The empty node and the nodes made on the way stay.
  EXPECT_EQ(show(t),
            "PathNode {_pn_val = Just (Priority 5), _pn_children = fromList [(\"x\",PathNode "
            "{_pn_val = Nothing, _pn_children = fromList [(\"y\",PathNode {_pn_val = "
            "Nothing, _pn_children = fromList [(\"z\",PathNode {_pn_val = Nothing, "
            "_pn_children = fromList []})]})]})]}");

  // The function replaces the node at the path, children and all; the nodes
  // above keep their values.
  setPathValue("x", t, kThree);
  // At this point y still holds z from the first insertion. The function ignores the node it is
  // given and returns one without children, so z must go while x keeps the value just set.
  insertPathNodeAt(
      "x/y",
      [](Node) {
        return Node{Priority::skip(), {}};
      },
      t);
  EXPECT_EQ(t._pn_val, kFive);
  EXPECT_EQ(t._pn_children.at("x")._pn_val, kThree);
  EXPECT_TRUE(t._pn_children.at("x")._pn_children.at("y")._pn_children.empty());

  // The empty path is the root.
  insertPathNodeAt(
      "",
      [](Node n) {
        // Here the function edits the node it receives instead of making a new one, which is why
        // the child x survives the change at the root.
        n._pn_val = Priority::asManyAsPossible();
        return n;
      },
      t);
  EXPECT_EQ(t._pn_val, Prio(Priority::asManyAsPossible()));
  EXPECT_EQ(t._pn_children.size(), 1u);
}

TEST(PathNode, SetKeepsChildren) {
  Node t;
  // Setting the child before its parent shows that the second call touches only the value of a.
  // Replacing the node, as insertPathNodeAt may do, would lose a/b.
  setPathValue("a/b", t, kThree);
  setPathValue("a", t, kFive);
  EXPECT_EQ(lookupPathValue(false, "a/b", t), kThree);
  EXPECT_EQ(lookupPathValue(false, "a", t), kFive);
  setPathValue("", t, kThree);
  EXPECT_EQ(lookupPathValue(false, "", t), kThree);
}

TEST(PathNode, Reads) {
  Node t;
  setPathValue("a", t, kFive);
  setPathValue("a/b", t, Prio{});
  setPathValue("a/b/c/d", t, kThree);
  // The keys are "/" and "a", so this value lives in a branch apart from the relative a, and
  // neither path can see the other's values.
  setPathValue("/a", t, Prio(Priority::skip()));
  struct Case {
    bool inherit;
    const char *path;
    Prio expected;
  };
  // With inherit, the deepest value present along the path wins: for a/b/c, b and c hold none, so
  // the 5 at a is returned, and a/b/c/d/e/f runs past the last node and keeps the 3 of d. Without
  // inherit, just the exact node counts, and a path with no node reads as absent.
  std::vector<Case> cases = {
      {true, "a/b/c", kFive},
      {false, "a/b/c", Prio{}},
      {false, "a/b", Prio{}},
      {true, "a/b", kFive},
      {true, "x", Prio{}},
      {false, "a", kFive},
      {true, "a/b/c/d", kThree},
      {true, "a/b/c/d/e/f", kThree},
      {false, "a/b/c/d/e", Prio{}},
      {true, "a//b/c/", kFive},
      {true, "/a/b", Prio(Priority::skip())},
      {true, "", Prio{}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.inherit ? " inherit" : ""));
    EXPECT_EQ(lookupPathValue(c.inherit, c.path, t), c.expected);
    // The getter of overPathNode must agree with lookupPathValue in every case, inherited or not.
    EXPECT_EQ(overPathNode(c.inherit, c.path).get(t), c.expected);
  }
  // A value at the root is the last fallback for inheriting reads, even on paths whose first
  // component has no node.
  t._pn_val = Priority::defaultPriority();
  EXPECT_EQ(lookupPathValue(true, "x/y", t), Prio(Priority::defaultPriority()));
  EXPECT_EQ(lookupPathValue(false, "x/y", t), Prio{});

  // Writing ignores inheritance: the value lands on the exact path q/r although the accessor was
  // made with inherit set, and q is created on the way without a value.
  overPathNode(true, "q/r").set(t, kThree);
  EXPECT_EQ(lookupPathValue(false, "q/r", t), kThree);
  EXPECT_EQ(lookupPathValue(false, "q", t), Prio{});
}

TEST(PathNode, EncodingExamples) {
  Node e;
  // One absent tag and an eight-byte child count make nine bytes. The little-endian form puts a
  // four-byte map marker between the two, which makes thirteen.
  EXPECT_EQ(test::spacedHex(be(e)), "00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(test::spacedHex(le(e)), "00 0A 4B 94 48 00 00 00 00 00 00 00 00");

  Node t;
  setPathValue("a", t, Prio(Priority::defaultPriority()));
  // After the root's tag and count come the key length 1, the key 61, the present tag 01 and the
  // priority's own byte, also 61, then the child's zero count. The two 61 bytes have nothing to do
  // with each other.
  EXPECT_EQ(test::spacedHex(be(t)),
            "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 61 01 61 00 00 00 00 "
            "00 00 00 00");
  EXPECT_EQ(test::spacedHex(le(t)),
            "00 0A 4B 94 48 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61 01 01 "
            "0A 4B 94 48 00 00 00 00 00 00 00 00");
  EXPECT_EQ(sizePathNode(sizePrio, t), le(t).size());

  // A list is an eight-byte count followed by the nodes back to back, with no separators.
  Bytes list = beEncode([&](BeWriter &w) { putListPathNode(w, putPrio, std::vector<Node>{e, e}); });
  EXPECT_EQ(test::spacedHex(list),
            "00 00 00 00 00 00 00 02 " + test::spacedHex(be(e)) + " " + test::spacedHex(be(e)));
}

TEST(PathNode, RoundTrips) {
  Node t;
  t._pn_val = Priority::skip();
  for (const char *p : {"/a/b", "a/b", "a/\xC3\xA9", "c/d/e/f", "B"})
    setPathValue(p, t, kThree);
  // An empty leaf is kept in the trie and must survive encoding too; a codec that pruned nodes
  // without values would fail the comparison.
  insertPathNodeAt(
      "z/empty", [](Node) { return Node{}; }, t);
  setPathValue("c", t, Prio(Priority::numbered(-9)));
  EXPECT_EQ(fromBe(be(t)), t);
  EXPECT_EQ(fromLe(le(t)), t);
  EXPECT_EQ(sizePathNode(sizePrio, t), le(t).size());
}

TEST(PathNode, ReaderFailures) {
  // Marker.
  auto bad = fromLe(Bytes(1, '\0') + Bytes(4, '\0') + Bytes(8, '\0'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().peekExMessage,
            "Expected marker for ascending Map / IntMap: 1217678090 but got: 0");
  // The marker has already been consumed when the mismatch is reported, so the eight count bytes
  // are what is left.
  EXPECT_EQ(bad.error().peekExBytesFromEnd, 8);
  // Optional tag.
  auto tag = fromLe(Bytes(1, '\x02') + le(Node{}).substr(1));
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().peekExMessage, "Sum tag invalid");
  // Any non-zero byte is present in the big-endian form.
  auto present = fromBe("\x07"
                        "a" +
                        Bytes(8, '\0'));
  // The input is a tag of 7, the priority byte "a" and a zero child count. The literal is split in
  // two because "\x07a" would be read as a single hex escape.
  ASSERT_TRUE(present);
  EXPECT_EQ(present->_pn_val, Prio(Priority::defaultPriority()));

  Node t;
  setPathValue("a/b/c", t, kThree);
  Bytes b = be(t), l = le(t);
  // Each proper prefix has to fail, from the empty one up to all but the last byte. A reader that
  // accepted one would take a cut file for a smaller trie.
  for (size_t n = 0; n < b.size(); ++n) {
    auto r = fromBe(std::string_view(b).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, "not enough bytes");
  }
  for (size_t n = 0; n < l.size(); ++n)
    ASSERT_FALSE(fromLe(std::string_view(l).substr(0, n))) << n;
}

TEST(PathNode, DamagedCountsAndRepeatedKeys) {
  auto beInt = [](int64_t v) { return beEncode([&](BeWriter &w) { w.putInt64(v); }); };
  // Children "b" then "a" then "b" again: ordered, the later "b" wins.
  Bytes in = Bytes(1, '\0') + beInt(3) + beInt(1) + "b" + Bytes(1, '\0') + beInt(0) + beInt(1) +
             "a" + Bytes(1, '\0') + beInt(0) + beInt(1) + "b" +
             "\x01"
             "z" +
             beInt(0);
  // The first "b" has no value and the last one has "z", which reads as asManyAsPossible. The map
  // ends up with two keys in order, and "b" holds the later entry's value.
  auto r = fromBe(in);
  ASSERT_TRUE(r);
  std::vector<Bytes> keys;
  for (const auto &[k, c] : r->_pn_children)
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<Bytes>{"a", "b"}));
  EXPECT_EQ(r->_pn_children.at("b")._pn_val, Prio(Priority::asManyAsPossible()));
  // Negative or huge counts: a failure, not a crash.
  for (int64_t count : {int64_t{-1}, INT64_MIN, int64_t{1} << 62}) {
    // One key follows and then the input ends, so reading children runs out of bytes. A negative
    // count must not pass for zero here: the node would then read successfully and the remaining
    // bytes go unnoticed.
    auto f = fromBe(Bytes(1, '\0') + beInt(count) + beInt(1) + "a");
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, "not enough bytes");
  }
  auto noChildren = fromLe(Bytes(1, '\0') + leEncode([](LeWriter &w) {
                             w.putMarker();
                             w.putInt64(-4);
                           }));
  // The little-endian reader differs from the big-endian one: a count below zero means no
  // children, and the result equals a default node.
  ASSERT_TRUE(noChildren);
  EXPECT_EQ(*noChildren, Node{});
}

TEST(PathNode, NestingIsBounded) {
  // Builds a single chain of nodes, depth levels below the root, with the value at its end. Keys
  // are passed as a span, so no path string has to be split.
  auto deep = [](size_t depth) {
    Node t;
    std::vector<Bytes> keys(depth, "d");
    setPathValue(std::span<const Bytes>(keys), t, kThree);
    return t;
  };
  Node ok = deep(kMaxPathNodeDepth);
  EXPECT_EQ(fromBe(be(ok)), ok);
  EXPECT_EQ(fromLe(le(ok)), ok);

  // The deepest trie under one node more (no update makes one).
  Bytes beDeeper = beEncode([&](BeWriter &w) {
    // This is the start of a node with no value and one child named "d". Appending the bytes of
    // the deepest accepted trie supplies that child, which puts its last node one level beyond the
    // limit.
    putPrio(w, std::nullopt);
    w.putInt64(1);
    w.putBytes("d");
  });
  Bytes leDeeper = leEncode([&](LeWriter &w) {
    pokePrio(w, std::nullopt);
    w.putMarker();
    w.putInt64(1);
    w.putBytes("d");
  });
  auto b = fromBe(beDeeper + be(ok));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, kPathNodeTooDeep);
  auto l = fromLe(leDeeper + le(ok));
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().peekExMessage, kPathNodeTooDeep);
}

} // namespace
} // namespace gvm
