// SPDX-License-Identifier: GPL-3.0-or-later
// Story trees and path tries as deep as the bound on stored trees: every walk
// over them (comparing, copying, printing, encoding, reading, freeing) fits
// on the stack of an ordinary thread, under the sanitizers too; a path one
// component deeper is a broken invariant where it is applied.
#include "GVM/Knowledge/KnowledgeFixture.hpp"

#include "GVM/StoryTree.hpp"
#include "support/DefaultStack.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <vector>

namespace gvm {
namespace {

using namespace gvm::test;
using Tree = StoryTree<int64_t>;
using Prio = std::optional<Priority>;
using Trie = PathNode<Prio>;

// "d/d/.../d" of n components.
std::string deepPath(size_t n) {
  // No slash leads or trails: 3 gives "d/d/d", and 0 gives the empty string.
  std::string p;
  for (size_t i = 0; i < n; ++i)
    p += i ? "/d" : "d";
  return p;
}

// The payload codecs for the story trees. Each writes or reads one 64-bit integer, and the size
// check below counts on the little-endian form taking exactly eight bytes.
auto putIdx = [](BeWriter &w, int64_t x) { w.putInt64(x); };
auto getIdx = [](BeReader &r) { return r.getInt64(); };
auto pokeIdx = [](LeWriter &w, int64_t x) { w.putInt64(x); };
auto peekIdx = [](LeReader &r) { return r.getInt64(); };

// The value codecs for the tries, where a node without a priority still writes its absence. The Be
// and Le pairs must each read what they write.
void putPrio(BeWriter &w, const Prio &p) { w.putOptional(p, putPriority); }
Prio getPrio(BeReader &r) { return r.getOptional(getPriority); }
void pokePrio(LeWriter &w, const Prio &p) { w.putOptional(p, pokePriority); }
Prio peekPrio(LeReader &r) { return r.getOptional(peekPriority); }
void showPrio(std::string &out, int prec, const Prio &p) {
  showsMaybe(out, prec, p,
             [](std::string &o, int pr, const Priority &x) { showsPriority(o, pr, x); });
}

TEST(DeepTrees, StoryTreeAtTheBound) {
  // An ASSERT inside leaves only this lambda, not the test's own function.
  onThreadWithStack([] {
    // A file at the end of the longest path: maxStoryDepth directories.
    std::vector<std::string> keys(maxStoryDepth, "d");
    // One change at time 5 creates the whole chain of directories. The trees are held by pointer,
    // so that the resets at the end run the freeing walk as a step of its own on this thread.
    auto t = std::make_unique<Tree>(
        applyStoryChange(Tree::Dir(), Tree::File(7), std::span<const std::string>(keys), 5));
    auto copy = std::make_unique<Tree>(*t);
    EXPECT_TRUE(*copy == *t);
    EXPECT_EQ(*copy <=> *t, std::strong_ordering::equal);
    *copy =
        applyStoryChange(std::move(*copy), Tree::File(8), std::span<const std::string>(keys), 6);
    // Only the copy was changed, at the very bottom, so the comparison has to walk the full depth
    // to find the difference. The lookup further down still finds 7 in the original.
    EXPECT_FALSE(*copy == *t);
    EXPECT_EQ(*t <=> *copy, std::strong_ordering::less);

    std::string be = beEncode([&](BeWriter &w) { putStoryTree(w, *t, putIdx); });
    auto fromBe = runBe(be, [](BeReader &r) { return getStoryTree(r, getIdx); });
    ASSERT_TRUE(fromBe.has_value());
    EXPECT_TRUE(*fromBe == *t);
    std::string le = leEncode([&](LeWriter &w) { pokeStoryTree(w, *t, pokeIdx); });
    // The computed size must match the bytes written exactly, with eight for the one file's
    // payload.
    EXPECT_EQ(le.size(), sizeStoryTree(*t, [](int64_t) { return size_t{8}; }));
    auto fromLe = leDecode(le, [](LeReader &r) { return peekStoryTree(r, peekIdx); });
    ASSERT_TRUE(fromLe.has_value());
    EXPECT_TRUE(*fromLe == *t);

    EXPECT_NE(showStoryTree(*t, showsIntPayload).find("File 7"), std::string::npos);
    EXPECT_EQ(storyLookupFile(latestStoryTime, deepPath(maxStoryDepth), *t), 7);
    // Time 5 is listed once, however many directories the change created on its way down.
    EXPECT_EQ(storyTimeList(*t), (std::vector<TimeStamp>{5}));
    t.reset();
    copy.reset();
  });
}

TEST(DeepTrees, PathTrieAtTheBound) {
  onThreadWithStack([] {
    std::vector<Bytes> keys(kMaxPathNodeDepth, "d");
    auto t = std::make_unique<Trie>();
    // One value at the end of the longest allowed path; the nodes above it are created without a
    // value.
    setPathValue(std::span<const Bytes>(keys), *t, Prio(Priority::numbered(3)));
    auto copy = std::make_unique<Trie>(*t);
    EXPECT_TRUE(*copy == *t);
    setPathValue(std::span<const Bytes>(keys), *copy, Prio(Priority::numbered(4)));
    // A change at the deepest node of the copy must not show in the original, whose value is still
    // 3 in the checks below.
    EXPECT_FALSE(*copy == *t);

    std::string be = beEncode([&](BeWriter &w) { putPathNode(w, putPrio, *t); });
    auto fromBe = runBe(be, [](BeReader &r) { return getPathNode<Prio>(r, getPrio); });
    ASSERT_TRUE(fromBe.has_value());
    EXPECT_TRUE(*fromBe == *t);
    std::string le = leEncode([&](LeWriter &w) { pokePathNode(w, pokePrio, *t); });
    // A priority that is present takes ten bytes here and an absent one a single byte, so all
    // nodes but the deepest count one.
    EXPECT_EQ(le.size(),
              sizePathNode([](const Prio &p) { return p ? size_t{10} : size_t{1}; }, *t));
    auto fromLe = leDecode(le, [](LeReader &r) { return peekPathNode<Prio>(r, peekPrio); });
    ASSERT_TRUE(fromLe.has_value());
    EXPECT_TRUE(*fromLe == *t);

    std::string shown = showPathNode(showPrio, *t);
    EXPECT_NE(shown.find("Just (Priority 3), _pn_children = fromList []}"), std::string::npos);
    EXPECT_EQ(lookupPathValue(true, std::span<const Bytes>(keys), *t), Prio(Priority::numbered(3)));
    t.reset();
    copy.reset();
  });
}

// The knowledge of a storage whose deepest file and path priority lie at the
// bound: cloned, compared, measured and stored in every form.
TEST(DeepTrees, KnowledgeHoldingTreesAtTheBound) {
  onThreadWithStack([] {
    auto f = std::make_unique<Folding>();
    f->learnAll(
        {StorageSeen{1, "e", "s", "/r"}, FileSeen{2, content(1), "s", deepPath(maxStoryDepth)},
         PathAttr{3, "s", deepPath(kMaxPathNodeDepth), {requirePath(Priority::numbered(3))}}});
    // The priority required by the path attribute reaches the file, so the attribute was applied
    // down the deep path and not merely stored.
    EXPECT_EQ(fileWithPriority(f->file(1)), Priority::numbered(3));
    KnowledgePtr clone = f->k->clone();
    EXPECT_TRUE(clone->equals(*f->k));
    EXPECT_GT(measureKnowledge(*clone), 0u);

    std::string le = leEncodeKnowledge(*f->k);
    // Reading goes through an existing knowledge, whose composition determines what is read.
    auto fromLe = leDecode(le, [&](LeReader &r) { return f->k->peek(r); });
    ASSERT_TRUE(fromLe.has_value());
    EXPECT_TRUE((*fromLe)->equals(*f->k));
    // The two big-endian forms are separate: what putKnowledge writes with the file ids is read by
    // getKnowledge with the same ids, and what put writes is read by get.
    for (bool cache : {false, true}) {
      SCOPED_TRACE(cache);
      std::string be = beEncode([&](BeWriter &w) {
        if (cache)
          f->k->putKnowledge(f->fids, w);
        else
          f->k->put(w);
      });
      auto fromBe = runBe(
          be, [&](BeReader &r) { return cache ? f->k->getKnowledge(f->fids, r) : f->k->get(r); });
      ASSERT_TRUE(fromBe.has_value());
      EXPECT_TRUE((*fromBe)->equals(*f->k));
    }
    EXPECT_FALSE(showKnownData(f->kd()).empty());
    // Freed here, so that the deep destructors run on this thread's stack too.
    clone.reset();
    f.reset();
  });
}

// The walks that never recurse, over trees far deeper than any update makes
// (built by hand): freeing, printing and writing a trie; copying, comparing
// and freeing a story tree.
TEST(DeepTrees, WalksWithoutRecursionTakeAnyDepth) {
  onThreadWithStack([] {
    constexpr size_t kDepth = 100'000;
    auto trie = std::make_unique<Trie>();
    Trie *n = trie.get();
    // Each step creates the child "d" and moves to it, so n ends at the deepest node, with kDepth
    // + 1 nodes counting the root.
    for (size_t i = 0; i < kDepth; ++i)
      n = &n->_pn_children["d"];
    n->_pn_val = Priority::numbered(3);
    std::string shown = showPathNode(showPrio, *trie);
    EXPECT_TRUE(shown.starts_with("PathNode {_pn_val = Nothing, _pn_children = fromList [(\"d\","));
    // The expected tail, built from the inside out. Each child sits in a (key, node) pair and so
    // closes with "]})", while the root is in no pair and closes with "]}". With a depth of 2 the
    // text would end in "[]})]})]}".
    std::string deepest = "Just (Priority 3), _pn_children = fromList []})";
    for (size_t i = 1; i < kDepth; ++i)
      deepest += "]})";
    EXPECT_TRUE(shown.ends_with(deepest + "]}"));
    size_t nodes = 0;
    for (size_t at = shown.find("PathNode {"); at != std::string::npos;
         at = shown.find("PathNode {", at + 1))
      ++nodes;
    EXPECT_EQ(nodes, kDepth + 1);
    std::string be = beEncode([&](BeWriter &w) { putPathNode(w, putPrio, *trie); });
    std::string le = leEncode([&](LeWriter &w) { pokePathNode(w, pokePrio, *trie); });
    // Each node above the deepest writes 1 byte for its absent value, 8 for its children and 8 + 1
    // for the key "d"; the deepest writes 10 for its value and 8 for its empty children. That is
    // 100,000 * 18 + 18 = 1,800,018 bytes. The little-endian form takes 12 for the children in
    // place of 8, which gives 2,200,022.
    EXPECT_EQ(be.size(), kDepth * (1 + 8 + 8 + 1) + 10 + 8);
    EXPECT_EQ(le.size(), kDepth * (1 + 12 + 8 + 1) + 10 + 12);
    trie.reset();

    auto tree = std::make_unique<Tree>(Tree::Dir());
    Tree *t = tree.get();
    // The same chain for a story tree: each directory gets one story "d" whose newest value is the
    // next directory, and the deepest one stays empty.
    for (size_t i = 0; i < kDepth; ++i) {
      auto &story = t->children().entry("d");
      story.pushNewest({1, Tree::Dir()});
      t = &story.newest().value;
    }
    auto copy = std::make_unique<Tree>(*tree);
    EXPECT_TRUE(*copy == *tree);
    EXPECT_EQ(*copy <=> *tree, std::strong_ordering::equal);
    tree.reset();
    copy.reset();
  });
}

// Deeper than the bound: only a damaged log holds such a path, and applying
// it stops the program before anything is changed.
TEST(DeepTrees, PathPrioritiesDeeperThanTheBoundAreAFatalStop) {
  // The first depth checks the exact edge of the bound; the second is one where a walk that
  // recursed before checking could run out of stack.
  for (size_t depth : {kMaxPathNodeDepth + 1, size_t{300'000}}) {
    SCOPED_TRACE(depth);
    const std::string message =
        "Path too deep for a path trie: " + std::to_string(depth) + " components";
    std::vector<Bytes> keys(depth, "d");
    Trie t;
    try {
      setPathValue(std::span<const Bytes>(keys), t, Prio(Priority::numbered(3)));
      ADD_FAILURE() << "not refused";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), message);
    }
    // Still an empty trie: the depth is checked before the first node is created.
    EXPECT_TRUE(t == Trie{});

    Folding f;
    // This file shares the first component "d" with the refused path, so there is existing state
    // that a half-applied fact would disturb.
    f.learn(FileSeen{1, content(1), "s", "d/x"});
    KnowledgePtr before = f.k->clone();
    try {
      f.learn(PathAttr{2, "s", deepPath(depth), {requirePath(Priority::numbered(3))}});
      ADD_FAILURE() << "not refused";
    } catch (const FatalError &e) {
      EXPECT_EQ(e.message(), message);
    }
    // The whole knowledge is compared, its fact counter included, so the refused fact must not
    // even be counted.
    EXPECT_TRUE(f.k->equals(*before));
  }
}

} // namespace
} // namespace gvm
